// SPDX-License-Identifier: GPL-3.0-or-later
#include "HistoryCalendar.h"

#include "MenuArrow.h"
#include "Palette.h"
#include "PanelFont.h"
#include "SymbolIcons.h"

#include <QCalendarWidget>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScreen>
#include <QTableView>
#include <QTextCharFormat>
#include <QToolButton>
#include <QVBoxLayout>

#include <utility>

namespace {

// Shows a month calendar in a popup that points at an anchor with an arrow. The constructor
// restyles Qt's calendar and limits it to the latest day; popUp() then chooses a side of the
// anchor, and setArrow() makes room for the arrow there and cuts the window's mask. Mask and
// border both come from outline(), so they keep the same shape. A chosen day leaves through
// datePicked, the button through showRequested, and hiding through closed.
constexpr int menuIndicatorRoom = 14;
constexpr int arrowIconEdge = 12;

} // namespace

HistoryCalendar::HistoryCalendar(const QDate &picked, const QDate &latest, QWidget *parent)
    : QFrame(parent, Qt::Popup)
    , m_calendar(new QCalendarWidget(this))
    , m_show(new QPushButton(QStringLiteral("查看记录"), this))
{
    setObjectName(QStringLiteral("historyCalendar"));
    // Closing deletes the object, so an owner must not use its pointer after that.
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedWidth(popoverWidth);

    const Palette &colors = Palette::of(parent);
    QPalette qp = palette();
    qp.setColor(QPalette::Window, colors.windowBackground);
    qp.setColor(QPalette::Base, colors.windowBackground);
    qp.setColor(QPalette::AlternateBase, colors.windowBackground);
    qp.setColor(QPalette::WindowText, colors.labelPrimary);
    qp.setColor(QPalette::Text, colors.labelPrimary);
    qp.setColor(QPalette::ButtonText, colors.labelPrimary);
    qp.setColor(QPalette::Button, colors.isDark() ? QColor(80, 80, 80) : QColor(255, 255, 255));
    qp.setColor(QPalette::Highlight, colors.orange);
    qp.setColor(QPalette::HighlightedText, Qt::white);
    qp.setColor(QPalette::Disabled, QPalette::Text, colors.labelTertiary);
    qp.setColor(QPalette::Disabled, QPalette::WindowText, colors.labelTertiary);
    setPalette(qp);
    setAutoFillBackground(false);

    auto *label = new QLabel(QStringLiteral("选择日期"), this);
    label->setFont(PanelFont::system(11));
    label->setBuddy(m_calendar);

    m_calendar->setAccessibleName(QStringLiteral("选择日期"));
    m_calendar->setFont(PanelFont::system(11));
    m_calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    m_calendar->setHorizontalHeaderFormat(QCalendarWidget::SingleLetterDayNames);
    // A quiet month title instead of the highlighted bar, and no red weekends. The month
    // button keeps room for its menu indicator, which would otherwise cover the last letter.
    if (auto *bar = m_calendar->findChild<QWidget *>(QStringLiteral("qt_calendar_navigationbar"))) {
        // The bar and the buttons are found by Qt's internal object names; where a lookup finds
        // nothing, that part keeps its default look.
        bar->setStyleSheet(QStringLiteral(
            "QWidget#qt_calendar_navigationbar { background: transparent; } QToolButton { "
            "color: %1; background: transparent; border: none; } "
            "QToolButton#qt_calendar_monthbutton { padding-right: %2px; } "
            "QToolButton#qt_calendar_monthbutton::menu-indicator { subcontrol-origin: padding; "
            "subcontrol-position: right center; }")
                               .arg(colors.labelPrimary.name(QColor::HexArgb))
                               .arg(menuIndicatorRoom));
    }
    // The style's grey arrows read as disabled; they always work.
    for (const auto &[name, symbol] : { std::pair { "qt_calendar_prevmonth", "chevron.left" },
             std::pair { "qt_calendar_nextmonth", "chevron.right" } }) {
        if (auto *button = m_calendar->findChild<QToolButton *>(QLatin1String(name)))
            button->setIcon(platform::SymbolIcons::icon(
                QLatin1String(symbol), colors.labelPrimary, arrowIconEdge));
    }
    // Seven columns in the popover's width: the calendar's own minimum is wider and its last
    // column would be cut off.
    if (auto *days
        = m_calendar->findChild<QTableView *>(QStringLiteral("qt_calendar_calendarview")))
        days->horizontalHeader()->setMinimumSectionSize(1);
    // Ignoring the width hint lets the layout squeeze the calendar into the fixed popover width.
    m_calendar->setSizePolicy(QSizePolicy::Ignored, m_calendar->sizePolicy().verticalPolicy());
    QTextCharFormat plain;
    plain.setForeground(colors.labelPrimary);
    m_calendar->setWeekdayTextFormat(Qt::Saturday, plain);
    m_calendar->setWeekdayTextFormat(Qt::Sunday, plain);
    // Days after latest cannot be picked; they look it.
    QTextCharFormat future;
    future.setForeground(colors.labelTertiary);
    // A month page shows six weeks of seven days, and the maximum date set below stops paging at
    // latest's month, so 42 days cover all later cells.
    for (int day = 1; day <= 42; ++day)
        m_calendar->setDateTextFormat(latest.addDays(day), future);
    m_calendar->setGridVisible(false);
    m_calendar->setFirstDayOfWeek(QLocale::system().firstDayOfWeek());
    m_calendar->setLocale(QLocale::system());
    // No future days: nothing later than the day the popover was built on.
    m_calendar->setMaximumDate(latest);
    // Selected before the signal is connected, so opening the popover does not emit datePicked.
    m_calendar->setSelectedDate(std::min(picked, latest));

    m_show->setFont(PanelFont::system(12));
    m_show->setDefault(true);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(padding, padding, padding, padding + int(MenuArrow::height));
    layout->setSpacing(spacing);
    layout->addWidget(label, 0, Qt::AlignLeft);
    layout->addWidget(m_calendar);
    layout->addWidget(m_show, 0, Qt::AlignLeft);

    // Reacts to pick() as well as to the user, whenever the selected day really changes.
    connect(m_calendar, &QCalendarWidget::selectionChanged, this,
        [this] { Q_EMIT datePicked(m_calendar->selectedDate()); });
    connect(m_show, &QPushButton::clicked, this, &HistoryCalendar::showRequested);
}

QDate HistoryCalendar::pickedDate() const
{
    return m_calendar->selectedDate();
}

// Invalid and out-of-range dates are ignored, so the earlier choice stays.
void HistoryCalendar::pick(const QDate &date)
{
    if (date.isValid() && date <= m_calendar->maximumDate() && date >= m_calendar->minimumDate())
        m_calendar->setSelectedDate(date);
}

void HistoryCalendar::popUp(QWidget *anchor)
{
    // The size must be settled first, as the position is worked out from width and height.
    adjustSize();
    const QRect bounds(anchor->mapToGlobal(QPoint(0, 0)), anchor->size());
    QPoint pos(bounds.center().x() - width() / 2, bounds.top() - height());
    bool below = false;
    if (QScreen *screen = anchor->screen()) {
        const QRect area = screen->availableGeometry();
        if (pos.y() < area.top()) {
            // QRect::bottom() is the last row inside the anchor, hence one more to start just
            // below it.
            pos.setY(bounds.bottom() + 1);
            below = true;
        }
        // The inner max keeps the upper limit from falling under the lower one, which std::clamp
        // forbids, when the window is larger than the screen.
        pos.setX(std::clamp(pos.x(), area.left(), std::max(area.left(), area.right() - width())));
        pos.setY(std::clamp(pos.y(), area.top(), std::max(area.top(), area.bottom() - height())));
    }
    // The tip is measured from the clamped position so that it still points at the anchor. For an
    // anchor centre at 40 and a window 200 wide, x goes from -60 to 0 and the tip stands at 40,
    // not 100.
    setArrow(below ? Qt::TopEdge : Qt::BottomEdge, bounds.center().x() - pos.x());
    move(pos);
    show();
}

void HistoryCalendar::setArrow(Qt::Edge edge, double tipX)
{
    const int arrow = int(MenuArrow::height);
    m_arrowEdge = edge;
    m_arrowTipX = tipX;
    // The arrow's room moves from one margin to the other and the total stays equal, so the height
    // popUp() used still holds.
    layout()->setContentsMargins(padding, padding + (edge == Qt::TopEdge ? arrow : 0), padding,
        padding + (edge == Qt::BottomEdge ? arrow : 0));
    adjustSize();
    // The arrow is part of the window's shape; a mask keeps it clean with or without a
    // compositing manager.
    QRegion region;
    for (const QPolygonF &polygon : outline().toFillPolygons())
        region += QRegion(polygon.toPolygon());
    setMask(region);
}

QPainterPath HistoryCalendar::outline(double inset) const
{
    const double arrow = MenuArrow::height;
    const QRectF card
        = QRectF(rect()).adjusted(inset, inset + (m_arrowEdge == Qt::TopEdge ? arrow : 0), -inset,
            -inset - (m_arrowEdge == Qt::BottomEdge ? arrow : 0));
    // Kept off the corners so that the arrow always stands on the card's edge.
    const double half = MenuArrow::width / 2;
    // With a half width of 8 and a card from 0 to 200, the tip's centre stays between 9 and 191.
    const double x = std::clamp(m_arrowTipX, card.left() + half + 1, card.right() - half - 1);
    // Built for the top edge; the extra unit of height overlaps the card so that the two unite
    // without a seam.
    QPainterPath tip = MenuArrow::path(QRectF(x - half, inset, MenuArrow::width, arrow + 1));
    // Mirrors y to height minus y, so a tip at 0 lands on the bottom edge.
    if (m_arrowEdge == Qt::BottomEdge)
        tip = QTransform(1, 0, 0, -1, 0, height()).map(tip);
    QPainterPath path;
    path.addRect(card);
    return path.united(tip);
}

void HistoryCalendar::hideEvent(QHideEvent *event)
{
    // Runs for hide() as well as close(), so listeners hear of either.
    QFrame::hideEvent(event);
    Q_EMIT closed();
}

void HistoryCalendar::paintEvent(QPaintEvent *)
{
    const Palette &colors = Palette::of(parentWidget());
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(colors.separator, 1));
    painter.setBrush(colors.windowBackground);
    // Half a pen in, so that the whole line stays inside the mask.
    painter.drawPath(outline(0.5));
}
