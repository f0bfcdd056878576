// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Desktop.h"

#include <QList>
#include <QString>

#include <optional>

/// The colour scheme the configurable widget is drawn in.
enum class WidgetAppearance { System, Light, Dark };

namespace WidgetAppearances {

inline const QString typeDisplayName = QStringLiteral("外观");

/// system, light, dark: the order the edit sheet offers them in.
QList<WidgetAppearance> allCases();
QString rawValue(WidgetAppearance appearance);
QString displayName(WidgetAppearance appearance);
/// Exactly "system", "light" or "dark"; any other text gives nothing.
std::optional<WidgetAppearance> fromRawValue(const QString &raw);

/// dark and light force their scheme; system takes the environment's.
platform::ColorScheme scheme(WidgetAppearance appearance, platform::ColorScheme environment);

} // namespace WidgetAppearances

inline size_t qHash(WidgetAppearance appearance, size_t seed = 0)
{
    return qHash(WidgetAppearances::rawValue(appearance), seed);
}
