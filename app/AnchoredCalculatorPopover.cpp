// SPDX-License-Identifier: GPL-3.0-or-later
#include "AnchoredCalculatorPopover.h"

#include "CalculatorFloatingPanel.h"
#include "CalculatorSession.h"

#include <QGuiApplication>
#include <QScreen>

// Turns the tray icon's rectangle into an anchor in show(), from which layout() derives the
// panel's frame, content rectangle and arrow. The anchor is kept, so a later setContentSize() can
// place the panel again without the icon. Closing only hides the panel, leaving anchor and content
// for the next show().
AnchoredCalculatorPopover::AnchoredCalculatorPopover(QObject *parent)
    : QObject(parent)
    , m_panel(std::make_unique<CalculatorFloatingPanel>())
{
    m_panel->resize(m_contentSize);
    m_panel->place(QRect(m_panel->pos(), m_contentSize), QRect(QPoint(), m_contentSize),
        m_contentSize.width() / 2.0);
}

AnchoredCalculatorPopover::~AnchoredCalculatorPopover() = default;

void AnchoredCalculatorPopover::setContentView(QWidget *view)
{
    m_panel->setContent(view);
}

QWidget *AnchoredCalculatorPopover::contentView() const
{
    return m_panel->content();
}

void AnchoredCalculatorPopover::setContentSize(QSize size)
{
    m_contentSize = size;
    // Before the first show() m_anchor holds no icon position, so only the size can be applied.
    if (m_anchored)
        layout();
    else
        m_panel->resize(size);
}

bool AnchoredCalculatorPopover::isShown() const
{
    return m_panel->isVisible();
}

void AnchoredCalculatorPopover::show(const QRect &icon)
{
    // An empty rectangle returns before m_anchor changes; a 1×1 one, as for a click point, passes.
    if (!icon.isValid())
        return;
    // Null when the icon's centre lies on no screen; available then stays empty.
    const QScreen *screen = QGuiApplication::screenAt(icon.center());
    std::optional<QRect> available;
    if (screen)
        available = screen->availableGeometry();
    // QRect's bottom() is one short of the edge; the icon's bottom edge is y + height.
    m_anchor = shell::anchorPopover(QRectF(icon), available, m_contentSize.height());
    m_anchored = true;
    layout();
    m_panel->updateMask();
    m_panel->present();
}

void AnchoredCalculatorPopover::close()
{
    m_panel->hide();
}

void AnchoredCalculatorPopover::layout()
{
    // Without a session the history counts as closed, width 0.
    const double historyWidth = m_session ? m_session->historyWidth() : 0;
    const shell::PopoverPlacement placement = shell::placePopover(
        m_anchor, historyWidth, m_contentSize, platform::FramelessSurface::keepsRoom());
    if (m_session)
        m_session->setMenuArrowX(placement.menuArrowX);
    m_panel->place(placement.frame, placement.content, placement.menuArrowX);
}
