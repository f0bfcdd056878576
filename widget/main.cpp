// SPDX-License-Identifier: GPL-3.0-or-later
#include "Modules.h"
#include "WidgetRenderCommand.h"
#include "cli/ClipboardHandoff.h"
#include "cli/WidgetCommandLine.h"

#include <QString>

#include <cstdio>
#include <cstring>

namespace {

using GuiMain = int (*)(int, char **);

int runGui(int argc, char **argv)
{
    QString why;
    // Loaded for the rest of the process: the host runs in it until it quits.
    const auto entry
        = reinterpret_cast<GuiMain>(platform::moduleEntry(QStringLiteral(BEADGRID_WIDGET_GUI_NAME),
            QStringLiteral(BEADGRID_WIDGET_GUI_BUILD_PATH), "beadgrid_widget_gui_main", &why));
    if (entry)
        return entry(argc, argv);
    std::fprintf(stderr, "beadgrid-widget: cannot load its widgets (%s)\n", qPrintable(why));
    return 1;
}

} // namespace

int main(int argc, char **argv)
{
    // Without arguments the program is the widget host; render and the clipboard owner need
    // Qt GUI too. The rest is the command line, which needs no display and starts without it.
    if (argc == 1 || std::strcmp(argv[1], WidgetRenderCommand::name) == 0
        || std::strcmp(argv[1], ClipboardHandoff::ownerArgument) == 0)
        return runGui(argc, argv);
    return WidgetCommandLine::run(argc, argv);
}
