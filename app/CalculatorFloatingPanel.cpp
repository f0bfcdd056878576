// SPDX-License-Identifier: GPL-3.0-or-later
#include "CalculatorFloatingPanel.h"

#include "MenuArrow.h"
#include "NativeCard.h"

#include <QEvent>

// Gives the popover a window outline of a card with an arrow on top, and reports when the window
// loses activation. The arrow offset stored by place() feeds shape(), so the outline follows each
// placement.
CalculatorFloatingPanel::CalculatorFloatingPanel(QWidget *parent)
    : platform::FramelessCardWindow(Qt::Tool | Qt::WindowStaysOnTopHint,
        platform::FramelessSurface::Settle::Now, NativeCard::cornerRadius, parent)
{
    setWindowTitle(QStringLiteral("珠格"));
    // Both windows carry the app's title; the role tells them apart (window rules, tests).
    setWindowRole(QStringLiteral("popover"));
}

void CalculatorFloatingPanel::place(const QRect &frame, const QRect &content, double arrowX)
{
    // shape() reads m_arrowX, so the old outline has to be taken before the new offset is stored.
    const QPainterPath before = shape();
    const bool arrowMoved = arrowX != m_arrowX;
    m_arrowX = arrowX;
    placeFrom(before, frame, content, arrowMoved);
}

QPainterPath CalculatorFloatingPanel::shape() const
{
    constexpr double arrowWidth = MenuArrow::width;
    constexpr double arrowHeight = MenuArrow::height;
    const QRectF content(contentRect());
    // Where the content's view draws its arrow and the card's corners, so that the mask never
    // cuts either off.
    const double tip = MenuArrow::tipX(content.left() + m_arrowX, content.left(), content.right());
    // The card starts arrowHeight below the content's top, leaving that strip to the arrow;
    // outline() gets the tip relative to the content's left edge.
    QPainterPath path
        = NativeCard::outline(content.adjusted(0, arrowHeight, 0, 0), tip - content.left());
    QPainterPath arrow;
    // The base lies one unit below the card's top edge, so the two paths overlap and unite into
    // one outline.
    arrow.moveTo(tip - arrowWidth / 2, content.top() + arrowHeight + 1);
    arrow.lineTo(tip, content.top());
    arrow.lineTo(tip + arrowWidth / 2, content.top() + arrowHeight + 1);
    arrow.closeSubpath();
    return path.united(arrow);
}

void CalculatorFloatingPanel::present()
{
    notePresenting();
    show();
    platform::FramelessSurface::skipTaskbar(this);
    setFrame(frame());
    raise();
    activateWindow();
}

void CalculatorFloatingPanel::changeEvent(QEvent *event)
{
    platform::FramelessCardWindow::changeEvent(event);
    // ActivationChange also arrives on gaining activation, and a hidden panel has nothing left to
    // dismiss, so both cases are filtered out.
    if (event->type() == QEvent::ActivationChange && !isActiveWindow() && isVisible())
        Q_EMIT deactivated();
}
