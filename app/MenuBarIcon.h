// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QColor>
#include <QIcon>

class QPainter;
class QRectF;

/// The tray item's calculator: a rounded body with the display and four keys punched out, so
/// the panel shows through them. Drawn in vectors at whatever size and pixel ratio the tray
/// asks for.
namespace MenuBarIcon {

/// The design size in points.
inline constexpr double designSize = 18;

/// Paints the icon scaled into the square target.
void paint(QPainter &painter, const QRectF &target, bool highlighted = false);
/// The icon for QSystemTrayIcon; highlighted is the brief flash after docking.
QIcon icon(bool highlighted = false);

} // namespace MenuBarIcon
