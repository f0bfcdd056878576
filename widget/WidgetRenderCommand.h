// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

/// beadgrid-widget render --kind KIND [--appearance A] [--skin S] --out FILE.png: draws one
/// entry of the stored state offscreen, as the widget of that kind would show it now.
namespace WidgetRenderCommand {

static constexpr const char *name = "render";

/// Exit status: 0 written, 1 the image could not be written, 2 a wrong command line.
int run(int argc, char **argv);

} // namespace WidgetRenderCommand
