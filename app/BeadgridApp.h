#pragma once

/// The program's entry: command line, single instance, the display platform, then the
/// delegate and the event loop.
class BeadgridApp
{
public:
    static int run(int argc, char **argv);
};
