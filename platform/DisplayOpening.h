// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>

namespace platform {

/// Chooses the display Qt opens, unless the user chose one with QT_QPA_PLATFORM: X11, through
/// XWayland on a Wayland session that has it (Wayland lets no client place its own windows,
/// and the popover and the widgets place theirs), and Wayland itself where it is the only
/// display. While one exists, a display that Qt cannot open ends the program with a plain
/// message on standard error and exit status 1, instead of Qt's abort and its advice to
/// reinstall. Qt's own platform messages are held back meanwhile and passed on once the
/// display is open.
class DisplayOpening
{
public:
    explicit DisplayOpening(QByteArray program);
    ~DisplayOpening();
    DisplayOpening(const DisplayOpening &) = delete;
    DisplayOpening &operator=(const DisplayOpening &) = delete;
};

} // namespace platform
