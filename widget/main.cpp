#include "cli/WidgetCommandLine.h"

int main(int argc, char **argv)
{
    return WidgetCommandLine::run(argc, argv);
}
