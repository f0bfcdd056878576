// SPDX-License-Identifier: GPL-3.0-or-later
#include "OverlayScrollIndicator.h"

#include <QAbstractScrollArea>
#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>

// Draws a slim scroll handle for a scroll area whose own vertical bar is switched off, and lets
// the mouse drag it. The hidden bar remains the only holder of the position: handleRect() derives
// the handle from it, and clicks and drags just set its value. Each value change comes back
// through flash(), which places and shows the indicator and restarts the hide timer. Hovering or
// dragging keeps it visible past that timer.
OverlayScrollIndicator::OverlayScrollIndicator(QAbstractScrollArea *area)
    : QWidget(area)
    , m_viewport(area->viewport())
    , m_bar(area->verticalScrollBar())
    , m_area(area)
{
    setObjectName(QStringLiteral("scrollIndicator"));
    setAttribute(Qt::WA_TranslucentBackground);
    // The viewport keeps its full width; the indicator lies over its trailing edge.
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->viewport()->installEventFilter(this);
    connect(m_bar, &QScrollBar::valueChanged, this, &OverlayScrollIndicator::flash);
    connect(m_bar, &QScrollBar::rangeChanged, this, [this] {
        place();
        update();
    });
    hide();
}

QRect OverlayScrollIndicator::handleRect() const
{
    // The handle takes the page's share of the track. With a track and page of 200 and a range of
    // 600, the length is 200 * 200 / 800 = 50, if minimumLength allows it, and a value 300 above
    // the minimum puts the top at 150 * 300 / 600 = 75. The 64-bit products keep long lists from
    // overflowing.
    const int range = m_bar->maximum() - m_bar->minimum();
    if (range <= 0 || height() <= 0)
        return {};
    const int page = m_bar->pageStep();
    const int track = height();
    const int length = std::clamp(int(qint64(track) * page / (range + page)), minimumLength, track);
    const int top = int(qint64(track - length) * (m_bar->value() - m_bar->minimum()) / range);
    return QRect(0, top, thickness, length);
}

void OverlayScrollIndicator::setHost(QWidget *host)
{
    // The host must contain the viewport, because place() maps the viewport's corner into the
    // parent's coordinates.
    if (!host || !m_viewport || host == parentWidget() || !host->isAncestorOf(m_viewport))
        return;
    // setParent() hides a widget, so its visibility is noted first and restored afterwards.
    const bool shown = isVisible();
    setParent(host);
    // Whatever moves the viewport within the host moves the indicator.
    for (QWidget *w = m_viewport->parentWidget(); w && w != host; w = w->parentWidget())
        w->installEventFilter(this);
    place();
    setVisible(shown);
}

void OverlayScrollIndicator::place()
{
    if (!m_viewport || !parentWidget())
        return;
    // QRect::right() is the last column inside, hence the + 1 below: a viewport 300 wide at 0 has
    // right() 299 and ends at 300.
    const QRect viewport(m_viewport->mapTo(parentWidget(), QPoint(0, 0)), m_viewport->size());
    // Over the rows, the indicator hid the ends of their lines (the times of day).
    const int left
        = parentWidget() == m_area ? viewport.right() + 1 - thickness : viewport.right() + 1 + gap;
    setGeometry(left, viewport.top(), thickness, viewport.height());
    raise();
}

void OverlayScrollIndicator::flash()
{
    if (m_bar->maximum() <= m_bar->minimum())
        return;
    place();
    show();
    update();
    scheduleHide();
}

void OverlayScrollIndicator::scheduleHide()
{
    platform::Clock &clock = platform::Clock::system();
    // Each call replaces the pending timer, so the delay counts from the latest scroll, release or
    // leave.
    if (m_hideTimer)
        clock.cancel(m_hideTimer);
    m_hideTimer = clock.schedule(hideDelayMs, this, [this] {
        m_hideTimer = 0;
        // Nothing is rescheduled here; the release or the leave that ends the hold starts a new
        // timer.
        if (m_hovered || m_dragOffset)
            return;
        hide();
    });
}

void OverlayScrollIndicator::paintEvent(QPaintEvent *)
{
    const QRect handle = handleRect();
    if (handle.isNull())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // A grey that reads on light and dark cards alike.
    painter.setBrush(QColor(128, 128, 128, m_hovered || m_dragOffset ? 170 : 110));
    painter.drawRoundedRect(QRectF(handle), thickness / 2.0, thickness / 2.0);
}

void OverlayScrollIndicator::mousePressEvent(QMouseEvent *event)
{
    const QRect handle = handleRect();
    if (event->button() != Qt::LeftButton || handle.isNull())
        return QWidget::mousePressEvent(event);
    const int y = int(event->position().y());
    // Testing at the handle's own centre column leaves only the height to decide between handle
    // and track.
    if (!handle.contains(handle.center().x(), y)) {
        // A click on the track pages towards it, as on a scroll bar.
        m_bar->setValue(m_bar->value() + (y < handle.top() ? -1 : 1) * m_bar->pageStep());
        return;
    }
    // Remembers where the handle was gripped, so it does not jump to the pointer on the first
    // move.
    m_dragOffset = y - handle.top();
    update();
}

void OverlayScrollIndicator::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_dragOffset)
        return;
    const QRect handle = handleRect();
    const int travel = height() - handle.height();
    // A handle as long as the track has nowhere to go, and travel is the divisor below.
    if (travel <= 0)
        return;
    const int top = int(event->position().y()) - *m_dragOffset;
    const int range = m_bar->maximum() - m_bar->minimum();
    // Reverses handleRect(): with a travel of 150 and a range of 600, a top of 75 gives 300 above
    // the minimum. Pulling past either end stops at that end.
    m_bar->setValue(m_bar->minimum() + int(qint64(std::clamp(top, 0, travel)) * range / travel));
}

void OverlayScrollIndicator::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && m_dragOffset) {
        m_dragOffset.reset();
        update();
        scheduleHide();
    }
}

void OverlayScrollIndicator::enterEvent(QEnterEvent *)
{
    m_hovered = true;
    update();
}

void OverlayScrollIndicator::leaveEvent(QEvent *)
{
    m_hovered = false;
    update();
    scheduleHide();
}

bool OverlayScrollIndicator::eventFilter(QObject *watched, QEvent *event)
{
    // The event is only observed, and still reaches the watched widget.
    if (event->type() == QEvent::Resize || event->type() == QEvent::Move)
        place();
    return QWidget::eventFilter(watched, event);
}
