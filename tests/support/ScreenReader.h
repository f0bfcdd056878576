// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QRect>
#include <QString>

#include <xcb/xcb.h>

#include <cstdint>
#include <vector>

/// Reads an X server's screen as fast as the server answers, for checks of what reaches the
/// screen frame by frame (under a compositor, what it composited).
class ScreenReader
{
public:
    /// Connects to display (":N").
    explicit ScreenReader(const QString &display);
    ~ScreenReader();
    ScreenReader(const ScreenReader &) = delete;
    ScreenReader &operator=(const ScreenReader &) = delete;

    bool isValid() const;
    xcb_connection_t *connection() const { return m_connection; }
    xcb_window_t root() const { return m_root; }

    /// The pixels of area as 0xRRGGBB, row by row; empty when the server refused.
    std::vector<uint32_t> grab(const QRect &area) const;

private:
    xcb_connection_t *m_connection = nullptr;
    xcb_window_t m_root = 0;
};
