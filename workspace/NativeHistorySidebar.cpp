// SPDX-License-Identifier: GPL-3.0-or-later
#include "NativeHistorySidebar.h"

#include "CalculatorKeys.h"
#include "HistoryCalendar.h"
#include "HistoryRecordRow.h"
#include "NativePlainButton.h"
#include "OverlayScrollIndicator.h"
#include "Palette.h"
#include "PanelAccessibility.h"
#include "PanelFont.h"
#include "SymbolIcons.h"

#include "Clock.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QHash>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>

namespace {

// Lists one day's records and turns clicks and keys on them into key texts for the action. A new
// history, period or zone runs through relist(), which picks the day's records, refresh(), which
// sets texts and visibility, and relayout() and layoutList(), which place the widgets. Ticks and
// the selection mode enter at refresh(); scrolling goes straight to layoutList(), which builds
// rows only near the view. Deleting and undoing just send a key: the list itself changes once
// historyChanged() or setCalculator() is called.
constexpr int trailingPadding = 2;
constexpr int emptyPadding = 24;
constexpr int periodPaddingTop = 6;
constexpr int periodPaddingBottom = 8;
constexpr int dividerHeight = 1;

/// The scrolled content: places nothing itself, but draws the dividers between records.
class ListContent : public QWidget
{
public:
    using QWidget::QWidget;
    // In content coordinates; layoutList() refills it with one line for each row it builds.
    QList<QRect> dividers;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        const QColor color = Palette::of(this).separator;
        for (const QRect &divider : std::as_const(dividers))
            painter.fillRect(divider, color);
    }
};

NativePlainButton *textButton(const QString &text, int pixelSize, QWidget *parent)
{
    auto *button = new NativePlainButton(parent);
    button->setText(text);
    button->setLabelFont(PanelFont::system(pixelSize));
    button->setAccessibleName(text);
    return button;
}

// A symbol says nothing to a screen reader, so the caller must set an accessible name.
NativePlainButton *barButton(const QString &symbol, QWidget *parent)
{
    auto *button = new NativePlainButton(parent);
    button->setSymbol(symbol, platform::SymbolIcons::edgeForFont(13));
    button->setFrameSize(
        QSize(NativeHistorySidebar::barButtonEdge, NativeHistorySidebar::barButtonEdge));
    return button;
}

} // namespace

HistoryNote::HistoryNote(QWidget *parent)
    : QWidget(parent)
{
    setFont(PanelFont::system(11));
}

void HistoryNote::setText(const QString &text)
{
    // refresh() sets the texts every time, so an unchanged one must not cost a repaint and a new
    // layout.
    if (m_text == text)
        return;
    m_text = text;
    setAccessibleName(text);
    updateGeometry();
    update();
}

void HistoryNote::setAlignment(Qt::Alignment alignment)
{
    m_alignment = alignment;
    update();
}

QSize HistoryNote::sizeHint() const
{
    // Measured with the same font and single-line flag that paintEvent() draws with, so the text
    // fits its frame.
    return QFontMetrics(font()).size(Qt::TextSingleLine, m_text);
}

void HistoryNote::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setPen(Palette::of(this).labelSecondary);
    painter.setFont(font());
    painter.drawText(rect(), int(m_alignment) | Qt::TextSingleLine, m_text);
}

// Delegates with an empty source, so nothing is listed until setCalculator() has filled m_own.
NativeHistorySidebar::NativeHistorySidebar(
    const Calculator &calculator, Action action, QWidget *parent)
    : NativeHistorySidebar(Source(), std::move(action), parent)
{
    setCalculator(calculator);
}

NativeHistorySidebar::NativeHistorySidebar(Source source, Action action, QWidget *parent)
    : QWidget(parent)
    , m_source(std::move(source))
    , m_action(std::move(action))
    , m_zone(QTimeZone::systemTimeZone())
    , m_bar(new QWidget(this))
    , m_deleteSelected(barButton(QStringLiteral("trash"), m_bar))
    , m_done(barButton(QStringLiteral("checkmark"), m_bar))
    , m_scroll(new QScrollArea(this))
    , m_content(new ListContent)
    , m_heading(new HistoryNote(m_content))
    , m_empty(new HistoryNote(m_content))
    , m_today(textButton(QStringLiteral("今天"), 11, m_content))
    , m_yesterday(textButton(QStringLiteral("昨天"), 11, m_content))
    , m_otherDay(textButton(QStringLiteral("其他时间"), 11, m_content))
    , m_undo(textButton(QStringLiteral("撤销删除"), 10, m_content))
{
    setObjectName(QStringLiteral("historySidebar"));
    // Gives the calendar and the custom period a valid date before a day has been picked.
    m_day.customDate = platform::Clock::system().now();

    m_deleteSelected->setObjectName(QStringLiteral("deleteSelectedButton"));
    m_deleteSelected->setAccessibleName(QStringLiteral("删除选中记录"));
    m_done->setObjectName(QStringLiteral("doneButton"));
    m_done->setToolTip(QStringLiteral("完成选择"));
    m_done->setAccessibleName(QStringLiteral("完成选择"));
    m_today->setObjectName(QStringLiteral("todayButton"));
    m_yesterday->setObjectName(QStringLiteral("yesterdayButton"));
    m_otherDay->setObjectName(QStringLiteral("otherDayButton"));
    m_undo->setObjectName(QStringLiteral("undoButton"));
    m_undo->setTint(NativePlainButton::Tint::Secondary);
    m_heading->setObjectName(QStringLiteral("periodHeading"));
    m_empty->setObjectName(QStringLiteral("emptyMessage"));
    m_empty->setAlignment(Qt::AlignCenter);

    m_scroll->setObjectName(QStringLiteral("historyList"));
    // The records are the Tab stops; the list around them is none.
    m_scroll->setFocusPolicy(Qt::NoFocus);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setWidgetResizable(false);
    m_scroll->setAutoFillBackground(false);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_scroll->setWidget(m_content);
    // setWidget() turns the fill on; the card behind the sidebar must show through.
    m_content->setAutoFillBackground(false);
    // Rows are laid out to the viewport's width, so its resizes have to reach eventFilter().
    m_scroll->viewport()->installEventFilter(this);
    // Shown while the list scrolls, in the padding beside the rows once the sidebar is placed
    // in its column: the rows keep their width and the indicator covers none of their times.
    m_scrollIndicator = new OverlayScrollIndicator(m_scroll);

    connect(
        m_deleteSelected, &QAbstractButton::clicked, this, &NativeHistorySidebar::deleteSelected);
    connect(m_done, &QAbstractButton::clicked, this, &NativeHistorySidebar::finishSelection);
    connect(m_today, &QAbstractButton::clicked, this, [this] { showPeriod(HistoryPeriod::Today); });
    connect(m_yesterday, &QAbstractButton::clicked, this,
        [this] { showPeriod(HistoryPeriod::Yesterday); });
    connect(m_otherDay, &QAbstractButton::clicked, this, &NativeHistorySidebar::openDatePicker);
    connect(m_undo, &QAbstractButton::clicked, this, &NativeHistorySidebar::undoDeletion);
    // Rows come and go with the part of the list in view.
    connect(m_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this,
        &NativeHistorySidebar::layoutList);

    // Comes last, since listing uses the zone, the custom date and all the widgets set up above.
    if (m_source)
        historyChanged();
}

void NativeHistorySidebar::prepareFonts()
{
    // The sidebar's own texts in its own sizes: the day buttons and the note at 11, undo at
    // 10, the calendar's at 11 and 12; digits and operators for the rows.
    const QString texts
        = QStringLiteral("今天昨天其他时间撤销删除还没有计算记录选择日期 0123456789+−×÷=.:");
    QList<QFont> fonts = HistoryRecordRow::fonts();
    for (const int pixelSize : { 10, 11, 12 })
        fonts << PanelFont::system(pixelSize);
    // The widths are thrown away: measuring makes Qt load the fonts and glyph metrics, which later
    // widgets in the same fonts then find ready.
    for (const QFont &font : std::as_const(fonts))
        QFontMetricsF(font).horizontalAdvance(texts);
}

NativeHistorySidebar::~NativeHistorySidebar()
{
    // Deleted while the members that its connected slots use still exist.
    if (m_calendar)
        delete m_calendar.data();
}

void NativeHistorySidebar::setCalculator(const Calculator &calculator)
{
    m_own = calculator;
    // calculator() prefers a source to m_own, so one left in place would hide the history just
    // given.
    m_source = {};
    historyChanged();
}

void NativeHistorySidebar::historyChanged()
{
    const Calculator &current = calculator();
    // A long history's identities are listed only while records are ticked.
    if (m_selection.followsHistory()) {
        QList<QUuid> ids;
        // A missing record list counts as an empty history, which drops every tick.
        if (current.records) {
            ids.reserve(current.records->size());
            for (const CalculationRecord &record : *current.records)
                ids.append(record.id);
        }
        // Must come before relist(), whose refresh() counts the ticks: if two of three ticked
        // records are gone, the count falls to 1 and the delete button in the bar hides.
        m_selection.followHistory(ids);
    }
    m_hasCleared = current.clearedRecords && !current.clearedRecords->isEmpty();
    relist();
}

const Calculator &NativeHistorySidebar::calculator() const
{
    // The source may return a different object next time, so historyChanged() and relist() each
    // ask anew and the reference is not stored.
    return m_source ? m_source() : m_own;
}

void NativeHistorySidebar::setAction(Action action)
{
    m_action = std::move(action);
}

void NativeHistorySidebar::setTimeZone(const QTimeZone &zone)
{
    // Day limits and times of day are worked out in this zone, so an invalid one is replaced by
    // the system's.
    m_zone = zone.isValid() ? zone : QTimeZone::systemTimeZone();
    relist();
}

void NativeHistorySidebar::setCustomDate(const QDateTime &date)
{
    if (!date.isValid() || date == m_day.customDate)
        return;
    m_day.customDate = date;
    // The date is kept even while another period is shown; showPickedDay() then lists it.
    if (m_day.period != HistoryPeriod::Custom)
        return;
    relist();
    scrollToTop();
}

QList<CalculationRecord> NativeHistorySidebar::records() const
{
    return m_listed;
}

QString NativeHistorySidebar::periodTitle() const
{
    return m_day.title(QLocale::system(), m_zone);
}

void NativeHistorySidebar::toggle(const QUuid &id)
{
    m_selection.toggle(id);
    refresh();
}

void NativeHistorySidebar::deleteRecords(const QSet<QUuid> &ids)
{
    if (ids.isEmpty())
        return;
    // The action may bring in a new history before it returns, and with it drop these ticks
    // already. Removing them again below does no harm.
    send(HistorySelection::deleteKey(ids));
    m_selection.remove(ids);
    refresh();
}

void NativeHistorySidebar::showPeriod(HistoryPeriod period)
{
    setPeriod(period);
}

void NativeHistorySidebar::manageRecords()
{
    if (m_selection.editing())
        return;
    m_selection.setEditing(true);
    refresh();
}

void NativeHistorySidebar::finishSelection()
{
    m_selection.reset();
    refresh();
}

void NativeHistorySidebar::deleteSelected()
{
    // Has to be a copy: deleteRecords() removes the ids from the selection while walking them, and
    // would otherwise walk the very set it erases from.
    const QSet<QUuid> ids = m_selection.selected();
    deleteRecords(ids);
    // With nothing ticked deleteRecords() returns early, but selection mode still ends.
    m_selection.setEditing(false);
    refresh();
}

void NativeHistorySidebar::openDatePicker()
{
    if (m_calendar)
        return;
    // Today and the chosen day are both taken in m_zone, so the calendar agrees with the list:
    // 23:30 UTC is already the next day at +08:00.
    const QDate today = platform::Clock::system().now().toTimeZone(m_zone).date();
    m_calendar = new HistoryCalendar(m_day.customDate.toTimeZone(m_zone).date(), today, this);
    connect(m_calendar, &HistoryCalendar::datePicked, this, [this](const QDate &date) {
        // Noon exists on every day, whatever the clocks do that night.
        setCustomDate(QDateTime(date, QTime(12, 0), m_zone));
    });
    connect(
        m_calendar, &HistoryCalendar::showRequested, this, &NativeHistorySidebar::showPickedDay);
    connect(m_calendar, &HistoryCalendar::closed, this, [this] {
        if (HistoryCalendar *calendar = m_calendar) {
            // Cleared at once so that the picker can open again, while deleteLater() keeps the
            // calendar alive until its own signal has returned.
            m_calendar = nullptr;
            calendar->deleteLater();
        }
    });
    m_calendar->popUp(m_otherDay);
}

bool NativeHistorySidebar::datePickerOpen() const
{
    return m_calendar != nullptr;
}

HistoryCalendar *NativeHistorySidebar::calendar() const
{
    return m_calendar;
}

void NativeHistorySidebar::closeDatePicker()
{
    if (m_calendar)
        m_calendar->close();
}

void NativeHistorySidebar::showPickedDay()
{
    // Lists the date last stored by setCustomDate(), or the day the sidebar was created if none
    // was picked.
    setPeriod(HistoryPeriod::Custom);
    closeDatePicker();
}

void NativeHistorySidebar::undoDeletion()
{
    send(CalculatorKeys::undoClear);
}

HistoryRecordRow *NativeHistorySidebar::row(const QUuid &id) const
{
    // Searches the built rows alone, so a listed record far from the view gives null. Where an
    // identity is repeated, the first row wins.
    for (HistoryRecordRow *row : m_rows) {
        if (row->recordId() == id)
            return row;
    }
    return nullptr;
}

void NativeHistorySidebar::scrollToRecord(const QUuid &id)
{
    // A record that already has a row is not scrolled to; focusStep() brings such a row into view
    // itself.
    for (int pass = 0; pass < 2 && !row(id); ++pass) {
        // Rows above it may still count at the estimated height: a second pass lands on
        // the measured place.
        int y = 0;
        for (const CalculationRecord &record : std::as_const(m_listed)) {
            if (record.id == id)
                break;
            // The same step that layoutList() takes for a record: a height of 50 adds 51 and two
            // spacings.
            y += 2 * spacing + dividerHeight + m_heights.value(record.id, m_estimate);
        }
        m_scroll->verticalScrollBar()->setValue(y);
        // A changed value already lays out the list through valueChanged, but an unchanged one
        // sends no signal.
        layoutList();
    }
}

void NativeHistorySidebar::setTabNeighbours(QWidget *before, QWidget *after)
{
    m_tabBefore = before;
    m_tabAfter = after;
    chainTabs();
}

void NativeHistorySidebar::chainTabs()
{
    // Rows come and go as the list scrolls: the Tab order is laid again with them, from the
    // control before the sidebar through the bar, the records and the buttons under them.
    QList<QWidget *> chain;
    // Both neighbours are optional; without them the chain holds just the sidebar's own controls.
    if (m_tabBefore)
        chain << m_tabBefore;
    // Hidden buttons stay in the chain because Qt's Tab passes over them, so showing one needs no
    // new chain.
    chain << m_deleteSelected << m_done;
    for (HistoryRecordRow *row : std::as_const(m_rows))
        chain << row->selectionBox() << row->textBlock() << row->trashButton();
    chain << m_today << m_yesterday << m_otherDay << m_undo;
    if (m_tabAfter)
        chain << m_tabAfter;
    PanelAccessibility::chainTabs(chain);
}

void NativeHistorySidebar::focusStep(const QUuid &from, int step)
{
    qsizetype at = -1;
    for (qsizetype i = 0; i < m_listed.size(); ++i) {
        if (m_listed[i].id == from) {
            at = i + step;
            break;
        }
    }
    // Covers an unknown record as well as a step past either end: from index 0, a step of -1 gives
    // -1 and the focus stays where it is.
    if (at < 0 || at >= m_listed.size())
        return;
    const QUuid id = m_listed[at].id;
    if (!row(id))
        scrollToRecord(id);
    if (HistoryRecordRow *target = row(id)) {
        m_scroll->ensureWidgetVisible(target, 0, 0);
        // Scrolling may have built the row anew.
        if ((target = row(id)))
            target->textBlock()->setFocus(Qt::TabFocusReason);
    }
}

void NativeHistorySidebar::scrollToTop()
{
    m_scroll->verticalScrollBar()->setValue(0);
}

QSize NativeHistorySidebar::sizeHint() const
{
    return QSize(190, 345);
}

void NativeHistorySidebar::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    relayout();
}

bool NativeHistorySidebar::eventFilter(QObject *watched, QEvent *event)
{
    // Only listens in: the event still goes on to the viewport.
    if (watched == m_scroll->viewport() && event->type() == QEvent::Resize)
        layoutList();
    return QWidget::eventFilter(watched, event);
}

bool NativeHistorySidebar::event(QEvent *event)
{
    // The indicator is given the sidebar's new parent as its host, so that it can stand outside
    // the sidebar, or the scroll area when there is no parent.
    if (event->type() == QEvent::ParentChange)
        m_scrollIndicator->setHost(parentWidget() ? parentWidget() : m_scroll);
    // Outside the sidebar, the indicator would outstay it as the history closes.
    if (event->type() == QEvent::Hide)
        m_scrollIndicator->hide();
    return QWidget::event(event);
}

void NativeHistorySidebar::send(const QString &key)
{
    // The host may hand back a new calculator from inside the call.
    if (m_action)
        m_action(key);
}

void NativeHistorySidebar::setPeriod(HistoryPeriod period)
{
    const bool changed = m_day.period != period;
    m_day.period = period;
    // Happens even if the period stays the same, so clicking the current day's button also leaves
    // selection mode.
    m_selection.reset();
    relist();
    // Choosing the same period again keeps the reader's place; a new custom date scrolls up in
    // setCustomDate().
    if (changed)
        scrollToTop();
}

void NativeHistorySidebar::relist()
{
    // The old list goes first: a day can hold a long history, which must not be held twice.
    m_listed = {};
    // What counts as today or yesterday depends on the moment, so the clock is read at each
    // relisting and not remembered.
    m_listed = m_day.records(calculator().history(), platform::Clock::system().now(), m_zone);
    refresh();
}

void NativeHistorySidebar::refresh()
{
    const bool today = m_day.period == HistoryPeriod::Today;
    const QString title = periodTitle();
    m_heading->setText(title);
    m_heading->setVisible(!today);
    m_empty->setText(title + QStringLiteral("还没有计算记录"));
    m_empty->setVisible(m_listed.isEmpty());
    m_today->setVisible(!today);
    m_yesterday->setTint(m_day.period == HistoryPeriod::Yesterday
            ? NativePlainButton::Tint::Orange
            : NativePlainButton::Tint::Secondary);
    m_undo->setVisible(m_hasCleared);

    const bool editing = m_selection.editing();
    const qsizetype count = m_selection.selected().size();
    m_bar->setVisible(editing);
    // Offered from two ticks on; a single record can go by the trash button of its own row.
    m_deleteSelected->setVisible(editing && count >= 2);
    m_deleteSelected->setToolTip(QStringLiteral("删除选中的 %1 条记录").arg(count));
    // Must come last, since layoutList() gives room only to the widgets left visible above.
    relayout();
}

HistoryRecordRow *NativeHistorySidebar::makeRow()
{
    // The handlers go by the identity in the signal and hold no pointer to the row, because what
    // they trigger may lay out the list again and replace its rows.
    auto *row = new HistoryRecordRow(m_content);
    connect(row, &HistoryRecordRow::copyRequested, this, [this](const QUuid &id) {
        send(CalculatorKeys::copyRecordPrefix + CalculationRecord::identityText(id));
    });
    connect(row, &HistoryRecordRow::manageRequested, this, &NativeHistorySidebar::manageRecords);
    connect(row, &HistoryRecordRow::toggleRequested, this, &NativeHistorySidebar::toggle);
    connect(row, &HistoryRecordRow::deleteRequested, this,
        [this](const QUuid &id) { deleteRecords({ id }); });
    connect(row, &HistoryRecordRow::deleteKeyPressed, this, [this](const QUuid &id) {
        // Both arms of the conditional yield a set by value, so this is a copy of the ticks, as
        // deleteRecords() needs.
        deleteRecords(
            m_selection.selected().isEmpty() ? QSet<QUuid> { id } : m_selection.selected());
        // The undo is where the deleted record was, and says so to a screen reader.
        if (m_undo->isVisibleTo(this))
            m_undo->setFocus(Qt::TabFocusReason);
    });
    connect(row, &HistoryRecordRow::stepRequested, this, &NativeHistorySidebar::focusStep);
    connect(row, &HistoryRecordRow::focused, this, [this](const QUuid &id) {
        if (HistoryRecordRow *focused = this->row(id))
            m_scroll->ensureWidgetVisible(focused, 0, 0);
    });
    return row;
}

void NativeHistorySidebar::relayout()
{
    int top = 0;
    if (m_selection.editing()) {
        m_bar->setGeometry(0, 0, width(), barButtonEdge);
        // Trailing edge: [delete selected] 7 [done]
        int x = width() - barButtonEdge;
        m_done->move(x, 0);
        x -= barSpacing + barButtonEdge;
        m_deleteSelected->move(x, 0);
        top = barButtonEdge + spacing;
    }
    // A sidebar shorter than the bar gives the list a height of 0 and never a negative one.
    m_scroll->setGeometry(0, top, width(), std::max(0, height() - top));
    // Called outright because a scroll area that keeps its geometry sends no viewport resize,
    // though records, ticks or texts may have changed.
    layoutList();
}

void NativeHistorySidebar::layoutList()
{
    // Resizing the content below can move the scroll bar, whose signal leads back here. The guard
    // drops that inner call, and the check at the end makes up for it.
    if (m_layingOut)
        return;
    m_layingOut = true;
    auto *content = static_cast<ListContent *>(m_content);
    const int contentWidth = m_scroll->viewport()->width();
    const int width = std::max(1, contentWidth - trailingPadding);
    content->dividers.clear();

    // The invisible "top" anchor is the first item: every visible item follows a gap.
    int y = 0;
    // isVisibleTo() leaves out whether the sidebar itself is on screen, so a hidden sidebar is
    // laid out correctly too.
    if (m_heading->isVisibleTo(m_content)) {
        y += spacing;
        const int h = m_heading->sizeHint().height();
        m_heading->setGeometry(0, y, width, h);
        y += h;
    }
    if (m_empty->isVisibleTo(m_content)) {
        y += spacing + emptyPadding;
        const int h = m_empty->sizeHint().height();
        m_empty->setGeometry(0, y, width, h);
        y += h + emptyPadding;
    }
    const bool editing = m_selection.editing();
    // A measured height holds for one width and one mode, so a change of either drops them all,
    // and the next row built sets the estimate anew.
    if (width != m_heightsWidth || editing != m_heightsEditing) {
        m_heights.clear();
        m_heightsWidth = width;
        m_heightsEditing = editing;
        m_estimate = 0;
    }

    // Only the records in view (and half a view beyond either edge) get a row; the others
    // count at their measured height, or at the last one measured.
    const int viewTop = m_scroll->verticalScrollBar()->value();
    // The scroll area's own height: a hidden one's viewport is sized only when it is shown.
    const int viewHeight = m_scroll->height();
    const int reach = std::max(viewHeight, 1) / 2;
    QHash<QUuid, HistoryRecordRow *> previous;
    QList<HistoryRecordRow *> gone;
    for (HistoryRecordRow *row : std::as_const(m_rows)) {
        // An edited document may repeat an identity; such rows are built afresh.
        if (previous.contains(row->recordId()))
            gone.append(row);
        else
            previous.insert(row->recordId(), row);
    }
    QList<HistoryRecordRow *> rows;
    const QLocale locale = QLocale::system();
    for (const CalculationRecord &record : std::as_const(m_listed)) {
        y += spacing;
        const auto known = m_heights.constFind(record.id);
        int h = known != m_heights.cend() ? *known : m_estimate;
        // A view 300 high scrolled to 1000 has a reach of 150, so records touching the span from
        // 850 to 1450 get a row.
        if (y + h >= viewTop - reach && y <= viewTop + viewHeight + reach) {
            // Taking the row out of the map leaves the rows no longer needed behind in it, and
            // keeps a repeated identity from claiming one widget twice.
            HistoryRecordRow *row = previous.take(record.id);
            if (!row)
                row = makeRow();
            const QDateTime moment = QDateTime::fromMSecsSinceEpoch(
                CalculationRecord::msecsSinceEpoch(record.date), m_zone);
            // A reused row is filled again too, as its record, the zone, the mode or the tick may
            // have changed. This must precede heightForWidth(), which measures the new contents.
            row->setRecord(record, HistoryDay::timeOfDay(moment, locale, m_zone));
            row->setEditing(editing);
            row->setSelected(m_selection.isSelected(record.id));
            h = row->heightForWidth(width);
            m_heights.insert(record.id, h);
            // Set by the first row measured and then kept, so that later rows do not shift the
            // records still counted at the estimate.
            if (!m_estimate)
                m_estimate = h;
            row->setGeometry(0, y, width, h);
            // Qt does not show a child added to a parent that is already visible.
            row->show();
            rows.append(row);
            content->dividers.append(QRect(0, y + h + spacing, width, dividerHeight));
        }
        // Records without a row advance y as well, which gives the content its full height and the
        // scroll bar its range.
        y += h + spacing + dividerHeight;
    }
    // Rows that left may be the sender of the signal being handled: let them go later.
    gone.append(previous.values());
    for (HistoryRecordRow *row : std::as_const(gone)) {
        // Until the event loop deletes it, the row is still a child of the content and would be
        // drawn over the new ones.
        row->hide();
        row->deleteLater();
    }
    // Compares pointers in order, so the Tab chain is laid again only when a row was added,
    // removed or moved. chainTabs() reads m_rows, which is why that is assigned first.
    const bool rowsChanged = m_rows != rows;
    m_rows = rows;
    if (rowsChanged)
        chainTabs();
    y += spacing + periodPaddingTop;
    int x = 0;
    int buttonsHeight = 0;
    for (NativePlainButton *button : { m_today, m_yesterday, m_otherDay }) {
        // A hidden button takes no room: while today is shown, the one for yesterday moves to the
        // left edge.
        if (!button->isVisibleTo(m_content))
            continue;
        const QSize size = button->sizeHint();
        button->setGeometry(x, y, size.width(), size.height());
        x += size.width() + spacing;
        buttonsHeight = std::max(buttonsHeight, size.height());
    }
    y += buttonsHeight + periodPaddingBottom;
    if (m_undo->isVisibleTo(m_content)) {
        y += spacing;
        const QSize size = m_undo->sizeHint();
        m_undo->setGeometry(0, y, size.width(), size.height());
        y += size.height();
    }
    // The scroll area does not size its content itself. This sets the scroll range, and a shorter
    // content may pull the scroll value back.
    m_content->resize(contentWidth, y);
    m_content->update();
    // Released before the check below, or the repeated call would return at the guard. The repeats
    // end once a pass leaves the scroll value where it found it.
    m_layingOut = false;
    // A shorter list may have moved the view while the rows were placed for the old one.
    if (m_scroll->verticalScrollBar()->value() != viewTop)
        layoutList();
}
