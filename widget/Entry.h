// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Calculator.h"
#include "WidgetAppearance.h"

#include <QDateTime>
#include <QList>
#include <QString>

/// One timeline entry: everything a widget view needs to draw the calculator once.
struct Entry
{
    /// When the entry becomes current: the moment it was built.
    QDateTime date;
    Calculator calculator;
    WidgetAppearance appearance = WidgetAppearance::System;
    /// A skin's raw name, handed to the background as it is.
    QString skin = QStringLiteral("plain");

    Entry(const QDateTime &date, const Calculator &calculator,
        WidgetAppearance appearance = WidgetAppearance::System,
        const QString &skin = QStringLiteral("plain"))
        : date(date)
        , calculator(calculator)
        , appearance(appearance)
        , skin(skin)
    { }
};

/// When a host asks for the next timeline: at the end of this one, or only when something
/// reloads it.
enum class TimelineReloadPolicy { AtEnd, Never };

/// The entries a provider hands a host, and when to ask again.
struct Timeline
{
    QList<Entry> entries;
    TimelineReloadPolicy policy = TimelineReloadPolicy::AtEnd;
};
