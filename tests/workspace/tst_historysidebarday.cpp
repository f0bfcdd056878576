// SPDX-License-Identifier: GPL-3.0-or-later
#include "HistoryDay.h"
#include "HistorySelection.h"

#include <QTest>

#include <limits>

namespace {

// Checks which calculation records a HistoryDay lists for a given day, how it orders and titles
// them, and how a HistorySelection keeps its ticks as the history changes. The helpers turn
// readable local times into records and the listed records back into result texts, so a data row
// can state its history and its expected list in the same form. Moments and zones are passed in as
// arguments rather than read from the machine. The tests share no state and can run in any order.
QDateTime local(const QTimeZone &zone, const QString &text)
{
    // The text is cut by position: the first ten characters are the date, the one at index 10 is
    // skipped and the rest is the time, so "2026-03-30 00:30" gives 2026-03-30 and 00:30.
    return QDateTime(QDate::fromString(text.left(10), Qt::ISODate),
        QTime::fromString(text.mid(11), QStringLiteral("HH:mm")), zone);
}

CalculationRecord recordAt(const QDateTime &moment, const QString &result)
{
    CalculationRecord record;
    record.formula = QStringLiteral("1 + 1");
    record.steps = { QStringLiteral("1 + 1 = 2") };
    record.result = result;
    record.date = CalculationRecord::referenceSeconds(moment);
    return record;
}

QStringList results(const QList<CalculationRecord> &records)
{
    QStringList texts;
    for (const CalculationRecord &record : records)
        texts.append(record.result);
    return texts;
}

} // namespace

class TestHistorySidebarDay : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void listedDay_data();
    void listedDay();
    void recordsAtTheDaysEdges_data();
    void recordsAtTheDaysEdges();
    void newestFirstKeepsEqualDatesInHistoryOrder();
    void titles_data();
    void titles();

    void toggle();
    void deleteKeySortsIdentityTexts();
    void followHistoryPrunesOnlyVanishedRecords();
};

void TestHistorySidebarDay::listedDay_data()
{
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<QString>("now");
    // Cast to HistoryPeriod by the test: 0 is today, 1 yesterday and 2 the picked day.
    QTest::addColumn<int>("period");
    QTest::addColumn<QString>("custom");
    // Records in history order, as local times "yyyy-MM-dd HH:mm" of the zone; each
    // record's result is its time, so the expected list reads as times.
    QTest::addColumn<QStringList>("history");
    QTest::addColumn<QStringList>("expected");

    // Berlin springs forward on 29 March 2026 (23-hour day): just after midnight on the
    // 30th, 24 hours ago is still the 28th, but yesterday is the 29th.
    QTest::newRow("berlin after 23-hour day")
        << QByteArray("Europe/Berlin") << "2026-03-30 00:30" << 1 << QString()
        << QStringList { "2026-03-28 23:40", "2026-03-29 00:05", "2026-03-29 23:55",
               "2026-03-30 00:10" }
        << QStringList { "2026-03-29 23:55", "2026-03-29 00:05" };
    // Berlin falls back on 25 October 2026 (25-hour day): late that evening, 24 hours ago
    // is already the 25th, but yesterday is the 24th.
    QTest::newRow("berlin late on 25-hour day")
        << QByteArray("Europe/Berlin") << "2026-10-25 23:30" << 1 << QString()
        << QStringList { "2026-10-24 23:50", "2026-10-25 00:20", "2026-10-24 00:01" }
        << QStringList { "2026-10-24 23:50", "2026-10-24 00:01" };
    // Clocks go back on this day, so 02:30 happens twice, yet the record belongs to the day either
    // way. Midnight of the 26th is left out because a day ends just before the next one starts.
    QTest::newRow("berlin today over the fall-back hour")
        << QByteArray("Europe/Berlin") << "2026-10-25 23:30" << 0 << QString()
        << QStringList { "2026-10-25 00:20", "2026-10-25 02:30", "2026-10-25 23:10",
               "2026-10-24 23:59", "2026-10-26 00:00" }
        << QStringList { "2026-10-25 23:10", "2026-10-25 02:30", "2026-10-25 00:20" };
    // In New York the 25-hour day is 1 November 2026, so 24 hours before 23:30 is 00:30 on that
    // same day, while yesterday has to be 31 October.
    QTest::newRow("new york late on 25-hour day")
        << QByteArray("America/New_York") << "2026-11-01 23:30" << 1 << QString()
        << QStringList { "2026-10-31 23:50", "2026-11-01 00:10", "2026-10-30 23:59" }
        << QStringList { "2026-10-31 23:50" };
    // The clocks jump from 02:00 to 03:00 on 8 March, so the two listed records are one minute
    // apart. Taking 24 hours off 00:15 on the 9th would land at 23:15 on the 7th and list the
    // wrong day.
    QTest::newRow("new york after 23-hour day")
        << QByteArray("America/New_York") << "2026-03-09 00:15" << 1 << QString()
        << QStringList { "2026-03-07 23:30", "2026-03-08 01:59", "2026-03-08 03:00" }
        << QStringList { "2026-03-08 03:00", "2026-03-08 01:59" };
    // The picked moment, 22:00 in New York, is already 02:00 UTC on the 9th, so the day must be
    // read in the given zone. The current time, 20 March, must have no effect.
    QTest::newRow("picked day in the zone")
        << QByteArray("America/New_York") << "2026-03-20 12:00" << 2 << "2026-03-08 22:00"
        << QStringList { "2026-03-09 00:30", "2026-03-08 23:59", "2026-03-07 23:59" }
        << QStringList { "2026-03-08 23:59" };
    QTest::newRow("nothing today")
        << QByteArray("Europe/Berlin") << "2026-05-02 09:00" << 0 << QString()
        << QStringList { "2026-05-01 10:00" } << QStringList {};
}

void TestHistorySidebarDay::listedDay()
{
    QFETCH(QByteArray, zone);
    QFETCH(QString, now);
    QFETCH(int, period);
    QFETCH(QString, custom);
    QFETCH(QStringList, history);
    QFETCH(QStringList, expected);

    const QTimeZone tz(zone);
    QVERIFY(tz.isValid());
    QList<CalculationRecord> records;
    for (const QString &time : history)
        records.append(recordAt(local(tz, time), time));

    HistoryDay day;
    day.period = HistoryPeriod(period);
    if (!custom.isEmpty())
        day.customDate = local(tz, custom);
    // The same instant seen from another zone must not change what is listed.
    const QDateTime instant = local(tz, now).toUTC();
    QCOMPARE(results(day.records(records, instant, tz)), expected);
}

void TestHistorySidebarDay::recordsAtTheDaysEdges_data()
{
    // A record is listed on the day of the time it shows, to the millisecond it rounds to;
    // a date that is not a number, or beyond what can be shown, shows as the reference date.
    QTest::addColumn<QString>("day");
    QTest::addColumn<double>("offset"); // seconds from the start of the day, or the date itself
    QTest::addColumn<bool>("fromStart");
    QTest::addColumn<bool>("listed");
    const double length = 86400;
    QTest::newRow("two seconds before") << "2026-03-08" << -2.0 << true << false;
    QTest::newRow("one second before") << "2026-03-08" << -1.0 << true << false;
    // Rounded to a millisecond, -0.0006 s becomes -1 ms and falls on the day before, while the
    // next row's -0.0004 s becomes 0 and is the start of the day.
    QTest::newRow("just under a millisecond before") << "2026-03-08" << -0.0006 << true << false;
    QTest::newRow("rounds to the start") << "2026-03-08" << -0.0004 << true << true;
    QTest::newRow("at the start") << "2026-03-08" << 0.0 << true << true;
    QTest::newRow("a second in") << "2026-03-08" << 1.0 << true << true;
    QTest::newRow("midday") << "2026-03-08" << length / 2 << true << true;
    QTest::newRow("a second before the end") << "2026-03-08" << length - 1 << true << true;
    QTest::newRow("just before the end") << "2026-03-08" << length - 0.0006 << true << true;
    // The same rounding at the other edge moves this time to midnight, which already belongs to
    // the next day.
    QTest::newRow("rounds to the end") << "2026-03-08" << length - 0.0004 << true << false;
    QTest::newRow("at the end") << "2026-03-08" << length << true << false;
    QTest::newRow("a second after the end") << "2026-03-08" << length + 1 << true << false;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    QTest::newRow("not a number, reference day") << "2001-01-01" << nan << false << true;
    QTest::newRow("not a number, another day") << "2026-03-08" << nan << false << false;
    QTest::newRow("infinite, reference day") << "2001-01-01" << infinity << false << true;
    QTest::newRow("minus infinite, reference day") << "2001-01-01" << -infinity << false << true;
    // A finite number can be out of range too: 1e15 seconds is over 31 million years, so the
    // record moves to the reference day and is missing from this one.
    QTest::newRow("beyond what shows, another day") << "2026-03-08" << 1e15 << false << false;
}

void TestHistorySidebarDay::recordsAtTheDaysEdges()
{
    QFETCH(QString, day);
    QFETCH(double, offset);
    QFETCH(bool, fromStart);
    QFETCH(bool, listed);
    const QTimeZone utc = QTimeZone::utc();
    const QDate date = QDate::fromString(day, Qt::ISODate);
    CalculationRecord record = recordAt(date.startOfDay(utc), QStringLiteral("r"));
    // Added after the conversion, because a QDateTime holds whole milliseconds and would lose
    // offsets such as 0.0004 s.
    record.date = fromStart ? record.date + offset : offset;
    // Among records far from the day, as in a long history.
    const QList<CalculationRecord> history { recordAt(date.addDays(-3).startOfDay(utc), "a"),
        record, recordAt(date.addDays(3).startOfDay(utc), "b") };
    HistoryDay shown;
    shown.period = HistoryPeriod::Custom;
    // Noon lies away from both edges, since what counts is the day it falls on. The current time
    // below is weeks later, so neither today nor yesterday can match by chance.
    shown.customDate = QDateTime(date, QTime(12, 0), utc);
    const QDateTime now(QDate(2026, 5, 1), QTime(12, 0), utc);
    QCOMPARE(results(shown.records(history, now, utc)),
        listed ? QStringList { QStringLiteral("r") } : QStringList {});
}

// Six records share three times: b and e at 12:01, a, c and f at 12:00, d at 11:59. Newest first
// gives the groups in that order, and within a group the history order stays, which an unstable
// sort could break.
void TestHistorySidebarDay::newestFirstKeepsEqualDatesInHistoryOrder()
{
    const QTimeZone tz("Europe/Berlin");
    const QDateTime noon = local(tz, "2026-06-01 12:00");
    const QList<CalculationRecord> history { recordAt(noon, "a"), recordAt(noon.addSecs(60), "b"),
        recordAt(noon, "c"), recordAt(noon.addSecs(-60), "d"), recordAt(noon.addSecs(60), "e"),
        recordAt(noon, "f") };
    // No period is set, so this also fixes that a new HistoryDay shows today.
    HistoryDay today;
    QCOMPARE(results(today.records(history, noon.addSecs(3600), tz)),
        (QStringList { "b", "e", "a", "c", "f", "d" }));
}

void TestHistorySidebarDay::titles_data()
{
    QTest::addColumn<int>("period");
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("expected");
    QTest::newRow("today") << 0 << "zh_CN"
                           << "今天";
    // The title for yesterday is expected in Chinese even under en_US; for a picked day the locale
    // decides how the date is written.
    QTest::newRow("yesterday") << 1 << "en_US"
                               << "昨天";
    QTest::newRow("picked, english") << 2 << "en_US"
                                     << "Mar 8";
    QTest::newRow("picked, chinese") << 2 << "zh_CN"
                                     << "3月8日";
}

void TestHistorySidebarDay::titles()
{
    QFETCH(int, period);
    QFETCH(QString, locale);
    QFETCH(QString, expected);
    const QTimeZone tz("America/New_York");
    HistoryDay day;
    day.period = HistoryPeriod(period);
    // 03:30 UTC on the 9th is still the evening of the 8th in New York.
    day.customDate = QDateTime(QDate(2026, 3, 9), QTime(3, 30), Qt::UTC);
    QCOMPARE(day.title(QLocale(locale), tz), expected);
}

void TestHistorySidebarDay::toggle()
{
    HistorySelection selection;
    const QUuid a = QUuid::createUuid();
    const QUuid b = QUuid::createUuid();
    selection.toggle(a);
    selection.toggle(b);
    selection.toggle(a);
    QCOMPARE(selection.selected(), QSet<QUuid> { b });
    selection.setEditing(true);
    // One call has to end editing and clear the ticks; b was still ticked until here.
    selection.reset();
    QVERIFY(!selection.editing());
    QVERIFY(selection.selected().isEmpty());
}

// The ids go in unsorted and come out in ascending order, upper case and without braces, joined by
// commas. selected() is a QSet, which has no order of its own, so sorting is what gives one
// selection one key.
void TestHistorySidebarDay::deleteKeySortsIdentityTexts()
{
    const QUuid high("{f0000000-0000-4000-8000-0000000000aa}");
    const QUuid low("{0a000000-0000-4000-8000-0000000000bb}");
    const QUuid mid("{9c000000-0000-4000-8000-0000000000cc}");
    QCOMPARE(HistorySelection::deleteKey({ high, low, mid }),
        QStringLiteral("删除记录:0A000000-0000-4000-8000-0000000000BB,"
                       "9C000000-0000-4000-8000-0000000000CC,"
                       "F0000000-0000-4000-8000-0000000000AA"));
    QCOMPARE(HistorySelection::deleteKey({ mid }),
        QStringLiteral("删除记录:9C000000-0000-4000-8000-0000000000CC"));
}

void TestHistorySidebarDay::followHistoryPrunesOnlyVanishedRecords()
{
    const QUuid a = QUuid::createUuid(), b = QUuid::createUuid(), c = QUuid::createUuid();
    HistorySelection selection;
    // With nothing ticked a history changes nothing: the sidebar need not list one.
    QVERIFY(!selection.followsHistory());
    selection.followHistory({ a, b, c });
    selection.toggle(a);
    selection.toggle(b);
    selection.toggle(c);
    QVERIFY(selection.followsHistory());

    // A new calculation in front leaves the ticks alone.
    const QUuid fresh = QUuid::createUuid();
    selection.followHistory({ fresh, a, b, c });
    QCOMPARE(selection.selected(), (QSet<QUuid> { a, b, c }));

    // b left the history some other way (cleared elsewhere): only b drops out.
    selection.followHistory({ fresh, a, c });
    QCOMPARE(selection.selected(), (QSet<QUuid> { a, c }));

    // Records coming back (undo) are not ticked again.
    selection.followHistory({ fresh, a, b, c });
    QCOMPARE(selection.selected(), (QSet<QUuid> { a, c }));

    // An empty history counts as every record gone, not as nothing known, so the ticks are
    // cleared.
    selection.followHistory({});
    QVERIFY(selection.selected().isEmpty());
}

// This main creates a QCoreApplication without a GUI, which is enough as no widget is built. The
// moc file is included because the Q_OBJECT class is declared in this source file and not in a
// header.
QTEST_GUILESS_MAIN(TestHistorySidebarDay)
#include "tst_historysidebarday.moc"
