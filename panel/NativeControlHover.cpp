// SPDX-License-Identifier: GPL-3.0-or-later
#include "NativeControlHover.h"

#include "Palette.h"

#include <QEvent>
#include <QPainter>
#include <QVariant>
#include <QWidget>

// Keeps one highlight object per control, as its direct child, and drives it from the control's
// events. The event filter turns pointer and hide events into the hover state, and on a paint
// event draws the rectangle before the control paints itself. attach first looks for an existing
// child through of, so a second call neither adds a filter nor draws the highlight twice.
NativeControlHover *NativeControlHover::attach(QWidget *control)
{
    if (!control)
        return nullptr;
    if (NativeControlHover *existing = of(control))
        return existing;
    return new NativeControlHover(control);
}

NativeControlHover *NativeControlHover::of(const QWidget *control)
{
    return control ? control->findChild<NativeControlHover *>(QString(), Qt::FindDirectChildrenOnly)
                   : nullptr;
}

NativeControlHover::NativeControlHover(QWidget *control)
    : QObject(control)
    , m_control(control)
{
    control->setAttribute(Qt::WA_Hover);
    control->installEventFilter(this);
    // The pointer may already rest on the control, in which case no enter event need follow.
    m_hovering = control->underMouse();
}

bool NativeControlHover::highlighted() const
{
    return m_hovering && m_control->isEnabled();
}

void NativeControlHover::paint(QPainter &painter, const QRectF &rect, const Palette &palette)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(palette.primary(opacity));
    painter.drawRoundedRect(rect, cornerRadius, cornerRadius);
    painter.restore();
}

bool NativeControlHover::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_control)
        return false;
    switch (event->type()) {
    case QEvent::Enter:
    case QEvent::HoverEnter:
        setHovering(true);
        break;
    case QEvent::Leave:
    case QEvent::HoverLeave:
    case QEvent::Hide:
        setHovering(false);
        break;
    // highlighted depends on the enabled state too, so a repaint is due though the hover state is
    // unchanged.
    case QEvent::EnabledChange:
        m_control->update();
        break;
    case QEvent::Paint:
        if (highlighted()) {
            // Painted before the control's own paintEvent, so it lies behind its content.
            QPainter painter(m_control);
            paint(painter, QRectF(m_control->rect()), Palette::of(m_control));
        }
        break;
    default:
        break;
    }
    return false;
}

void NativeControlHover::setHovering(bool hovering)
{
    // Enter and HoverEnter can both report one arrival; only a real change repaints and emits.
    if (m_hovering == hovering)
        return;
    m_hovering = hovering;
    m_control->update();
    Q_EMIT hoveringChanged(hovering);
}
