// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QMargins>
#include <QSize>

/// The sizes a widget can be placed in. The calculator widgets come in the large one only.
enum class WidgetFamily { SystemSmall, SystemMedium, SystemLarge };

namespace WidgetFamilies {

/// The size of a placed widget in points.
constexpr QSize size(WidgetFamily family)
{
    switch (family) {
    case WidgetFamily::SystemSmall:
        return QSize(170, 170);
    case WidgetFamily::SystemMedium:
        return QSize(364, 170);
    case WidgetFamily::SystemLarge:
        break;
    }
    return QSize(364, 382);
}

/// The standard margins between a widget's edge and its content.
constexpr int contentMargin = 16;
/// The corner radius of a widget's card.
constexpr double cornerRadius = 22;

} // namespace WidgetFamilies
