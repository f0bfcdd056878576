#include "CalculatorWidgets.h"
#include "WidgetRenderCommand.h"
#include "cli/WidgetCommandLine.h"

#include <cstring>

int main(int argc, char **argv)
{
    // Without arguments the program is the widget host; render needs widgets; the rest is
    // the command line, which needs no display.
    if (argc == 1)
        return CalculatorWidgets::main(argc, argv);
    if (std::strcmp(argv[1], WidgetRenderCommand::name) == 0)
        return WidgetRenderCommand::run(argc, argv);
    return WidgetCommandLine::run(argc, argv);
}
