// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "CalculatorSkin.h"
#include "WidgetAppearance.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

/// The configuration of the configurable widget: its appearance and its skin, chosen in the
/// host's edit sheet. Performing it does nothing beyond keeping the choice.
struct AppearanceConfiguration
{
    static inline const QString title = QStringLiteral("珠格外观");
    static inline const QString description = QStringLiteral("选择跟随系统、浅色或深色背景。");
    static constexpr bool openAppWhenRun = false;

    /// One parameter as the edit sheet shows it: its title, the raw values it offers in
    /// order with their display names, and its default.
    struct Parameter
    {
        QString name;
        QString title;
        QStringList values;
        QStringList displayNames;
        QString defaultValue;
    };
    /// "外观" then "皮肤".
    static QList<Parameter> parameters();

    WidgetAppearance appearance = WidgetAppearance::System;
    CalculatorSkin skin = CalculatorSkin::Plain;

    /// The raw value of the named parameter ("appearance" or "skin").
    QString value(const QString &name) const;
    /// Sets the named parameter from a raw value; false (and no change) for an unknown name
    /// or value.
    bool setValue(const QString &name, const QString &raw);

    /// The stored form: both raw values. Reading takes what it knows and leaves the default
    /// for anything missing or unknown.
    QJsonObject toJson() const;
    static AppearanceConfiguration fromJson(const QJsonObject &object);

    friend bool operator==(const AppearanceConfiguration &, const AppearanceConfiguration &)
        = default;
};
