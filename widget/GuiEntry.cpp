// SPDX-License-Identifier: GPL-3.0-or-later
// The part of beadgrid-widget that needs Qt GUI: the widget host, the render command and the
// clipboard owner. A module of its own, so that the command line starts without loading it.
#include "CalculatorWidgets.h"
#include "WidgetRenderCommand.h"
#include "cli/ClipboardHandoff.h"

#include <QtGlobal>

#include <cstring>

extern "C" Q_DECL_EXPORT int beadgrid_widget_gui_main(int argc, char **argv)
{
    if (argc >= 2 && std::strcmp(argv[1], WidgetRenderCommand::name) == 0)
        return WidgetRenderCommand::run(argc, argv);
    if (argc >= 2 && std::strcmp(argv[1], ClipboardHandoff::ownerArgument) == 0)
        return ClipboardHandoff::runOwner(argc, argv);
    return CalculatorWidgets::main(argc, argv);
}
