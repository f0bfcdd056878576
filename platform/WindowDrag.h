// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QPoint>

#include <optional>

namespace platform {

/// Moving a frameless window by dragging its background. The window moves itself, so it knows
/// the pressed button all along: a drag started with QWindow::startSystemMove() delivers no
/// events until it ends.
class WindowDrag
{
public:
    /// threshold: how far (in points, along both axes together) the pointer must go before the
    /// window moves at all; 0 moves it with the first motion.
    explicit WindowDrag(int threshold = 0)
        : m_threshold(threshold)
    { }

    /// The button went down at global (screen coordinates) on a window whose top-left is origin.
    void press(const QPoint &global, const QPoint &origin)
    {
        m_pressGlobal = global;
        m_origin = origin;
        m_active = true;
        m_moved = false;
    }
    /// Where the window's top-left belongs with the pointer at global; nothing before a press
    /// or while the pointer is still within the threshold.
    std::optional<QPoint> moveTo(const QPoint &global)
    {
        if (!m_active)
            return std::nullopt;
        const QPoint target = m_origin + (global - m_pressGlobal);
        if (!m_moved && (target - m_origin).manhattanLength() < m_threshold)
            return std::nullopt;
        m_moved = true;
        return target;
    }
    /// Ends the drag; true when the window was moved by it.
    bool release()
    {
        const bool moved = m_active && m_moved;
        m_active = false;
        m_moved = false;
        return moved;
    }
    bool isActive() const { return m_active; }

private:
    int m_threshold;
    QPoint m_pressGlobal;
    QPoint m_origin;
    bool m_active = false;
    bool m_moved = false;
};

} // namespace platform
