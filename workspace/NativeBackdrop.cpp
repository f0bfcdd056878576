// SPDX-License-Identifier: GPL-3.0-or-later
#include "NativeBackdrop.h"

#include "Palette.h"
#include "WorkspaceModel.h"

#include <QPainter>
#include <QPainterPath>

// Paints a rounded plate behind the rail column and uncovers it through a clip as wide as the rail
// is at the moment. Both widths come from the session: a change of either asks for a repaint, and
// paintEvent() reads them again.
NativeBackdrop::NativeBackdrop(WorkspaceModel &session, QWidget *parent)
    : QWidget(parent)
    , m_session(session)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(&m_session, &WorkspaceModel::railWidthChanged, this, qOverload<>(&QWidget::update));
    connect(&m_session, &WorkspaceModel::historyWidthChanged, this, qOverload<>(&QWidget::update));
}

QRectF NativeBackdrop::plateRect(const QSizeF &card, double historyWidth)
{
    const double left = historyWidth + WorkspaceModel::panelColumnWidth;
    // Sized for the open rail whatever its current width, so the plate stays still and does not
    // stretch as the rail opens. A card 400 high gives a plate 386 high.
    return QRectF(left + 4, 7, WorkspaceModel::railOpenWidth - 8, card.height() - 14);
}

QRectF NativeBackdrop::railClip(const QSizeF &card, double historyWidth, double railWidth)
{
    return QRectF(historyWidth + WorkspaceModel::panelColumnWidth, 0, railWidth, card.height());
}

void NativeBackdrop::paintEvent(QPaintEvent *)
{
    const double rail = m_session.railWidth();
    if (rail <= 0)
        return;
    QPainter painter(this);
    // The clip edge is hard, as the rail column's own.
    painter.setClipRect(railClip(size(), m_session.historyWidth(), rail));
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath plate;
    plate.addRoundedRect(plateRect(size(), m_session.historyWidth()), 15, 15);
    painter.fillPath(plate, Palette::of(this).primary(0.045));
}
