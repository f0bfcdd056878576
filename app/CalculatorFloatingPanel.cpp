#include "CalculatorFloatingPanel.h"

#include "FramelessSurface.h"
#include "MenuArrow.h"
#include "NativeCard.h"

#include <QEvent>

CalculatorFloatingPanel::CalculatorFloatingPanel(QWidget *parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    platform::FramelessSurface::setUp(this);
    setWindowTitle(QStringLiteral("珠格"));
}

void CalculatorFloatingPanel::setContent(QWidget *content)
{
    if (m_content == content)
        return;
    if (m_content)
        m_content->deleteLater();
    m_content = content;
    if (content) {
        content->setParent(this);
        content->setGeometry(m_contentRect.isValid() ? m_contentRect : rect());
        content->show();
    }
}

void CalculatorFloatingPanel::place(const QRect &frame, const QRect &content, double arrowX)
{
    const QPainterPath before = shape();
    const bool moved = content != m_contentRect || arrowX != m_arrowX;
    m_contentRect = content;
    m_arrowX = arrowX;
    if (m_content && m_content->geometry() != content)
        m_content->setGeometry(content);
    if (frame == m_frame && frame == geometry()) {
        // Left alone, the shape given for the map stays (see FramelessSurface::shapeForMap).
        if (moved)
            updateMask();
        return;
    }
    // Until the window manager has applied the new geometry, the mask must show the content
    // in the old geometry as well as in the new one.
    m_geometryPending = true;
    platform::FramelessSurface::updateMask(this, shape().united(before));
    m_frame = frame;
    platform::FramelessSurface::setGeometry(this, frame, [this] {
        m_geometryPending = false;
        updateMask();
    });
}

QPainterPath CalculatorFloatingPanel::shape() const
{
    constexpr double arrowWidth = MenuArrow::width;
    constexpr double arrowHeight = MenuArrow::height;
    const QRectF content(m_contentRect);
    // Where the content's view draws its arrow and the card's corners, so that the mask never
    // cuts either off.
    const double tip = MenuArrow::tipX(content.left() + m_arrowX, content.left(), content.right());
    QPainterPath path
        = NativeCard::outline(content.adjusted(0, arrowHeight, 0, 0), tip - content.left());
    QPainterPath arrow;
    arrow.moveTo(tip - arrowWidth / 2, content.top() + arrowHeight + 1);
    arrow.lineTo(tip, content.top());
    arrow.lineTo(tip + arrowWidth / 2, content.top() + arrowHeight + 1);
    arrow.closeSubpath();
    return path.united(arrow);
}

void CalculatorFloatingPanel::updateMask()
{
    if (!m_geometryPending)
        platform::FramelessSurface::updateMask(this, shape());
}

void CalculatorFloatingPanel::setFrame(const QRect &frame)
{
    m_frame = frame;
    if (geometry() != frame)
        setGeometry(frame);
}

void CalculatorFloatingPanel::present()
{
    // Shown again while it has the focus: no activation follows, but it held the focus.
    m_wasActivated = isVisible() && isActiveWindow();
    show();
    platform::FramelessSurface::skipTaskbar(this);
    setGeometry(m_frame);
    raise();
    activateWindow();
}

void CalculatorFloatingPanel::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_frame.isValid() && geometry() != m_frame)
        setGeometry(m_frame);
    // Before the map, so that no frame shows the corners unshaped.
    platform::FramelessSurface::shapeForMap(this, shape());
}

void CalculatorFloatingPanel::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() != QEvent::ActivationChange)
        return;
    if (isActiveWindow())
        m_wasActivated = true;
    else if (isVisible())
        Q_EMIT deactivated();
}
