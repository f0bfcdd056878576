// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

/// The program's entry: command line, single instance, the display platform, then the
/// delegate and the event loop. buildVersion names this build: the widgets are reloaded once
/// for each new one.
class BeadgridApp
{
public:
    /// Ends the process with the app's exit status.
    [[noreturn]] static void run(int argc, char **argv, const char *buildVersion);
    /// Sets the allocator to hand buffers of a megabyte and more back to the system when
    /// freed; run() does so first. For benchmarks that weigh the app's memory without it.
    static void keepLargeBuffersMapped();

private:
    static int runApp(int argc, char **argv, const char *buildVersion);
};
