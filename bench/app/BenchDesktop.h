// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <memory>
#include <string>

class ColourPortalService;
class TestDesktop;

namespace bench {

/// A user's desktop on a 1440 × 900 X server of its own: openbox, a tint2 panel with its tray
/// at the top, xcompmgr, a session bus, and a portal that answers the colour scheme (light).
/// Needs a QCoreApplication; everything it started ends with it.
struct Desktop
{
    Desktop();
    ~Desktop();
    Desktop(const Desktop &) = delete;
    Desktop &operator=(const Desktop &) = delete;

    std::unique_ptr<TestDesktop> programs;
    std::unique_ptr<ColourPortalService> portal;
    /// ":N" and the session bus's address.
    std::string display;
    std::string bus;
    /// Why it did not come up; empty when it did.
    std::string why;
};

/// The desktop of this benchmark run, started on the first call; home is the programs' HOME.
Desktop &desktop(const std::string &home);
/// Ends the desktop, when one was started.
void stopDesktop();

} // namespace bench
