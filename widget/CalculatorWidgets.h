// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "CalculatorWidget.h"

#include <QList>

/// The widget bundle: the plain widget, then the configurable one.
class CalculatorWidgets
{
public:
    static QList<const CalculatorWidget *> widgets();
    /// The widget of a kind string; nullptr for an unknown kind.
    static const CalculatorWidget *widget(const QString &kind);
    /// The kind strings, in bundle order.
    static QStringList kinds();

    /// Runs the widget host with this bundle (the program without arguments).
    static int main(int argc, char **argv);
};
