// SPDX-License-Identifier: GPL-3.0-or-later
#include "CalculatorPanel.h"
#include "HistoryCalendar.h"
#include "HistoryRecordRow.h"
#include "ManualClock.h"
#include "MenuArrow.h"
#include "NativeHistorySidebar.h"
#include "NativePlainButton.h"
#include "OverlayScrollIndicator.h"
#include "Palette.h"
#include "ScreenshotTestMain.h"
#include "SidebarColumn.h"

#include <QAccessible>
#include <QApplication>
#include <QCalendarWidget>
#include <QDir>
#include <QHeaderView>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QTableView>
#include <QTest>
#include <QToolButton>

#include <memory>

namespace {

// A fixed zone keeps the day boundaries the same on whatever machine runs the tests. The same
// value goes to the sidebar through setTimeZone, so "today" there and the moments built below
// agree.
const QTimeZone berlin("Europe/Berlin");

// The year is fixed at 2026 to match the clock set in init(). In June Berlin is two hours ahead of
// UTC, so berlinTime(6, 10, 15) is 13:00 UTC on 10 June.
QDateTime berlinTime(int month, int day, int hour, int minute = 0)
{
    return QDateTime(QDate(2026, month, day), QTime(hour, minute), berlin);
}

// Builds a record as if the engine had stored it. Without an id the record keeps the one it was
// constructed with, and tests that look up rows by such ids need them to differ from each other.
CalculationRecord makeRecord(const QString &formula, const QString &result, const QDateTime &moment,
    const QString &id = QString())
{
    CalculationRecord record;
    // An empty string would parse to the null QUuid, and then the records made without an id would
    // share one identity.
    if (!id.isEmpty())
        record.id = QUuid(id);
    record.formula = formula;
    // One step holding the whole equation: "1 + 1" and "2" give "1 + 1 = 2".
    record.steps = { formula + QStringLiteral(" = ") + result };
    record.result = result;
    record.date = CalculationRecord::referenceSeconds(moment);
    return record;
}

} // namespace

/// The sidebar hosted the way the app hosts it: keys go to a real engine, and the new state
/// comes straight back, from inside the action.
class SidebarHost
{
public:
    // The callback captures this, so a host has to stay where it was built. In the initialisers,
    // calculator means the constructor's argument, which the sidebar receives along with the
    // callback.
    explicit SidebarHost(const Calculator &calculator)
        : calculator(calculator)
        , sidebar(calculator, [this](const QString &key) { apply(key); })
    {
        sidebar.setTimeZone(berlin);
        // This is the 230 by 385 block less 20 points of padding on each side, the same size that
        // shot() and the panel test use.
        sidebar.resize(190, 345);
    }

    // Logs the key first, so a test can compare sent even for keys that change the state. The
    // engine's answer reaches the sidebar before this returns, which means a row whose click sent
    // the key may be removed while its own handler is still running.
    void apply(const QString &key)
    {
        sent.append(key);
        // A copy key is only logged. It does not reach the engine, and the sidebar gets no new
        // state for it.
        if (!key.startsWith(QStringLiteral("复制记录:"))) {
            calculator.press(key);
            sidebar.setCalculator(calculator);
        }
    }

    Calculator calculator;
    QStringList sent;
    // Declared last so that it is built after the calculator and the log its callback uses, and
    // destroyed before them.
    NativeHistorySidebar sidebar;
};

// Drives the sidebar with real widget events and checks three things: the widgets shown, the
// selection, and the exact keys sent. Qt Test calls init() and cleanup() around each test function
// and each data row, so each case starts with a new manual clock at the same moment. Functions
// ending in _data supply the rows for the test of the same name.
class TestHistorySidebar : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void earlierDaysOnlyShowTheEmptyToday();
    void clickCopiesTheRecord();
    void longPressEntersSelectionMode_data();
    void longPressEntersSelectionMode();
    void deleteSelectedSendsSortedIdentities();
    void trashDeletesOneAndStaysInSelection();
    void newHistoryPrunesTheSelection();
    void undoFollowsClearedRecords();
    void repeatedIdentitiesLeaveNoStrayRows();
    void periodChangeLeavesSelectionAndScrollsUp();
    void rowsOnlyForRecordsInView();
    void longTextsStayWithinTheList_data();
    void longTextsStayWithinTheList();
    void calendarPicksPastDaysOnly();
    void scrollIndicatorKeepsClearOfTheRows();
    void calendarShowsItsWholeWeek_data();
    void calendarShowsItsWholeWeek();
    void calendarFollowsTheDarkScheme();
    void accessibilityActions();
    void recordsByKeyboard();
    void arrowsReachRecordsOutOfView();
    void screenshots();
    void panelColumnShowsTheSidebar_data();
    void panelColumnShowsTheSidebar();

private:
    Calculator fiveRecordsToday() const;
    static QImage shot(NativeHistorySidebar &sidebar);
    static void save(const QImage &image, const QString &name);
    static bool hasOrange(const QImage &image, const QWidget &sidebar, const QWidget *part);

    // Owned here, while the platform holds only a raw pointer to it between init() and cleanup().
    // Tests advance it to let holds and hide delays pass without waiting in real time.
    std::unique_ptr<ManualClock> m_clock;
};

// Stops time at 15:00 in Berlin on 10 June 2026. Records of 10 June therefore count as today and
// those of 9 June as yesterday. The tests date their records no later than 14:59, so none lies in
// the future.
void TestHistorySidebar::init()
{
    m_clock = std::make_unique<ManualClock>(berlinTime(6, 10, 15).toUTC());
    platform::Clock::setSystem(m_clock.get());
}

void TestHistorySidebar::cleanup()
{
    // The system clock is unset before the object is destroyed. The other way round, the platform
    // would be left with a dangling pointer.
    platform::Clock::setSystem(nullptr);
    m_clock.reset();
}

// Despite the name, four of the records are from 10 June and the fifth is from 9 June. Newest
// first, their ids start with C, A, E, B and D, so an order by identity can be told from an order
// by time. The ids are written in lower case here, while the keys the tests expect carry them in
// upper case.
Calculator TestHistorySidebar::fiveRecordsToday() const
{
    Calculator calculator;
    calculator.records = QList<CalculationRecord> {
        makeRecord(
            "(2 + 3) × 4", "20", berlinTime(6, 10, 14, 30), "c0000000-0000-4000-8000-000000000001"),
        makeRecord("7 ÷ 3", "2.33333333333", berlinTime(6, 10, 11, 5),
            "a0000000-0000-4000-8000-000000000002"),
        makeRecord(
            "5 ÷ 0", "错误", berlinTime(6, 10, 9, 0), "e0000000-0000-4000-8000-000000000003"),
        makeRecord("99999999999999 × 99999999999999", "1e+28", berlinTime(6, 10, 8, 45),
            "b0000000-0000-4000-8000-000000000004"),
        makeRecord(
            "0.1 + 0.2", "0.3", berlinTime(6, 9, 22, 10), "d0000000-0000-4000-8000-000000000005"),
    };
    return calculator;
}

// Records exist but none is from today: the newest is two days old. The list must then say that
// today is empty and still offer the other periods. The button of the listed period is left out
// for today, while yesterday's stays and is coloured instead.
void TestHistorySidebar::earlierDaysOnlyShowTheEmptyToday()
{
    Calculator calculator;
    calculator.records = QList<CalculationRecord> {
        makeRecord("1 + 1", "2", berlinTime(6, 8, 10)),
        makeRecord("2 + 2", "4", berlinTime(5, 1, 10)),
    };
    SidebarHost host(calculator);
    NativeHistorySidebar &sidebar = host.sidebar;
    QVERIFY(sidebar.rows().isEmpty());
    QVERIFY(sidebar.emptyMessage()->isVisibleTo(&sidebar));
    QCOMPARE(sidebar.emptyMessage()->text(), QStringLiteral("今天还没有计算记录"));
    QVERIFY(!sidebar.heading()->isVisibleTo(&sidebar));
    QVERIFY(!sidebar.todayButton()->isVisibleTo(&sidebar));
    QVERIFY(sidebar.yesterdayButton()->isVisibleTo(&sidebar));
    QVERIFY(sidebar.otherDayButton()->isVisibleTo(&sidebar));
    QVERIFY(!sidebar.undoButton()->isVisibleTo(&sidebar));

    sidebar.yesterdayButton()->click();
    QCOMPARE(sidebar.period(), HistoryPeriod::Yesterday);
    QVERIFY(sidebar.rows().isEmpty());
    QCOMPARE(sidebar.emptyMessage()->text(), QStringLiteral("昨天还没有计算记录"));
    QVERIFY(sidebar.heading()->isVisibleTo(&sidebar));
    QCOMPARE(sidebar.heading()->text(), QStringLiteral("昨天"));
    QVERIFY(sidebar.todayButton()->isVisibleTo(&sidebar));
    // Orange marks the period being listed.
    QCOMPARE(sidebar.yesterdayButton()->currentColor(), Palette::of(&sidebar).orange);
    // Changing the period is a matter of the view alone, so no key goes to the engine.
    QVERIFY(host.sent.isEmpty());
}

void TestHistorySidebar::clickCopiesTheRecord()
{
    SidebarHost host(fiveRecordsToday());
    host.sidebar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host.sidebar));
    const QList<HistoryRecordRow *> rows = host.sidebar.rows();
    // The fifth record is from yesterday, so it has no row here.
    QCOMPARE(rows.size(), 4);
    // Newest first.
    QCOMPARE(rows.first()->record().result, QStringLiteral("20"));
    QCOMPARE(rows.last()->record().result, QStringLiteral("1e+28"));
    // The second newest is "7 ÷ 3" from 11:05, whose id starts with A. The key expected below
    // carries that id.
    HistoryRecordText *block = rows[1]->textBlock();
    QCOMPARE(block->toolTip(), QStringLiteral("点击复制结果，长按管理记录"));

    // The manual clock stands still between press and release, so the press counts as held for no
    // time at all and is a tap.
    QTest::mouseClick(block, Qt::LeftButton, {}, QPoint(20, 10));
    QCOMPARE(
        host.sent, QStringList { QStringLiteral("复制记录:A0000000-0000-4000-8000-000000000002") });
    QVERIFY(!host.sidebar.editing());
}

// The rows pin both sides of the hold limit: 449 ms is still a tap and 450 ms is a long press. A
// movement of 6 points is tolerated, while 14 points cancels the gesture, so that neither the copy
// nor selection mode follows.
void TestHistorySidebar::longPressEntersSelectionMode_data()
{
    QTest::addColumn<int>("heldMs");
    QTest::addColumn<int>("moved");
    QTest::addColumn<bool>("editing");
    QTest::addColumn<bool>("copied");
    QTest::newRow("tap") << 449 << 0 << false << true;
    QTest::newRow("long press") << 450 << 0 << true << false;
    QTest::newRow("long press, small wobble") << 600 << 6 << true << false;
    QTest::newRow("dragged away") << 600 << 14 << false << false;
}

// Replays one press with the given hold and movement. The release comes after the long press has
// taken effect, so the test also shows that letting go then neither copies the record nor ticks
// it.
void TestHistorySidebar::longPressEntersSelectionMode()
{
    QFETCH(int, heldMs);
    QFETCH(int, moved);
    QFETCH(bool, editing);
    QFETCH(bool, copied);

    SidebarHost host(fiveRecordsToday());
    host.sidebar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host.sidebar));
    HistoryRecordText *block = host.sidebar.rows().first()->textBlock();
    const QPoint start(20, 10);
    QTest::mousePress(block, Qt::LeftButton, {}, start);
    // The movement has to come before the clock advances. After 600 ms of holding still, the long
    // press would already have happened and the drag could no longer cancel it.
    if (moved)
        QTest::mouseMove(block, start + QPoint(moved, 0));
    m_clock->advance(heldMs);
    QTest::mouseRelease(block, Qt::LeftButton, {}, start + QPoint(moved, 0));

    QCOMPARE(host.sidebar.editing(), editing);
    // Copying is the only thing in this test that sends a key, so a log with anything in it means
    // the record was copied.
    QCOMPARE(!host.sent.isEmpty(), copied);
    // Entering selection mode ticks nothing.
    QVERIFY(host.sidebar.selected().isEmpty());
    if (editing) {
        HistoryRecordRow *row = host.sidebar.rows().first();
        QVERIFY(row->selectionBox()->isVisibleTo(row));
        QVERIFY(row->trashButton()->isVisibleTo(row));
        QCOMPARE(row->textBlock()->toolTip(), QStringLiteral("点击选择记录"));
        QVERIFY(host.sidebar.doneButton()->isVisibleTo(&host.sidebar));
    }
}

// Ticks two records in two ways and deletes them with one key. The ids in that key are sorted and
// joined with a comma, so it does not depend on the order of ticking or on the order in the list.
void TestHistorySidebar::deleteSelectedSendsSortedIdentities()
{
    SidebarHost host(fiveRecordsToday());
    NativeHistorySidebar &sidebar = host.sidebar;
    sidebar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&sidebar));
    sidebar.manageRecords();
    const QList<HistoryRecordRow *> rows = sidebar.rows();

    // Ticked with a tap on the text (the newest, "C…") and with the box (the third, "E…").
    QTest::mouseClick(rows[0]->textBlock(), Qt::LeftButton, {}, QPoint(20, 10));
    QCOMPARE(sidebar.selected().size(), 1);
    // One ticked record is not enough for this button, which appears with the second. A single
    // record has its own trash button.
    QVERIFY(!sidebar.deleteSelectedButton()->isVisibleTo(&sidebar));
    QCOMPARE(rows[0]->selectionBox()->symbol(), QStringLiteral("checkmark.square.fill"));
    QCOMPARE(rows[1]->selectionBox()->symbol(), QStringLiteral("square"));
    // This is the fourth row, the record from 8:45, whose id starts with B. It is ticked after the
    // one starting with C, yet it comes first in the key below.
    rows[3]->selectionBox()->click();
    QVERIFY(sidebar.deleteSelectedButton()->isVisibleTo(&sidebar));
    QCOMPARE(sidebar.deleteSelectedButton()->toolTip(), QStringLiteral("删除选中的 2 条记录"));
    QVERIFY(host.sent.isEmpty());

    sidebar.deleteSelectedButton()->click();
    QCOMPARE(host.sent,
        QStringList { QStringLiteral("删除记录:B0000000-0000-4000-8000-000000000004,"
                                     "C0000000-0000-4000-8000-000000000001") });
    QVERIFY(!sidebar.editing());
    QVERIFY(sidebar.selected().isEmpty());
    // The host applied the key: both rows left, the undo button appeared.
    QCOMPARE(sidebar.rows().size(), 2);
    QVERIFY(sidebar.undoButton()->isVisibleTo(&sidebar));
}

// Ticks three records and deletes the middle one through its own trash button. Only that record
// may leave the selection, and selection mode has to stay on for the next deletion.
void TestHistorySidebar::trashDeletesOneAndStaysInSelection()
{
    SidebarHost host(fiveRecordsToday());
    NativeHistorySidebar &sidebar = host.sidebar;
    sidebar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&sidebar));
    sidebar.manageRecords();
    const QList<HistoryRecordRow *> rows = sidebar.rows();
    for (int i = 0; i < 3; ++i)
        sidebar.toggle(rows[i]->recordId());
    // The id is copied before the click, because the row is not to be used once it has been
    // deleted.
    const QUuid second = rows[1]->recordId();
    QCOMPARE(rows[1]->trashButton()->accessibleName(), QStringLiteral("删除记录：2.33333333333"));
    QCOMPARE(rows[1]->selectionBox()->accessibleName(), QStringLiteral("选择记录：2.33333333333"));

    // The row deletes itself from inside its own click; it must survive that.
    QTest::mouseClick(rows[1]->trashButton(), Qt::LeftButton);
    QCOMPARE(
        host.sent, QStringList { QStringLiteral("删除记录:A0000000-0000-4000-8000-000000000002") });
    QVERIFY(sidebar.editing());
    // The records starting with C and E stay ticked. Their row pointers are read again here, so
    // the rows of the remaining records have to outlive the update.
    QCOMPARE(sidebar.selected(), (QSet<QUuid> { rows[0]->recordId(), rows[2]->recordId() }));
    QVERIFY(!sidebar.row(second));
    // Deletions put off with deleteLater() wait for the event loop, which does not run in between
    // here. Sending these events by hand carries them out, so the check that follows sees the
    // widgets that are left.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(sidebar.rows().size(), 3);
}

// Gives the sidebar new states directly instead of through the host's callback, as happens when
// the history changes elsewhere. Ticks belong to record ids, so they have to survive a shift in
// position and disappear only with their record.
void TestHistorySidebar::newHistoryPrunesTheSelection()
{
    SidebarHost host(fiveRecordsToday());
    NativeHistorySidebar &sidebar = host.sidebar;
    sidebar.manageRecords();
    // A copy, so that these ids remain available after the engine has changed its own list.
    QList<CalculationRecord> records = *host.calculator.records;
    for (int i = 0; i < 3; ++i)
        sidebar.toggle(records[i].id);

    // A new calculation leaves the ticks as they are.
    Calculator calculator = host.calculator;
    // The new record goes in at the front and moves the ticked ones down by one. A selection kept
    // by position would now point at the wrong records.
    calculator.records->prepend(makeRecord("6 × 7", "42", berlinTime(6, 10, 14, 59)));
    sidebar.setCalculator(calculator);
    QCOMPARE(sidebar.selected(), (QSet<QUuid> { records[0].id, records[1].id, records[2].id }));
    // Four records from today and the new one. Yesterday's is not counted.
    QCOMPARE(sidebar.records().size(), 5);

    // A record deleted elsewhere drops out of the selection, and only that one.
    calculator.press(QStringLiteral("删除记录:") + records[1].identityText());
    sidebar.setCalculator(calculator);
    QCOMPARE(sidebar.selected(), (QSet<QUuid> { records[0].id, records[2].id }));
    QVERIFY(sidebar.editing());

    // With the whole history cleared, no id is left to be selected.
    calculator.press(QStringLiteral("清空记录"));
    sidebar.setCalculator(calculator);
    QVERIFY(sidebar.selected().isEmpty());
    QVERIFY(sidebar.emptyMessage()->isVisibleTo(&sidebar));
}

// The deleted record is from yesterday and is not in the list on screen, so the undo button has to
// follow the engine's cleared records and not the visible rows.
void TestHistorySidebar::undoFollowsClearedRecords()
{
    SidebarHost host(fiveRecordsToday());
    NativeHistorySidebar &sidebar = host.sidebar;
    QVERIFY(!sidebar.undoButton()->isVisibleTo(&sidebar));
    // Cleared records of another day still offer the undo while today is listed.
    host.apply(QStringLiteral("删除记录:D0000000-0000-4000-8000-000000000005"));
    QVERIFY(sidebar.undoButton()->isVisibleTo(&sidebar));
    QCOMPARE(sidebar.undoButton()->text(), QStringLiteral("撤销删除"));
    // Drops the deletion from the log, so the comparison below sees the undo key alone.
    host.sent.clear();
    sidebar.undoButton()->click();
    QCOMPARE(host.sent, QStringList { QStringLiteral("撤销清空") });
    QVERIFY(!sidebar.undoButton()->isVisibleTo(&sidebar));
    sidebar.yesterdayButton()->click();
    // Yesterday's only record is back, which shows that the engine really carried out the undo.
    QCOMPARE(sidebar.rows().size(), 1);
}

// Both records must get a row although they share an id. When one record goes, its widget must go
// too, even if a lookup by id could find only one of them.
void TestHistorySidebar::repeatedIdentitiesLeaveNoStrayRows()
{
    // An edited document can hold one identity twice.
    const QString id = QStringLiteral("f0000000-0000-4000-8000-000000000009");
    Calculator calculator;
    calculator.records = QList<CalculationRecord> {
        makeRecord("1 + 1", "2", berlinTime(6, 10, 10), id),
        makeRecord("2 + 2", "4", berlinTime(6, 10, 9), id),
    };
    SidebarHost host(calculator);
    QCOMPARE(host.sidebar.rows().size(), 2);
    calculator.records->removeLast();
    host.sidebar.setCalculator(calculator);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(host.sidebar.rows().size(), 1);
    // Counts the actual child widgets and not what rows() reports, so a row that was dropped from
    // the list but never deleted would show up here.
    QCOMPARE(host.sidebar.findChildren<HistoryRecordRow *>().size(), 1);
}

// Fills yesterday with 30 records, one a minute from 23:59 back to 23:30, and leaves today empty.
// It then separates what resets the view, such as choosing a period, from what must leave it
// alone, such as setting a date that is not being listed.
void TestHistorySidebar::periodChangeLeavesSelectionAndScrollsUp()
{
    Calculator calculator;
    QList<CalculationRecord> records;
    for (int i = 0; i < 30; ++i) {
        records.append(makeRecord(QString::number(i) + " + 1", QString::number(i + 1),
            berlinTime(6, 9, 23, 59).addSecs(-60 * i)));
    }
    calculator.records = records;
    SidebarHost host(calculator);
    NativeHistorySidebar &sidebar = host.sidebar;
    sidebar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&sidebar));
    QScrollBar *bar = sidebar.scrollArea()->verticalScrollBar();

    sidebar.yesterdayButton()->click();
    QCOMPARE(sidebar.records().size(), 30);
    // The list has to overflow. With a maximum of 0, the position checks below would pass without
    // proving anything.
    QVERIFY(bar->maximum() > 0);
    sidebar.manageRecords();
    sidebar.toggle(records[0].id);
    bar->setValue(bar->maximum());

    // A day picked while yesterday is listed changes neither the list nor its position.
    sidebar.setCustomDate(berlinTime(6, 1, 12));
    QCOMPARE(sidebar.period(), HistoryPeriod::Yesterday);
    QCOMPARE(bar->value(), bar->maximum());
    QVERIFY(sidebar.editing());

    sidebar.todayButton()->click();
    QCOMPARE(sidebar.period(), HistoryPeriod::Today);
    QVERIFY(!sidebar.editing());
    QVERIFY(sidebar.selected().isEmpty());
    sidebar.yesterdayButton()->click();
    // The bar was at its end when yesterday was left, so 0 shows that coming back starts at the
    // top.
    QCOMPARE(bar->value(), 0);

    // Pressing the period already listed still leaves selection mode.
    bar->setValue(bar->maximum());
    sidebar.manageRecords();
    sidebar.yesterdayButton()->click();
    QVERIFY(!sidebar.editing());

    // While the picked day is listed, picking another one scrolls up.
    sidebar.setCustomDate(berlinTime(6, 9, 12));
    sidebar.showPickedDay();
    QCOMPARE(sidebar.records().size(), 30);
    bar->setValue(bar->maximum());
    // Another moment on the same day still counts as a pick. The list stays as long as it was, so
    // the return to 0 comes from the scrolling and not from a shorter range.
    sidebar.setCustomDate(berlinTime(6, 9, 18));
    QCOMPARE(bar->value(), 0);
}

// Lists 2000 records 20 seconds apart. The oldest is 39980 seconds before 14:59, at 03:52:40, so
// they all fall on today. The number of row widgets has to stay small however long the list is,
// while scrolling and ticking still work for records that have no row.
void TestHistorySidebar::rowsOnlyForRecordsInView()
{
    Calculator calculator;
    QList<CalculationRecord> records;
    for (int i = 0; i < 2000; ++i) {
        records.append(makeRecord(QString::number(i) + " + 1", QString::number(i + 1),
            berlinTime(6, 10, 14, 59).addSecs(-20 * i)));
    }
    calculator.records = records;
    SidebarHost host(calculator);
    NativeHistorySidebar &sidebar = host.sidebar;
    sidebar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&sidebar));
    QCOMPARE(sidebar.records().size(), 2000);
    // Checks that the rows are an unbroken run of the records in list order. It finds the first
    // row's record and compares onwards from there: with the first row at record 500, the third
    // must be record 502. It needs at least one row, so the emptiness check comes before its first
    // use.
    const auto shownInOrder = [&] {
        QList<QUuid> listed;
        for (const CalculationRecord &record : sidebar.records())
            listed.append(record.id);
        const qsizetype first = listed.indexOf(sidebar.rows().first()->recordId());
        for (qsizetype i = 0; i < sidebar.rows().size(); ++i) {
            // A first of -1 means the row shows a record that is not listed. value() gives a null
            // id past the end of the list, so a surplus row makes the check fail instead of
            // reading out of bounds.
            if (first < 0 || listed.value(first + i) != sidebar.rows()[i]->recordId())
                return false;
        }
        return true;
    };
    QVERIFY(!sidebar.rows().isEmpty());
    // The limit is generous for a viewport of this height. What matters is that it is far below
    // 2000.
    QVERIFY(sidebar.rows().size() < 40);
    QCOMPARE(sidebar.rows().first()->recordId(), records.first().id);
    QVERIFY(shownInOrder());

    // Scrolled to the end, the oldest records have rows and the newest none.
    QScrollBar *bar = sidebar.scrollArea()->verticalScrollBar();
    // The rows for the new position must be there as soon as setValue() returns, since no events
    // are processed before the next check.
    bar->setValue(bar->maximum());
    QCOMPARE(sidebar.rows().last()->recordId(), records.last().id);
    QVERIFY(!sidebar.row(records.first().id));
    QVERIFY(shownInOrder());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // After the put-off deletions, this looks for row widgets that scrolling left behind, which
    // rows() would not list.
    QVERIFY(sidebar.findChildren<HistoryRecordRow *>().size() < 40);
    // The rows shown meet the viewport's edges: the list's length counts every record.
    const HistoryRecordRow *last = sidebar.rows().last();
    const QPoint bottom = last->mapTo(sidebar.scrollArea()->viewport(), last->rect().bottomLeft());
    QVERIFY(bottom.y() < sidebar.scrollArea()->viewport()->height());

    // A record in the middle gets its row when scrolled to, ticked as selected.
    sidebar.manageRecords();
    // The record has no row at this point. The tick is kept by id, and the row built by the
    // scrolling below has to pick it up.
    sidebar.toggle(records[1000].id);
    sidebar.scrollToRecord(records[1000].id);
    HistoryRecordRow *middle = sidebar.row(records[1000].id);
    QVERIFY(middle);
    QCOMPARE(middle->record().result, QStringLiteral("1001"));
    QCOMPARE(middle->selectionBox()->symbol(), QStringLiteral("checkmark.square.fill"));
    QVERIFY(middle->isVisibleTo(&sidebar));
    QVERIFY(shownInOrder());
}

// The column cut says whether the formula is expected to end in an ellipsis. The last row is long
// only in its result, so its formula stays whole.
void TestHistorySidebar::longTextsStayWithinTheList_data()
{
    QTest::addColumn<QString>("formula");
    QTest::addColumn<QString>("result");
    QTest::addColumn<bool>("cut");
    QString terms;
    for (int i = 0; i < 40; ++i)
        terms += QStringLiteral("123456 + ");
    // Each term has 9 characters, so 135 characters are 15 terms. 15 × 123456 + 1 is 1851841, the
    // result given.
    QTest::newRow("a few lines") << terms.left(9 * 15) + "1"
                                 << "1851841" << false;
    QTest::newRow("a megabyte") << QString(1 << 20, QLatin1Char('9')) << "1" << true;
    // The 360 characters of terms repeated 3000 times make 1,080,000. Unlike the run of nines
    // above, this text has spaces where a line can break.
    QTest::newRow("a megabyte of terms") << terms.repeated(3000) + "1"
                                         << "1" << true;
    QTest::newRow("a megabyte of result") << "1 + 1" << QString(1 << 20, QLatin1Char('8')) << false;
}

// Puts a very long record next to a short one. The row has to stay lower than the viewport and lay
// out only a bounded part of the text, while the accessible text stays complete.
void TestHistorySidebar::longTextsStayWithinTheList()
{
    QFETCH(QString, formula);
    QFETCH(QString, result);
    QFETCH(bool, cut);
    Calculator calculator;
    calculator.records = QList<CalculationRecord> {
        makeRecord(formula, result, berlinTime(6, 10, 14)),
        makeRecord("1 + 1", "2", berlinTime(6, 10, 13)),
    };
    SidebarHost host(calculator);
    NativeHistorySidebar &sidebar = host.sidebar;
    sidebar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&sidebar));
    QCOMPARE(sidebar.rows().size(), 2);
    HistoryRecordRow *longRow = sidebar.rows().first();
    HistoryRecordRow *shortRow = sidebar.rows().last();
    // Wrapped onto further lines, but never taller than the list.
    QVERIFY(longRow->height() > shortRow->height() || formula.size() < 100);
    QVERIFY(longRow->height() < sidebar.scrollArea()->viewport()->height());
    // 0x2026 is the ellipsis character.
    QCOMPARE(longRow->textBlock()->shownFormula().endsWith(QChar(0x2026)), cut);
    // Bounds the text that is laid out, so the cost of a row does not grow with the megabyte
    // stored.
    QVERIFY(longRow->textBlock()->shownFormula().size() < 4096);
    // Announced whole, as stored.
    QCOMPARE(longRow->textBlock()->accessibleText(), formula + " 等于 " + result);
    QImage image(sidebar.size(), QImage::Format_ARGB32_Premultiplied);
    // The picture is not examined. Rendering makes the rows paint themselves with the long texts.
    sidebar.render(&image);
}

// Follows the overlay indicator through its whole life: hidden at first, shown by scrolling,
// hidden after a delay, moved along with the sidebar, hidden with it, and dragged.
void TestHistorySidebar::scrollIndicatorKeepsClearOfTheRows()
{
    Calculator calculator;
    QList<CalculationRecord> records;
    for (int i = 0; i < 30; ++i) {
        records.append(makeRecord(QString::number(i) + " + 1", QString::number(i + 1),
            berlinTime(6, 10, 14, 59).addSecs(-60 * i)));
    }
    calculator.records = records;
    SidebarHost host(calculator);
    NativeHistorySidebar &sidebar = host.sidebar;
    // In its block, as the panel's column places it: 20 points of padding around it.
    SidebarBlock block(nullptr);
    block.resize(230, 385);
    block.setSidebar(&sidebar);
    // The block becomes the sidebar's parent and would delete it as a child, although it is a
    // member of the host. The guard is declared after the block, so it runs before the block is
    // destroyed, also when a failed check returns early.
    const auto giveBack = qScopeGuard([&] { sidebar.setParent(nullptr); });
    block.show();
    QVERIFY(QTest::qWaitForWindowExposed(&block));
    QCOMPARE(sidebar.geometry(), QRect(20, 20, 190, 345));
    QScrollBar *bar = sidebar.scrollArea()->verticalScrollBar();
    QVERIFY(bar->maximum() > 0);
    // The overflowing list keeps the rows' width: all of the sidebar but the 2-point padding.
    QCOMPARE(sidebar.scrollArea()->viewport()->width(), sidebar.width());
    for (const HistoryRecordRow *row : sidebar.rows())
        QCOMPARE(row->geometry().right() + 1, sidebar.width() - 2);
    OverlayScrollIndicator *indicator = sidebar.scrollIndicator();
    QVERIFY(indicator);
    QVERIFY(!indicator->isShowing());

    // Scrolling shows it beside the rows' trailing edge, in the padding, covering none of them
    // (their times of day end there); the handle is where the list is.
    const auto shownOnBlock
        = [&] { return QRect(indicator->mapTo(&block, QPoint(0, 0)), indicator->size()); };
    bar->setValue(bar->maximum());
    QVERIFY(indicator->isShowing());
    QCOMPARE(shownOnBlock(),
        QRect(210 + OverlayScrollIndicator::gap, 20, OverlayScrollIndicator::thickness, 345));
    for (const HistoryRecordRow *row : sidebar.rows()) {
        const QRect onBlock(row->mapTo(&block, QPoint(0, 0)), row->size());
        QVERIFY(!onBlock.intersects(shownOnBlock()));
    }
    // With the list at its end, the handle touches the bottom of the track.
    QCOMPARE(indicator->handleRect().bottom() + 1, indicator->height());
    // It goes once the list has been still for a while, and comes back with the next scroll.
    m_clock->advance(OverlayScrollIndicator::hideDelayMs - 1);
    QVERIFY(indicator->isShowing());
    // The second scroll starts the delay again. By the next check nearly two delays have passed
    // since the first scroll, yet the indicator is still there, and it goes only with the last
    // millisecond.
    bar->setValue(0);
    m_clock->advance(OverlayScrollIndicator::hideDelayMs - 1);
    QVERIFY(indicator->isShowing());
    QCOMPARE(indicator->handleRect().top(), 0);
    m_clock->advance(1);
    QVERIFY(!indicator->isShowing());

    // It follows the sidebar when the block changes size.
    block.resize(230, 305);
    // The value has to differ from the current 0, because a scroll bar reports only changes and
    // the indicator is hidden at this point.
    bar->setValue(1);
    QCOMPARE(shownOnBlock(),
        QRect(210 + OverlayScrollIndicator::gap, 20, OverlayScrollIndicator::thickness, 265));

    // It goes with the sidebar, which the column hides as the history closes.
    QVERIFY(indicator->isShowing());
    sidebar.hide();
    QVERIFY(!indicator->isShowing());
    sidebar.show();

    // Its handle can be dragged like a scroll bar's.
    bar->setValue(2);
    const QPoint grip = indicator->handleRect().center();
    QTest::mousePress(indicator, Qt::LeftButton, {}, grip);
    // The target lies just below the indicator. Dragging that far must stop at the list's end,
    // which is checked below.
    QTest::mouseMove(indicator, QPoint(grip.x(), indicator->height()));
    QTest::mouseRelease(indicator, Qt::LeftButton, {}, QPoint(grip.x(), indicator->height()));
    QCOMPARE(bar->value(), bar->maximum());
}

// Separates picking a date from listing it. A pick only changes customDate, while the show button
// switches the period, leaves selection mode and closes the picker.
void TestHistorySidebar::calendarPicksPastDaysOnly()
{
    SidebarHost host(fiveRecordsToday());
    NativeHistorySidebar &sidebar = host.sidebar;
    sidebar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&sidebar));
    sidebar.manageRecords();
    sidebar.otherDayButton()->click();
    QVERIFY(sidebar.datePickerOpen());
    HistoryCalendar *calendar = sidebar.calendar();
    QVERIFY(calendar);
    QCOMPARE(calendar->width(), HistoryCalendar::popoverWidth);
    QCOMPARE(calendar->calendar()->maximumDate(), QDate(2026, 6, 10));

    calendar->pick(QDate(2026, 6, 11));
    // A day after today is brought back to today. The date is read in the Berlin zone, since the
    // same moment can fall on another day elsewhere.
    QCOMPARE(sidebar.customDate().toTimeZone(berlin).date(), QDate(2026, 6, 10));
    calendar->pick(QDate(2026, 6, 9));
    QCOMPARE(sidebar.customDate().toTimeZone(berlin).date(), QDate(2026, 6, 9));
    // Picking alone lists nothing new.
    QCOMPARE(sidebar.period(), HistoryPeriod::Today);
    QVERIFY(sidebar.editing());

    calendar->showButton()->click();
    QCOMPARE(sidebar.period(), HistoryPeriod::Custom);
    QVERIFY(!sidebar.editing());
    QVERIFY(!sidebar.datePickerOpen());
    // Yesterday's single record, now reached through the picked day.
    QCOMPARE(sidebar.rows().size(), 1);
    QCOMPARE(sidebar.periodTitle(), QStringLiteral("Jun 9"));
    QCOMPARE(sidebar.heading()->text(), QStringLiteral("Jun 9"));
}

// The column below says on which side of the button the popover is to open. The two rows pair each
// side with a different first day of the week, so both layouts and both arrow directions are
// covered.
void TestHistorySidebar::calendarShowsItsWholeWeek_data()
{
    QTest::addColumn<Qt::DayOfWeek>("firstDay");
    QTest::addColumn<bool>("below");
    QTest::newRow("from Monday, above the button") << Qt::Monday << false;
    QTest::newRow("from Sunday, below the button") << Qt::Sunday << true;
}

// Checks the month menu separately from the calendar, because it gets its colours by another
// route: the scheme set on the card does not reach it, while the application's palette does.
void TestHistorySidebar::calendarFollowsTheDarkScheme()
{
    // A dark card with the application's palette dark, as the app sets both.
    Palette::applyToApplication(platform::ColorScheme::Dark);
    QWidget card;
    Palette::setScheme(&card, platform::ColorScheme::Dark);
    auto *anchor = new QPushButton(QStringLiteral("其他时间"), &card);
    card.resize(230, 60);
    card.show();
    QVERIFY(QTest::qWaitForWindowExposed(&card));
    auto *popover = new HistoryCalendar(QDate(2026, 6, 10), QDate(2026, 6, 10), anchor);
    popover->popUp(anchor);
    QVERIFY(QTest::qWaitForWindowExposed(popover));
    // The month's menu is a window of its own, which takes the application's palette, not
    // the calendar's: it is dark too.
    auto *month
        = popover->calendar()->findChild<QToolButton *>(QStringLiteral("qt_calendar_monthbutton"));
    QVERIFY(month && month->menu());
    month->menu()->popup(month->mapToGlobal(QPoint(0, month->height())));
    QVERIFY(QTest::qWaitForWindowExposed(month->menu()));
    const QImage shot = month->menu()->grab().toImage();
    // Takes one pixel near the menu's top edge as its background. qGray() runs from 0 for black to
    // 255 for white.
    const int grey = qGray(shot.pixel(shot.width() / 2, 2));
    QVERIFY2(grey < 90, qPrintable(QStringLiteral("month menu grey %1").arg(grey)));
    // The text has to be light as well. A dark background with dark text would pass the check
    // above and still be unreadable.
    QVERIFY(month->menu()->palette().color(QPalette::WindowText).lightnessF() > 0.7);
    month->menu()->close();
    popover->close();
    Palette::applyToApplication(platform::ColorScheme::Light);
}

// Opens the popover at a screen edge and checks its geometry, the shape of its window and the
// painting of its navigation bar, partly by comparing rendered pixels.
void TestHistorySidebar::calendarShowsItsWholeWeek()
{
    QFETCH(Qt::DayOfWeek, firstDay);
    QFETCH(bool, below);
    QPushButton anchor(QStringLiteral("其他时间"));
    anchor.resize(60, 20);
    const QRect area = anchor.screen()->availableGeometry();
    // At the top of the screen there is no room above the button, and 40 points from the bottom
    // there is hardly any below. Each position leaves the popover one side to open on.
    anchor.move(area.left() + 300, below ? area.top() : area.bottom() - 40);
    anchor.show();
    QVERIFY(QTest::qWaitForWindowExposed(&anchor));
    auto *popover = new HistoryCalendar(QDate(2026, 6, 10), QDate(2026, 6, 10), &anchor);
    popover->calendar()->setFirstDayOfWeek(firstDay);
    popover->popUp(&anchor);
    QVERIFY(QTest::qWaitForWindowExposed(popover));
    // The seventh column lies wholly inside the popover's padding.
    auto *days = popover->calendar()->findChild<QTableView *>();
    QVERIFY(days);
    const QHeaderView *header = days->horizontalHeader();
    // Sections count from zero, so 6 is the seventh day. Its position plus its width gives the
    // right edge of the week.
    const int lastRight = header->sectionViewportPosition(6) + header->sectionSize(6);
    QVERIFY2(lastRight <= days->viewport()->width(), qPrintable(QString::number(lastRight)));
    QVERIFY(days->viewport()->mapTo(popover, QPoint(lastRight, 0)).x()
        <= HistoryCalendar::popoverWidth - HistoryCalendar::padding);
    QCOMPARE(popover->width(), HistoryCalendar::popoverWidth);

    // The arrow points at the button: on the popover's edge that faces it, tip on its edge.
    const QRect button(anchor.mapToGlobal(QPoint(0, 0)), anchor.size());
    const QRect frame = popover->geometry();
    QCOMPARE(popover->arrowEdge(), below ? Qt::TopEdge : Qt::BottomEdge);
    // The offscreen platform may shift a new window by its 2-point frame margin.
    const int gap
        = below ? frame.top() - (button.bottom() + 1) : button.top() - (frame.bottom() + 1);
    QVERIFY2(std::abs(gap) <= 2, qPrintable(QString::number(gap)));
    // The mask is in the popover's own coordinates, so the screen position of its left edge is
    // subtracted. The point lies one pixel inside the edge that carries the arrow.
    const QPoint tip(button.center().x() - frame.left(), below ? 1 : frame.height() - 2);
    QVERIFY(popover->mask().contains(tip));
    // At the same height but just beyond half the arrow's width, the window must be cut away. This
    // shows that the mask follows the arrow and is not a plain rectangle.
    QVERIFY(!popover->mask().contains(tip + QPoint(MenuArrow::width / 2 + 2, 0)));

    // The month's menu indicator sits beside the month's name, not on it: it is the only ink
    // that the menu adds.
    auto *month
        = popover->calendar()->findChild<QToolButton *>(QStringLiteral("qt_calendar_monthbutton"));
    QVERIFY(month && month->menu());
    // Renders a widget on plain white, so that two pictures can be compared pixel by pixel and
    // dark pixels can be taken as ink.
    const auto onWhite = [](QWidget *widget) {
        QImage image(widget->size(), QImage::Format_RGB32);
        image.fill(Qt::white);
        widget->render(&image);
        return image;
    };
    const QImage withMenu = onWhite(month);
    QMenu *menu = month->menu();
    // setMenu() does not take ownership, so the menu survives being detached and can be put back
    // after the second picture.
    month->setMenu(nullptr);
    const QImage textOnly = onWhite(month);
    month->setMenu(menu);
    QCOMPARE(withMenu.size(), textOnly.size());
    // Both start values mean that nothing was found: -1 lies left of the first column, and the
    // width lies right of the last. The check after the loops rejects them, since otherwise a
    // blank button would pass the comparison.
    int textRight = -1;
    int indicatorLeft = withMenu.width();
    for (int x = 0; x < withMenu.width(); ++x) {
        for (int y = 0; y < withMenu.height(); ++y) {
            if (qGray(textOnly.pixel(x, y)) < 160)
                textRight = std::max(textRight, x);
            // The two pictures differ only in the menu, so a pixel that is not the same in both
            // belongs to the indicator. With text ending at column 40, an indicator from 44 passes
            // and one from 40 does not.
            if (withMenu.pixel(x, y) != textOnly.pixel(x, y))
                indicatorLeft = std::min(indicatorLeft, x);
        }
    }
    QVERIFY(textRight >= 0 && indicatorLeft < withMenu.width());
    QVERIFY2(indicatorLeft > textRight,
        qPrintable(
            QStringLiteral("text to %1, indicator from %2").arg(textRight).arg(indicatorLeft)));

    // The month arrows are drawn in the text colour, not the greyed-out style's, while they
    // can be used: in a past month both can.
    popover->calendar()->setCurrentPage(2026, 5);
    const QColor text = Palette::of(&anchor).labelPrimary;
    for (const char *name : { "qt_calendar_prevmonth", "qt_calendar_nextmonth" }) {
        auto *arrow = popover->calendar()->findChild<QToolButton *>(QLatin1String(name));
        QVERIFY(arrow);
        const QImage image = onWhite(arrow);
        // White is the starting value, so an arrow that paints nothing is left at 255 and fails
        // against a dark text colour.
        int darkest = 255;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x)
                darkest = std::min(darkest, qGray(image.pixel(x, y)));
        }
        // Smoothed edges mix the ink with white, so the darkest pixel stands for the arrow's
        // colour, with 60 levels of tolerance.
        QVERIFY2(std::abs(darkest - qGray(text.rgb())) < 60,
            qPrintable(QStringLiteral("%1: %2 for %3")
                           .arg(QLatin1String(name))
                           .arg(darkest)
                           .arg(qGray(text.rgb()))));
    }
    popover->close();
}

// Performs the actions a screen reader offers and expects the same keys and the same selection as
// from the mouse. The interface is fetched once and read again after the mode changes, so its
// description has to come from the current state.
void TestHistorySidebar::accessibilityActions()
{
    SidebarHost host(fiveRecordsToday());
    // Only what is shown acts, as only what is shown can be clicked.
    host.sidebar.show();
    HistoryRecordText *block = host.sidebar.rows().first()->textBlock();
    QAccessibleInterface *element = QAccessible::queryAccessibleInterface(block);
    QVERIFY(element);
    QCOMPARE(element->text(QAccessible::Name), QStringLiteral("(2 + 3) × 4 等于 20"));
    QAccessibleActionInterface *actions = element->actionInterface();
    QVERIFY(actions);
    QCOMPARE(actions->actionNames(),
        (QStringList { QStringLiteral("复制结果"), QStringLiteral("管理记录") }));
    actions->doAction(QStringLiteral("复制结果"));
    QCOMPARE(
        host.sent, QStringList { QStringLiteral("复制记录:C0000000-0000-4000-8000-000000000001") });
    QCOMPARE(element->text(QAccessible::Description), QStringLiteral("点击复制结果，长按管理记录"));
    actions->doAction(QStringLiteral("管理记录"));
    QVERIFY(host.sidebar.editing());
    QCOMPARE(element->text(QAccessible::Description), QStringLiteral("点击选择记录"));
    QCOMPARE(host.sidebar.deleteSelectedButton()->accessibleName(), QStringLiteral("删除选中记录"));
    QCOMPARE(host.sidebar.doneButton()->accessibleName(), QStringLiteral("完成选择"));
    // The selection box is a check box that says whether the record is ticked.
    QAccessibleInterface *box
        = QAccessible::queryAccessibleInterface(host.sidebar.rows().first()->selectionBox());
    QCOMPARE(box->role(), QAccessible::CheckBox);
    QVERIFY(box->state().checkable && !box->state().checked);
    // The press action works as a toggle: the first call ticks the record and the second, below,
    // clears it.
    box->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QCOMPARE(host.sidebar.selected().size(), 1);
    QVERIFY(box->state().checked);
    box->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QVERIFY(host.sidebar.selected().isEmpty());
    QVERIFY(!box->state().checked);
}

// Renders the sidebar in a temporary frame at twice the size, giving 460 by 770 pixels. The
// sidebar is borrowed for this and comes back without a parent, so a caller that needs it on
// screen has to show it again.
QImage TestHistorySidebar::shot(NativeHistorySidebar &sidebar)
{
    // The column as the panel shows it: 230 wide, the sidebar padded by 20 on every side.
    QWidget frame;
    frame.resize(230, 385);
    sidebar.setParent(&frame);
    sidebar.setGeometry(20, 20, 190, 345);
    frame.show();
    // QVERIFY returns without a value, which a function returning an image cannot do. The failure
    // is therefore only reported and the picture is taken anyway.
    if (!QTest::qWaitForWindowExposed(&frame))
        qWarning("the screenshot frame was not exposed");
    QImage image(frame.size() * 2, QImage::Format_ARGB32_Premultiplied);
    // With this ratio the painting below stays in logical points while the image holds four pixels
    // for each.
    image.setDevicePixelRatio(2);
    const Palette &palette = Palette::of(&sidebar);
    image.fill(palette.windowBackground);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(palette.primary(0.035));
        painter.drawRoundedRect(QRectF(7, 7, 230 - 10, 385 - 14), 16, 16);
    }
    // DrawChildren leaves out the frame's own background, so the card painted above stays visible
    // behind the sidebar.
    frame.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    // The sidebar has to leave the frame before the frame is destroyed, since a widget deletes its
    // children and this one belongs to the caller.
    sidebar.setParent(nullptr);
    return image;
}

// Walks through the whole keyboard route: moving between records, copying, entering selection
// mode, ticking, deleting and undoing. The steps build on each other, so the selection and the log
// carry over from one to the next.
void TestHistorySidebar::recordsByKeyboard()
{
    SidebarHost host(fiveRecordsToday());
    NativeHistorySidebar &sidebar = host.sidebar;
    sidebar.show();
    // Qt reports a focus widget only for the active window, so the sidebar is activated before the
    // focus is checked.
    QApplication::setActiveWindow(&sidebar);
    QVERIFY(QTest::qWaitForWindowActive(&sidebar));
    // The list itself is no stop; the records are, in the order listed.
    QCOMPARE(sidebar.scrollArea()->focusPolicy(), Qt::NoFocus);
    HistoryRecordText *newest = sidebar.rows().first()->textBlock();
    QVERIFY(newest->focusPolicy() & Qt::TabFocus);
    newest->setFocus(Qt::TabFocusReason);
    QTest::keyClick(newest, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), sidebar.rows()[1]->textBlock());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
    QCOMPARE(QApplication::focusWidget(), newest);
    QAccessibleInterface *element = QAccessible::queryAccessibleInterface(newest);
    QCOMPARE(element->text(QAccessible::Name), QStringLiteral("(2 + 3) × 4 等于 20"));
    QCOMPARE(element->role(), QAccessible::Button);

    // Space copies, as a click does; Return too.
    QTest::keyClick(newest, Qt::Key_Space);
    QTest::keyClick(newest, Qt::Key_Return);
    const QString copy = QStringLiteral("复制记录:C0000000-0000-4000-8000-000000000001");
    QCOMPARE(host.sent, (QStringList { copy, copy }));

    // The Menu key, Shift+F10 and Delete each enter selection mode.
    const QList<QPair<Qt::Key, Qt::KeyboardModifiers>> entries = { { Qt::Key_Menu, Qt::NoModifier },
        { Qt::Key_F10, Qt::ShiftModifier }, { Qt::Key_Delete, Qt::NoModifier } };
    for (const auto &[key, modifiers] : entries) {
        // Leaves selection mode first, so each key has to enter it anew and does not profit from
        // the one before.
        sidebar.finishSelection();
        newest = sidebar.rows().first()->textBlock();
        newest->setFocus(Qt::TabFocusReason);
        QTest::keyClick(newest, key, modifiers);
        QVERIFY2(sidebar.editing(), qPrintable(QKeySequence(key | modifiers).toString()));
    }
    // The log still holds just the two copies, so Delete outside selection mode deletes nothing
    // yet.
    QCOMPARE(host.sent.size(), 2);
    // In selection mode the record is a check box that Space ticks.
    newest = sidebar.rows().first()->textBlock();
    // The interface fetched while the record was a button now reports a check box.
    QCOMPARE(element->role(), QAccessible::CheckBox);
    QVERIFY(element->state().checkable && !element->state().checked);
    QTest::keyClick(newest, Qt::Key_Space);
    QCOMPARE(sidebar.selected(), (QSet<QUuid> { sidebar.rows().first()->recordId() }));
    QVERIFY(element->state().checked);

    // Delete deletes what is ticked (here another record than the focused one) ...
    HistoryRecordText *second = sidebar.rows()[1]->textBlock();
    second->setFocus(Qt::TabFocusReason);
    QTest::keyClick(second, Qt::Key_Delete);
    // The focus is on the record starting with A, but the ticked one starting with C is deleted.
    // Ticks take precedence over the focus.
    QCOMPARE(host.sent.last(), QStringLiteral("删除记录:C0000000-0000-4000-8000-000000000001"));
    // ... and the focus moves to the undo, which a screen reader then reads out.
    QCOMPARE(QApplication::focusWidget(), sidebar.undoButton());
    QTest::keyClick(sidebar.undoButton(), Qt::Key_Space);
    QCOMPARE(host.sent.last(), QStringLiteral("撤销清空"));
    QCOMPARE(sidebar.records().size(), 4);

    // With nothing ticked, Delete deletes the focused record.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    sidebar.manageRecords();
    HistoryRecordText *third = sidebar.rows()[2]->textBlock();
    third->setFocus(Qt::TabFocusReason);
    QTest::keyClick(third, Qt::Key_Delete);
    // The third row is "5 ÷ 0" from 9:00, whose id starts with E.
    QCOMPARE(host.sent.last(), QStringLiteral("删除记录:E0000000-0000-4000-8000-000000000003"));
}

// Steps down with the arrow key through 59 of 300 records. The next record often has no row yet,
// so each step has to scroll, build the row and move the focus to it before keyClick() returns.
void TestHistorySidebar::arrowsReachRecordsOutOfView()
{
    Calculator calculator;
    QList<CalculationRecord> records;
    for (int i = 0; i < 300; ++i) {
        records.append(makeRecord(QString::number(i) + " + 1", QString::number(i + 1),
            berlinTime(6, 10, 14, 59).addSecs(-20 * i)));
    }
    calculator.records = records;
    SidebarHost host(calculator);
    NativeHistorySidebar &sidebar = host.sidebar;
    sidebar.show();
    QApplication::setActiveWindow(&sidebar);
    QVERIFY(QTest::qWaitForWindowActive(&sidebar));
    sidebar.rows().first()->textBlock()->setFocus(Qt::TabFocusReason);
    // Far beyond the rows built at first: each step scrolls its record into view.
    for (int i = 1; i < 60; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
        // The cast gives null when the focus is lost or lands on another kind of widget, and the
        // message then names the step that failed.
        auto *focused = qobject_cast<HistoryRecordText *>(QApplication::focusWidget());
        QVERIFY2(focused, qPrintable(QString::number(i)));
        // Record i reads "i + 1", so step 7 has to announce "7 + 1 等于 8". A step that skipped or
        // repeated a record would show at once.
        QCOMPARE(focused->accessibleText(), QStringLiteral("%1 + 1 等于 %2").arg(i).arg(i + 1));
        QVERIFY(focused->isInView());
    }
    // Only the records in view are there to read; the rows built beyond it are not.
    int readable = 0;
    for (HistoryRecordRow *row : sidebar.rows()) {
        QAccessibleInterface *element = QAccessible::queryAccessibleInterface(row->textBlock());
        QCOMPARE(!element->state().invisible, row->textBlock()->isInView());
        readable += element->state().invisible ? 0 : 1;
    }
    // Fewer readable records than rows shows that some rows do lie out of view, so the comparison
    // in the loop covered both cases.
    QVERIFY(readable > 0 && readable < sidebar.rows().size());
}

// Writes a PNG, creating the folder if needed. A picture of the same name is replaced, so callers
// need distinct names. A failed check marks the test as failed but returns only from here, and the
// caller goes on.
void TestHistorySidebar::save(const QImage &image, const QString &name)
{
    // QStringLiteral works on literals only, so the macro has to expand to a quoted string.
    const QString dir = QStringLiteral(BEADGRID_SCREENSHOT_DIR);
    QVERIFY(QDir().mkpath(dir));
    QVERIFY(image.save(dir + QLatin1Char('/') + name + QStringLiteral(".png")));
}

// Tells whether a part of the sidebar shows the accent colour in a picture taken by shot(). It
// relies on that picture's offset and scale, so a change there has to be made here as well.
bool TestHistorySidebar::hasOrange(const QImage &image, const QWidget &sidebar, const QWidget *part)
{
    // The sidebar sits 20 points into the shot, drawn at twice the size.
    const QRect area(part->mapTo(&sidebar, QPoint(0, 0)) + QPoint(20, 20), part->size());
    for (int y = area.top() * 2; y <= area.bottom() * 2; ++y) {
        for (int x = area.left() * 2; x <= area.right() * 2; ++x) {
            const QColor c = image.pixelColor(x, y);
            // The ranges are wide enough to take in related shades. A pixel of (255, 149, 0)
            // counts, while white fails on green and blue.
            if (c.red() > 200 && c.green() > 110 && c.green() < 190 && c.blue() < 90)
                return true;
        }
    }
    return false;
}

// Takes the pictures in both colour schemes, with a new host for each. Beyond saving them, it
// checks that orange appears on what is ticked or chosen and is missing from its neighbour, so a
// picture that is orange all over would not pass.
void TestHistorySidebar::screenshots()
{
    for (const auto scheme : { platform::ColorScheme::Light, platform::ColorScheme::Dark }) {
        const QString suffix
            = scheme == platform::ColorScheme::Dark ? QStringLiteral("-dark") : QString();
        Calculator calculator = fiveRecordsToday();
        calculator.clearedRecords
            = QList<CalculationRecord> { makeRecord("1 + 1", "2", berlinTime(6, 10, 7)) };
        SidebarHost host(calculator);
        Palette::setScheme(&host.sidebar, scheme);

        save(shot(host.sidebar), QStringLiteral("records") + suffix);

        host.sidebar.manageRecords();
        const QList<HistoryRecordRow *> rows = host.sidebar.rows();
        host.sidebar.toggle(rows[0]->recordId());
        host.sidebar.toggle(rows[2]->recordId());
        const QImage selection = shot(host.sidebar);
        save(selection, QStringLiteral("selection") + suffix);
        QVERIFY(hasOrange(selection, host.sidebar, rows[0]->selectionBox()));
        QVERIFY(!hasOrange(selection, host.sidebar, rows[1]->selectionBox()));

        host.sidebar.finishSelection();
        host.sidebar.yesterdayButton()->click();
        const QImage yesterday = shot(host.sidebar);
        save(yesterday, QStringLiteral("yesterday") + suffix);
        QVERIFY(hasOrange(yesterday, host.sidebar, host.sidebar.yesterdayButton()));
        QVERIFY(!hasOrange(yesterday, host.sidebar, host.sidebar.otherDayButton()));

        // shot() leaves the sidebar hidden and without a parent, so it is shown as a window of its
        // own before the calendar opens from it.
        host.sidebar.show();

        host.sidebar.openDatePicker();

        QVERIFY(host.sidebar.calendar());

        // The calendar is grabbed by itself, because it is a popover and not part of the sidebar's
        // own picture.
        save(host.sidebar.calendar()->grab().toImage(), QStringLiteral("calendar") + suffix);

        host.sidebar.closeDatePicker();

        // The braces matter: with round brackets, this line would declare a function named empty
        // and not create a host.
        SidebarHost empty { Calculator() };
        Palette::setScheme(&empty.sidebar, scheme);
        save(shot(empty.sidebar), QStringLiteral("empty") + suffix);
    }
}

// 115 is half of the full 230, a column caught in the middle of opening. Each name becomes a file
// name, so the names have to differ.
void TestHistorySidebar::panelColumnShowsTheSidebar_data()
{
    QTest::addColumn<double>("width");
    QTest::addColumn<bool>("selecting");
    QTest::addColumn<bool>("dark");
    QTest::addColumn<QString>("name");
    QTest::newRow("open") << 230.0 << false << false << "panel-open";
    QTest::newRow("open, dark") << 230.0 << false << true << "panel-open-dark";
    QTest::newRow("half open") << 115.0 << false << false << "panel-half-open";
    QTest::newRow("half open, dark") << 115.0 << false << true << "panel-half-open-dark";
    QTest::newRow("selection") << 230.0 << true << false << "panel-selection";
    QTest::newRow("selection, dark") << 230.0 << true << true << "panel-selection-dark";
}

// Puts the sidebar into the real panel and checks that its size does not depend on how far the
// column is open, that a click gets through to a record, and that the whole can be rendered.
void TestHistorySidebar::panelColumnShowsTheSidebar()
{
    QFETCH(double, width);
    QFETCH(bool, selecting);
    QFETCH(bool, dark);
    QFETCH(QString, name);

    Calculator calculator = fiveRecordsToday();
    calculator.showingHistory = true;
    // The callback below keeps a reference to this list, so it is declared before the panel and
    // outlives it. Keys are only logged here. No engine answers them, and the records stay as they
    // are.
    QStringList sent;
    CalculatorPanel panel(CalculatorPanel::Mode::App);
    panel.setColorScheme(dark ? platform::ColorScheme::Dark : platform::ColorScheme::Light);
    panel.setReduceMotion(false);
    auto *sidebar
        = new NativeHistorySidebar(calculator, [&sent](const QString &key) { sent.append(key); });
    sidebar->setTimeZone(berlin);
    panel.setSidebar(sidebar);
    panel.setCalculator(calculator);
    panel.setSidebarWidth(width);
    panel.resize(qRound(width + CalculatorPanel::faceColumnWidth), 385);
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));

    // The sidebar fills the 230-point block less 20 points of padding on every side.
    QCOMPARE(sidebar->size(), QSize(190, 345));
    QCOMPARE(panel.sidebarColumnRect().width(), width);
    // A row in the visible part of the column takes a click through the panel.
    HistoryRecordText *block = sidebar->rows().first()->textBlock();
    // The point is near the right end of the text, and the check below makes sure that it lies in
    // the visible part even when the column is half open.
    const QPoint inPanel = block->mapTo(&panel, QPoint(block->width() - 30, 10));
    QVERIFY(panel.sidebarColumnRect().contains(inPanel));
    // childAt() finds whichever widget really lies at that point. If something covered the record,
    // the click would go there and no key would be sent.
    QTest::mouseClick(panel.childAt(inPanel), Qt::LeftButton, {},
        panel.childAt(inPanel)->mapFrom(&panel, inPanel));
    QCOMPARE(sent.size(), 1);
    if (selecting) {
        sidebar->manageRecords();
        // Two ticks are needed for the button that deletes the selection to appear in the picture.
        sidebar->toggle(sidebar->rows().first()->recordId());
        sidebar->toggle(sidebar->rows().last()->recordId());
    }

    QImage image(panel.size() * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    // Rendering only the children paints no window background, so the scheme's colour is filled in
    // first.
    image.fill(Palette::forScheme(panel.colorScheme()).windowBackground);
    panel.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    save(image, name);
}

// The macro stands in for a handwritten main function. The moc output is included after it because
// the class with Q_OBJECT is declared in a source file and not in a header.
SCREENSHOT_TEST_MAIN(TestHistorySidebar)
#include "tst_historysidebar.moc"
