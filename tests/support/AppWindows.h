// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "TestDesktop.h"

/// The windows of the programs under test, by what they are rather than by their size.
namespace appwindows {

inline const QString app = QStringLiteral("beadgrid");
inline const QString widgetHost = QStringLiteral("beadgrid-widget");

/// The app's standalone window.
inline WindowQuery window()
{
    return { .className = app, .role = QStringLiteral("window") };
}
/// The popover under the tray icon.
inline WindowQuery popover()
{
    return { .className = app, .role = QStringLiteral("popover") };
}
/// The app's icon in an XEmbed tray of a tint2 panel.
inline WindowQuery trayIcon()
{
    return { .className = app, .embedder = QStringLiteral("tint2") };
}
/// The app's context menu (the tray icon's).
inline WindowQuery menu()
{
    return { .className = app, .role = QStringLiteral("menu") };
}
/// A tooltip of the app.
inline WindowQuery tooltip()
{
    return { .className = app, .type = QStringLiteral("tooltip") };
}

} // namespace appwindows
