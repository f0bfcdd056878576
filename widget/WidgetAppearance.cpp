// SPDX-License-Identifier: GPL-3.0-or-later
#include "WidgetAppearance.h"

namespace WidgetAppearances {

QList<WidgetAppearance> allCases()
{
    // fromRawValue searches this list, so an appearance left out here could be written as text but
    // not read back.
    return { WidgetAppearance::System, WidgetAppearance::Light, WidgetAppearance::Dark };
}

QString rawValue(WidgetAppearance appearance)
{
    switch (appearance) {
    case WidgetAppearance::System:
        return QStringLiteral("system");
    case WidgetAppearance::Light:
        return QStringLiteral("light");
    case WidgetAppearance::Dark:
        return QStringLiteral("dark");
    }
    // Reached only by a number cast to the enum that matches no case; it then counts as system.
    return QStringLiteral("system");
}

QString displayName(WidgetAppearance appearance)
{
    switch (appearance) {
    case WidgetAppearance::System:
        return QStringLiteral("跟随系统");
    case WidgetAppearance::Light:
        return QStringLiteral("浅色");
    case WidgetAppearance::Dark:
        return QStringLiteral("深色");
    }
    return QString();
}

std::optional<WidgetAppearance> fromRawValue(const QString &raw)
{
    // Inverts rawValue by comparing, so the spellings stand in one place. Case counts: "Dark"
    // matches nothing.
    for (WidgetAppearance appearance : allCases()) {
        if (rawValue(appearance) == raw)
            return appearance;
    }
    return std::nullopt;
}

platform::ColorScheme scheme(WidgetAppearance appearance, platform::ColorScheme environment)
{
    switch (appearance) {
    case WidgetAppearance::Dark:
        return platform::ColorScheme::Dark;
    case WidgetAppearance::Light:
        return platform::ColorScheme::Light;
    case WidgetAppearance::System:
        // Leaves the switch for the environment's scheme: System in a dark environment gives Dark,
        // while Light there stays Light.
        break;
    }
    return environment;
}

} // namespace WidgetAppearances
