// SPDX-License-Identifier: GPL-3.0-or-later
#include "FramelessCardWindow.h"

#include <QEvent>
#include <QGuiApplication>
#include <QWindow>

namespace platform {

namespace {
// Enough of the latest requests to recognise the late reports of a fast drag.
constexpr int requestsKept = 16;
} // namespace

// Keeps a frameless window at a remembered frame and clips it to its card. setFrame() applies a
// frame directly, while place() goes through placeFrom(), which widens the mask, requests the
// geometry and narrows the mask once the change is reported. m_geometryPending holds back other
// mask updates in between. Each geometry change first loosens the size limits and fixes them again
// afterwards, and a show puts the window back on m_frame.
FramelessCardWindow::FramelessCardWindow(
    Qt::WindowFlags flags, FramelessSurface::Settle settle, double cornerRadius, QWidget *parent)
    : QWidget(parent, flags | Qt::FramelessWindowHint)
    , m_settle(settle)
    , m_cornerRadius(cornerRadius)
{
    FramelessSurface::setUp(this);
}

void FramelessCardWindow::setContent(QWidget *content)
{
    // Setting the same widget again must not schedule it for deletion.
    if (m_content == content)
        return;
    if (m_content)
        m_content->deleteLater();
    m_content = content;
    if (content) {
        content->setParent(this);
        // Before the first place() the content rect is invalid, so the content fills the window.
        content->setGeometry(m_contentRect.isValid() ? m_contentRect : rect());
        content->show();
    }
}

void FramelessCardWindow::rememberFrame(const QRect &frame)
{
    if (frame.topLeft() != m_frame.topLeft()) {
        // Only changes of position are recorded, for requested() to match; the 17th entry pushes
        // out the oldest.
        m_requested.append(frame.topLeft());
        if (m_requested.size() > requestsKept)
            m_requested.removeFirst();
    }
    m_frame = frame;
}

void FramelessCardWindow::allowSize(const QSize &size)
{
    // From a fixed 300x200 to 400x150, the maximum becomes 400x200 and the minimum 300x150, so
    // both sizes fit.
    setMaximumSize(maximumSize().expandedTo(size));
    setMinimumSize(minimumSize().boundedTo(size));
}

void FramelessCardWindow::setFrame(const QRect &frame)
{
    rememberFrame(frame);
    allowSize(frame.size());
    if (geometry() != frame)
        setGeometry(frame);
    setFixedSize(frame.size());
}

void FramelessCardWindow::place(const QRect &frame, const QRect &content)
{
    // shape() is evaluated before placeFrom() stores the new content rect, so this passes the old
    // card.
    placeFrom(shape(), frame, content, false);
}

void FramelessCardWindow::placeFrom(
    const QPainterPath &before, const QRect &frame, const QRect &content, bool shapeChanged)
{
    shapeChanged = shapeChanged || content != m_contentRect;
    m_contentRect = content;
    if (m_content && m_content->geometry() != content)
        m_content->setGeometry(content);
    // Both are compared because the window's real geometry can drift from the kept frame.
    if (frame == m_frame && frame == geometry()) {
        // Left alone, the shape given for the map stays (see FramelessSurface::shapeForMap).
        if (shapeChanged)
            updateMask();
        return;
    }
    // Set before the geometry request, as the resize event it causes calls updateMask(), which
    // would drop the old card too early.
    m_geometryPending = true;
    // shape() already uses the new content rect here, so the union covers both cards.
    FramelessSurface::updateMask(this, shape().united(before));
    rememberFrame(frame);
    // The move and the resize stay one request, within limits set before it.
    allowSize(frame.size());
    // The callback can run within this call, for instance when the window is hidden; otherwise it
    // waits for a reported change or a short timeout.
    FramelessSurface::setGeometry(this, frame, [this] {
        m_geometryPending = false;
        updateMask();
    });
    // Comes after the request, because fixing the size earlier would resize the window separately
    // from its move.
    setFixedSize(frame.size());
}

QPainterPath FramelessCardWindow::shape() const
{
    QPainterPath path;
    path.addRoundedRect(QRectF(m_contentRect), m_cornerRadius, m_cornerRadius);
    return path;
}

void FramelessCardWindow::updateMask()
{
    if (!m_geometryPending)
        FramelessSurface::updateMask(this, shape());
}

void FramelessCardWindow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_settle == FramelessSurface::Settle::Now) {
        if (m_frame.isValid())
            FramelessSurface::keepPlace(this, m_frame, m_settle);
        // Before the map, so that no frame shows the corners unshaped.
        FramelessSurface::shapeForMap(this, shape());
        // Returns early because updateMask() could replace the exact shape with its bounding
        // rectangle under a compositor.
        return;
    }
    updateMask();
    FramelessSurface::keepPlace(this, m_frame, m_settle);
}

void FramelessCardWindow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    updateMask();
}

void FramelessCardWindow::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // Losing activation does not clear the flag; only notePresenting() resets it.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        m_wasActivated = true;
}

void FramelessCardWindow::notePresenting()
{
    m_wasActivated = (isVisible() && isActiveWindow())
        || (windowHandle() && QGuiApplication::focusWindow() == windowHandle());
}

} // namespace platform
