#include "HistoryCalendar.h"

#include "Palette.h"
#include "PanelFont.h"

#include <QCalendarWidget>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QTextCharFormat>
#include <QVBoxLayout>

HistoryCalendar::HistoryCalendar(const QDate &picked, const QDate &latest, QWidget *parent)
    : QFrame(parent, Qt::Popup)
    , m_calendar(new QCalendarWidget(this))
    , m_show(new QPushButton(QStringLiteral("查看记录"), this))
{
    setObjectName(QStringLiteral("historyCalendar"));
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
    // A quiet month title instead of the highlighted bar, and no red weekends.
    if (auto *bar = m_calendar->findChild<QWidget *>(QStringLiteral("qt_calendar_navigationbar"))) {
        bar->setStyleSheet(QStringLiteral("QWidget#qt_calendar_navigationbar { background: "
                                          "transparent; } QToolButton { color: %1; background: "
                                          "transparent; border: none; }")
                               .arg(colors.labelPrimary.name(QColor::HexArgb)));
    }
    QTextCharFormat plain;
    plain.setForeground(colors.labelPrimary);
    m_calendar->setWeekdayTextFormat(Qt::Saturday, plain);
    m_calendar->setWeekdayTextFormat(Qt::Sunday, plain);
    // Days after latest cannot be picked; they look it.
    QTextCharFormat future;
    future.setForeground(colors.labelTertiary);
    for (int day = 1; day <= 42; ++day)
        m_calendar->setDateTextFormat(latest.addDays(day), future);
    m_calendar->setGridVisible(false);
    m_calendar->setFirstDayOfWeek(QLocale::system().firstDayOfWeek());
    m_calendar->setLocale(QLocale::system());
    // No future days: nothing later than the day the popover was built on.
    m_calendar->setMaximumDate(latest);
    m_calendar->setSelectedDate(std::min(picked, latest));

    m_show->setFont(PanelFont::system(12));
    m_show->setDefault(true);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(padding, padding, padding, padding);
    layout->setSpacing(spacing);
    layout->addWidget(label, 0, Qt::AlignLeft);
    layout->addWidget(m_calendar);
    layout->addWidget(m_show, 0, Qt::AlignLeft);

    connect(m_calendar, &QCalendarWidget::selectionChanged, this,
        [this] { Q_EMIT datePicked(m_calendar->selectedDate()); });
    connect(m_show, &QPushButton::clicked, this, &HistoryCalendar::showRequested);
}

QDate HistoryCalendar::pickedDate() const
{
    return m_calendar->selectedDate();
}

void HistoryCalendar::pick(const QDate &date)
{
    if (date.isValid() && date <= m_calendar->maximumDate() && date >= m_calendar->minimumDate())
        m_calendar->setSelectedDate(date);
}

void HistoryCalendar::popUp(QWidget *anchor)
{
    adjustSize();
    const QRect bounds(anchor->mapToGlobal(QPoint(0, 0)), anchor->size());
    QPoint pos(bounds.center().x() - width() / 2, bounds.top() - height());
    if (QScreen *screen = anchor->screen()) {
        const QRect area = screen->availableGeometry();
        if (pos.y() < area.top())
            pos.setY(bounds.bottom() + 1);
        pos.setX(std::clamp(pos.x(), area.left(), std::max(area.left(), area.right() - width())));
        pos.setY(std::clamp(pos.y(), area.top(), std::max(area.top(), area.bottom() - height())));
    }
    move(pos);
    show();
}

void HistoryCalendar::hideEvent(QHideEvent *event)
{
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
    painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
}
