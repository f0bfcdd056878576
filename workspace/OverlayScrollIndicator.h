// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Clock.h"

#include <QPointer>
#include <QWidget>

#include <optional>

class QAbstractScrollArea;
class QScrollBar;

/// A slim scroll indicator instead of a scroll bar beside a scroll area's viewport, so that the
/// content keeps its full width: in the margin beside the viewport's trailing edge when it is
/// given a host with room there, else over that edge. It appears while the list scrolls (and
/// while the pointer is on it), fades out of view hideDelayMs after the last movement, and can
/// be dragged like a scroll bar's handle.
class OverlayScrollIndicator : public QWidget
{
    Q_OBJECT
public:
    static constexpr int thickness = 6;
    static constexpr int minimumLength = 24;
    static constexpr int hideDelayMs = 1000;
    /// Between the viewport's trailing edge and the indicator, when it lies beside it.
    static constexpr int gap = 4;

    /// Takes over area's vertical scroll bar, which is switched off but keeps its range.
    explicit OverlayScrollIndicator(QAbstractScrollArea *area);

    /// Where the indicator lives: an ancestor of the area whose margin beside the viewport's
    /// trailing edge takes it, or the area itself (over the edge), as at the start.
    void setHost(QWidget *host);

    /// The handle's rectangle in this widget; null when the content fits.
    QRect handleRect() const;
    bool isShowing() const { return isVisible(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void place();
    void flash();
    void scheduleHide();

    // The viewport, not the area: its events still arrive while the area is being destroyed.
    QPointer<QWidget> m_viewport;
    QScrollBar *m_bar;
    QPointer<QWidget> m_area;
    platform::Clock::TimerId m_hideTimer = 0;
    std::optional<int> m_dragOffset;
    bool m_hovered = false;
};
