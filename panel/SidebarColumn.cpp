// SPDX-License-Identifier: GPL-3.0-or-later
#include "SidebarColumn.h"

#include "CalculatorPanel.h"
#include "HistoryUnfold.h"
#include "Palette.h"
#include "PanelAccessibility.h"

#include <QPainter>

namespace {
// Holds the sidebar on a card of fixed width and reveals it through a column that can be narrower.
// The column places the block, sets the unfold effect and switches the sidebar between a live
// widget and a mere drawing; the block reads that switch from the sidebar's hidden state when it
// paints.
constexpr int pad = int(CalculatorPanel::padding);
}

SidebarBlock::SidebarBlock(QWidget *parent)
    : QWidget(parent)
{ }

void SidebarBlock::setSidebar(QWidget *sidebar)
{
    if (m_sidebar == sidebar)
        return;
    // The block owns its sidebar. Deletion waits for the event loop, so a handler of the old one
    // that is still running can finish.
    if (m_sidebar)
        m_sidebar->deleteLater();
    m_sidebar = sidebar;
    if (sidebar) {
        // Reparenting hides the widget; apply() sets its visibility from the history state.
        sidebar->setParent(this);
        sidebar->setGeometry(rect().adjusted(pad, pad, -pad, -pad));
    }
    update();
}

void SidebarBlock::resizeEvent(QResizeEvent *)
{
    if (m_sidebar)
        m_sidebar->setGeometry(rect().adjusted(pad, pad, -pad, -pad));
}

void SidebarBlock::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    HistoryUnfold::paintCard(painter, QRectF(rect()), Palette::of(this));
    if (m_sidebar && m_sidebar->isHidden()) {
        // Folding away: the sidebar is out of reach of clicks and accessibility, only drawn.
        m_sidebar->render(&painter, m_sidebar->pos(), QRegion(), QWidget::DrawChildren);
    }
}

SidebarColumn::SidebarColumn(QWidget *parent)
    : QWidget(parent)
    , m_block(new SidebarBlock(this))
    , m_effect(new HistoryUnfoldEffect(this))
{
    m_block->setGraphicsEffect(m_effect);
    // Folded until told otherwise: nothing of the sidebar is reachable before it is shown.
    PanelAccessibility::setConcealable(this, QAccessible::Pane, true);
}

void SidebarColumn::setSidebar(QWidget *sidebar)
{
    m_block->setSidebar(sidebar);
}

void SidebarColumn::apply(
    const QRectF &column, double progress, bool reduceMotion, bool historyShown)
{
    const QRect area = column.toRect();
    setGeometry(area);
    setVisible(area.width() > 0);
    // The block is aligned to the right edge: in a column 100 wide it starts at 100 - 230 = -130,
    // and the column clips what lies to the left.
    m_block->setGeometry(area.width() - int(CalculatorPanel::sidebarBlockWidth), 0,
        int(CalculatorPanel::sidebarBlockWidth), area.height());
    const HistoryUnfold unfold { progress, reduceMotion };
    m_effect->setUnfold(unfold);
    // Flat, the block is drawn directly: cheaper, and exact to the pixel.
    m_effect->setEnabled(!unfold.isIdentity());
    setAttribute(Qt::WA_TransparentForMouseEvents, !historyShown);
    PanelAccessibility::setConcealed(this, !historyShown);
    // Hiding the bar makes the block's paintEvent() draw it instead, so it stays in view during
    // the fold.
    if (QWidget *bar = sidebar())
        bar->setVisible(historyShown);
    m_block->update();
}
