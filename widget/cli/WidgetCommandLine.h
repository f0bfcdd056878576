// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

/// The commands of beadgrid-widget: perform calculate KEY…, perform copy TEXT, state,
/// --help and --version. None of them needs a display except a copy.
namespace WidgetCommandLine {

/// Exit status: 0 done, 1 the work failed (nothing copied, nothing saved), 2 a wrong
/// command line.
int run(int argc, char **argv);

} // namespace WidgetCommandLine
