// SPDX-License-Identifier: GPL-3.0-or-later
#include "CalculatorWidgets.h"

#include "WidgetHost.h"

// Hands out one shared instance of each kind of widget and finds them by kind string; the pointers
// stay valid until the program exits, and callers must not delete them.
QList<const CalculatorWidget *> CalculatorWidgets::widgets()
{
    static const BeadgridWidget plain;
    static const ThemedCalculatorWidget themed;
    return { &plain, &themed };
}

const CalculatorWidget *CalculatorWidgets::widget(const QString &kind)
{
    for (const CalculatorWidget *widget : widgets()) {
        if (widget->kind() == kind)
            return widget;
    }
    // Callers must test for this before they use the result.
    return nullptr;
}

QStringList CalculatorWidgets::kinds()
{
    QStringList list;
    for (const CalculatorWidget *widget : widgets())
        list << widget->kind();
    return list;
}

int CalculatorWidgets::main(int argc, char **argv)
{
    return WidgetHost::main(argc, argv);
}
