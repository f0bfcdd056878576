#include "AnchoredCalculatorPopover.h"

#include "CalculatorFloatingPanel.h"
#include "CalculatorSession.h"
#include "FramelessSurface.h"

#include <QGuiApplication>
#include <QPainterPath>
#include <QScreen>

namespace {

constexpr double arrowWidth = 20;
constexpr double arrowHeight = 10;
constexpr double cardRadius = 20;

// The arrow above the card, as the popover's view draws them.
QPainterPath popoverShape(QSize size, double arrowX)
{
    QPainterPath shape;
    shape.addRoundedRect(
        QRectF(0, arrowHeight, size.width(), size.height() - arrowHeight), cardRadius, cardRadius);
    QPainterPath arrow;
    arrow.moveTo(arrowX - arrowWidth / 2, arrowHeight + 1);
    arrow.lineTo(arrowX, 0);
    arrow.lineTo(arrowX + arrowWidth / 2, arrowHeight + 1);
    arrow.closeSubpath();
    return shape.united(arrow);
}

} // namespace

AnchoredCalculatorPopover::AnchoredCalculatorPopover(QObject *parent)
    : QObject(parent)
    , m_panel(std::make_unique<CalculatorFloatingPanel>())
{
    m_panel->resize(m_contentSize);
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
    if (!icon.isValid())
        return;
    const QScreen *screen = QGuiApplication::screenAt(icon.center());
    std::optional<QRect> available;
    if (screen)
        available = screen->availableGeometry();
    // QRect's bottom() is one short of the edge; the icon's bottom edge is y + height.
    m_anchor = shell::anchorPopover(QRectF(icon), available, m_contentSize.height());
    m_anchored = true;
    layout();
    FramelessSurface::updateMask(m_panel.get(),
        popoverShape(
            m_contentSize, m_session ? m_session->menuArrowX() : m_contentSize.width() / 2.0));
    m_panel->present();
}

void AnchoredCalculatorPopover::close()
{
    m_panel->hide();
}

void AnchoredCalculatorPopover::layout()
{
    const double historyWidth = m_session ? m_session->historyWidth() : 0;
    const shell::PopoverPlacement placement
        = shell::placePopover(m_anchor, historyWidth, m_contentSize);
    if (m_session)
        m_session->setMenuArrowX(placement.menuArrowX);
    m_panel->setFrame(placement.frame);
    if (!m_panel->mask().isEmpty())
        FramelessSurface::updateMask(
            m_panel.get(), popoverShape(m_contentSize, placement.menuArrowX));
}
