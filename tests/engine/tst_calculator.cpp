// SPDX-License-Identifier: GPL-3.0-or-later
#include "Calculator.h"
#include "ManualClock.h"

#include <QScopeGuard>
#include <QTest>

#include <limits>

namespace {

// Takes the starting calculator by value and hands back the changed copy, so a caller's own object
// keeps its state. With an empty key list the start comes back as it was.
Calculator pressed(const QStringList &keys, Calculator c = Calculator())
{
    for (const QString &key : keys)
        c.press(key);
    return c;
}

// The id is left to the default construction of the record. Tests that select or delete by
// identity need those ids to differ, since a shared id would make one key act on several records.
CalculationRecord record(const QString &result, double date, const QStringList &steps = {})
{
    CalculationRecord r;
    r.formula = QStringLiteral("x");
    r.result = result;
    r.date = date;
    r.steps = steps;
    return r;
}

// Dates fall by one per record, so the list is newest first, the order in which the engine keeps
// its history. The result of a record is its index, for example "2" with date 998 at index 2.
Calculator withRecords(int count)
{
    Calculator c;
    QList<CalculationRecord> list;
    for (int i = 0; i < count; ++i)
        list.append(record(QString::number(i), 1000.0 - i));
    c.records = list;
    return c;
}

// Turns an absent text into a marker, so that a table row can tell an absent value from an empty
// string.
QString opt(const std::optional<QString> &value)
{
    return value.value_or(QStringLiteral("<absent>"));
}

} // namespace

// Qt Test runs the private slots and feeds a test from the slot of the same name ending in _data,
// one run per row. The tests drive a calculator through press() with key texts, or set its public
// fields directly to reach states that keys reach slowly or not at all, and then compare those
// fields.
class TestCalculator : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void freshCalculator();
    void workedExample_data();
    void workedExample();
    void keySequences_data();
    void keySequences();
    void recordsOfFinishedCalculations_data();
    void recordsOfFinishedCalculations();
    void nonNumbersNeverReachStored_data();
    void nonNumbersNeverReachStored();
    void format_data();
    void format();
    void parse_data();
    void parse();
    void page_data();
    void page();
    void historyPaging();
    void stepPaging();
    void stepPageSaturates_data();
    void stepPageSaturates();
    void selectedRecord();
    void clearAndUndo();
    void deleteRecords();
    void undoMergesByIdAndDate();
    void flipAndAllClear();
    void everyKeyLeavesLastKeyAbsent();
    void sharedTextsStayApart_data();
    void sharedTextsStayApart();
};

void TestCalculator::freshCalculator()
{
    const Calculator c;
    QCOMPARE(c.display, QStringLiteral("0"));
    QVERIFY(c.fresh);
    QCOMPARE(c.caption, QStringLiteral("珠格"));
    // The records start absent, which is a different state from an empty list. history() and
    // page() must cope with that and answer with an empty list and 0.
    QVERIFY(!c.records && !c.clearedRecords && !c.showingHistory && !c.historyPage);
    QVERIFY(!c.selectedRecordID && !c.stepPage && !c.expression && !c.steps && !c.lastKey);
    QVERIFY(!c.stored && !c.operation);
    QVERIFY(c.history().isEmpty());
    QVERIFY(!c.isHistory());
    QCOMPARE(c.page(), 0);
}

void TestCalculator::workedExample_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("display");
    QTest::addColumn<bool>("fresh");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("expression");
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("caption");

    const QString absent = QStringLiteral("<absent>");
    // The row name is the last key pressed and count is the length of the key prefix that leads
    // there. The first number leaves the operator fields absent, and they appear when an operator
    // is pressed.
    QTest::newRow("2") << 1 << "2" << false << absent << absent << absent << QStringList()
                       << "珠格";
    QTest::newRow("+") << 2 << "2" << true << "2"
                       << "+"
                       << "2" << QStringList() << "2 +";
    // Typing the right operand changes the display and clears fresh. The pending left value and
    // the caption stay as the operator left them.
    QTest::newRow("3") << 3 << "3" << false << "2"
                       << "+"
                       << "2" << QStringList() << "2 +";
    // A second operator first carries out the pending one: 2 + 3 becomes the new stored value 5,
    // the finished step is noted, and the expression gains parentheses so that the later × 4
    // applies to the whole sum.
    QTest::newRow("×") << 4 << "5" << true << "5"
                       << "×"
                       << "(2 + 3)" << QStringList { "2 + 3 = 5" } << "5 ×";
    QTest::newRow("4") << 5 << "4" << false << "5"
                       << "×"
                       << "(2 + 3)" << QStringList { "2 + 3 = 5" } << "5 ×";
    // Equals empties the pending fields, while the caption keeps the full grouped formula. Without
    // the parentheses it would read 2 + 3 × 4, which is 14 and not 20.
    QTest::newRow("=") << 6 << "20" << true << absent << absent << absent << QStringList()
                       << "(2 + 3) × 4 =";
}

void TestCalculator::workedExample()
{
    QFETCH(int, count);
    const QStringList keys { "2", "+", "3", "×", "4", "=" };
    // Every row starts from a new calculator and replays its prefix, so rows do not depend on one
    // another or on their order.
    const Calculator c = pressed(keys.mid(0, count));
    QTEST(c.display, "display");
    QTEST(c.fresh, "fresh");
    QTEST(c.stored ? Calculator::format(*c.stored) : QStringLiteral("<absent>"), "stored");
    QTEST(opt(c.operation), "operation");
    QTEST(opt(c.expression), "expression");
    QTEST(c.steps.value_or(QStringList()), "steps");
    QTEST(c.caption, "caption");
    // The intermediate 2 + 3 = 5 is kept as a step and makes no record. One record appears when
    // equals ends the calculation at six keys.
    QCOMPARE(c.history().size(), count == 6 ? 1 : 0);
}

void TestCalculator::keySequences_data()
{
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<QString>("display");
    QTest::addColumn<QString>("caption");

    const QString fourteen(14, u'9');
    QStringList nines(14, QStringLiteral("9"));
    QTest::newRow("division by zero") << QStringList { "5", "÷", "0", "=" } << "错误"
                                      << "5 ÷ 0 =";
    QTest::newRow("0.1 + 0.2") << QStringList { "0", ".", "1", "+", "0", ".", "2", "=" } << "0.3"
                               << "0.1 + 0.2 =";
    QTest::newRow("1 ÷ 3") << QStringList { "1", "÷", "3", "=" } << "0.333333333333"
                           << "1 ÷ 3 =";
    QTest::newRow("2 ÷ 3") << QStringList { "2", "÷", "3", "=" } << "0.666666666667"
                           << "2 ÷ 3 =";
    // The product is just under 1e28 and rounds to 1e+28 at twelve significant digits. The left
    // operand appears in the caption as it was typed, all fourteen nines, whereas the right one is
    // formatted and so rounds to 1e+14.
    QTest::newRow("huge product") << (nines + QStringList { "×" } + nines + QStringList { "=" })
                                  << "1e+28" << fourteen + " × 1e+14 =";
    QTest::newRow("fifteenth digit ignored") << (nines + QStringList { "9" }) << fourteen << "珠格";
    // The limit of fourteen counts digits, so a point is still accepted where a fifteenth digit is
    // dropped.
    QTest::newRow("point after fourteen digits") << (nines + QStringList { "." }) << fourteen + "."
                                                 << "珠格";
    QTest::newRow("leading zeros") << QStringList { "0", "0", "7" } << "7"
                                   << "珠格";
    QTest::newRow("point first") << QStringList { ".", "5" } << "0.5"
                                 << "珠格";
    QTest::newRow("two points") << QStringList { ".", "." } << "0."
                                << "珠格";
    QTest::newRow("sign") << QStringList { "5", "±" } << "-5"
                          << "珠格";
    // Deleting the last digit of -5 must not leave a bare minus sign, which is no number. The
    // display falls back to 0.
    QTest::newRow("backspace over sign") << QStringList { "5", "±", "⌫" } << "0"
                                         << "珠格";
    // A finished result is not text being typed, so backspace leaves both it and its caption
    // alone.
    QTest::newRow("backspace on a result") << QStringList { "1", "2", "+", "3", "=", "⌫" } << "15"
                                           << "12 + 3 =";
    QTest::newRow("backspace while typing") << QStringList { "1", "2", "3", "⌫" } << "12"
                                            << "珠格";
    // The sign key works on the value and formats it anew: "1." is read as 1, negated and written
    // as -1, which loses the trailing point.
    QTest::newRow("sign drops the point") << QStringList { "1", ".", "±" } << "-1"
                                          << "珠格";
    // Percent divides the display by 100 and takes no account of the pending operation. 10 becomes
    // 0.1, so the sum is 200.1 and not the 220 that ten percent of 200 would give.
    QTest::newRow("percent only divides the display")
        << QStringList { "2", "0", "0", "+", "1", "0", "%", "=" } << "200.1"
        << "200 + 0.1 =";
    // Directly after an operator no right operand has been typed, so a second operator replaces
    // the first without calculating. Were it to calculate, 2 + 2 would be done first and the
    // result would be 12.
    QTest::newRow("operator replaced") << QStringList { "2", "+", "×", "3", "=" } << "6"
                                       << "2 × 3 =";
    QTest::newRow("operator replaced caption") << QStringList { "2", "+", "×" } << "2"
                                               << "2 ×";
    QTest::newRow("equals cancels a pending operation") << QStringList { "5", "+", "=" } << "5"
                                                        << "5 +";
    QTest::newRow("repeated equals") << QStringList { "2", "+", "3", "=", "=" } << "5"
                                     << "2 + 3 =";
    // The steps run strictly from left to right: 2 + 3 = 5, 5 × 4 = 20, 20 − 1 = 19. Each further
    // operator puts one more pair of parentheses around what came before.
    QTest::newRow("chained with grouping")
        << QStringList { "2", "+", "3", "×", "4", "−", "1", "=" } << "19"
        << "((2 + 3) × 4) − 1 =";
    QTest::newRow("negative result") << QStringList { "3", "−", "5", "=" } << "-2"
                                     << "3 − 5 =";
    QTest::newRow("digit replaces error") << QStringList { "5", "÷", "0", "=", "7" } << "7"
                                          << "5 ÷ 0 =";
    QTest::newRow("operators do nothing on error")
        << QStringList { "5", "÷", "0", "=", "+", "%", "±" } << "错误"
        << "5 ÷ 0 =";
    QTest::newRow("error in a chain") << QStringList { "5", "÷", "0", "+" } << "错误"
                                      << "错误 +";
    // An error is no usable left operand. The 2 typed after it stays on the display, and equals
    // has nothing to calculate, which is why the caption still shows the operator after the error.
    QTest::newRow("error chain then digits") << QStringList { "5", "÷", "0", "+", "2", "=" } << "2"
                                             << "错误 +";
    QTest::newRow("unknown key typed like a digit") << QStringList { "1", "x" } << "1x"
                                                    << "珠格";
    // Three percents turn 56.66 into 5.666e-05 and the sign key makes it -5.666e-05. The digits
    // that follow are appended to the exponent, giving -5.666e-058887, which is too small for a
    // double and is read as zero. The caption shows the value read and not the text typed.
    QTest::newRow("digits after a tiny result underflow to zero") << QStringList { "0", "−", "5",
        "6", ".", "6", "6", "%", "%", "%", "±", "8", "8", "8", "7", "=" }
                                                                  << "0"
                                                                  << "0 − 0 =";
    QTest::newRow("tiny result uses exponent")
        << QStringList { "1", "÷", "1", "0", "0", "0", "0", "0", "=" } << "1e-05"
        << "1 ÷ 100000 =";
    QTest::newRow("negative zero shows 0") << QStringList { "0", "±" } << "0"
                                           << "珠格";
    // The key holds a letter and a combining accent, two UTF-16 units that form one visible
    // character. Backspace must remove both, or the accent would land on the 1.
    QTest::newRow("grapheme backspace") << QStringList { "1", "e\u0301", "⌫" } << "1"
                                        << "珠格";
}

void TestCalculator::keySequences()
{
    QFETCH(QStringList, keys);
    const Calculator c = pressed(keys);
    QTEST(c.display, "display");
    QTEST(c.caption, "caption");
}

void TestCalculator::recordsOfFinishedCalculations_data()
{
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<QString>("formula");
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("result");

    QTest::newRow("worked example") << QStringList { "2", "+", "3", "×", "4", "=" } << "(2 + 3) × 4"
                                    << QStringList { "2 + 3 = 5", "5 × 4 = 20" } << "20";
    QTest::newRow("division by zero") << QStringList { "5", "÷", "0", "=" } << "5 ÷ 0"
                                      << QStringList { "5 ÷ 0 = 错误" } << "错误";
    // The formula keeps the operand as typed, 0.50, while the step is written from the number and
    // so shows 0.5.
    QTest::newRow("typed left part kept") << QStringList { "0", ".", "5", "0", "+", "1", "=" }
                                          << "0.50 + 1" << QStringList { "0.5 + 1 = 1.5" } << "1.5";
}

void TestCalculator::recordsOfFinishedCalculations()
{
    QFETCH(QStringList, keys);
    // The milliseconds are not zero, so a date that lost its fraction on the way into the record
    // would be noticed.
    const QDateTime finished(QDate(2026, 3, 4), QTime(5, 6, 7, 89), Qt::UTC);
    ManualClock clock(finished);
    platform::Clock::setSystem(&clock);
    // The system clock is global and points at an object on this stack. The guard resets it even
    // when a failed comparison returns early, and being declared after the clock it runs before
    // the clock is destroyed.
    const auto restore = qScopeGuard([] { platform::Clock::setSystem(nullptr); });
    Calculator c = withRecords(1);
    // With one record page 4 does not exist. It is set so that the return to page 0 after a
    // finished calculation can be seen.
    c.historyPage = 4;
    c = pressed(keys, c);
    QCOMPARE(c.history().size(), 2);
    // A finished calculation goes in front of the record that was already there.
    const CalculationRecord r = c.history().first();
    QTEST(r.formula, "formula");
    QTEST(r.steps, "steps");
    QTEST(r.result, "result");
    QCOMPARE(r.result, c.display);
    QCOMPARE(r.dateTime(), finished);
    QCOMPARE(c.historyPage, 0);
    QVERIFY(!c.stored && !c.operation && !c.expression && !c.steps);
}

void TestCalculator::nonNumbersNeverReachStored_data()
{
    // These are texts that common number conversions accept, or that overflow a double. None of
    // them may become an operand.
    QTest::addColumn<QString>("key");
    QTest::newRow("inf") << "inf";
    QTest::newRow("nan") << "nan";
    QTest::newRow("1e999") << "1e999";
    QTest::newRow("hex float") << "0x1p3";
    QTest::newRow("infinity") << "Infinity";
}

void TestCalculator::nonNumbersNeverReachStored()
{
    QFETCH(QString, key);
    // A refused key must leave the text on the display as it is and must not start an operation,
    // whichever kind of operator it is.
    for (const char *op : { "+", "×", "=", "%", "±" }) {
        const Calculator c = pressed({ key, op });
        QCOMPARE(c.display, key);
        QVERIFY(!c.stored);
        QVERIFY(!c.operation);
    }
    // Typed after a number it stays text too.
    const Calculator c = pressed({ "2", "+", key, "=" });
    // The right operand cannot be read, so equals leaves 2 pending and files no record.
    // value_or(0) lets an absent value fail the comparison instead of being dereferenced.
    QCOMPARE(c.stored.value_or(0), 2.0);
    QVERIFY(c.history().isEmpty());
}

void TestCalculator::format_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero") << 0.0 << "0";
    QTest::newRow("negative zero") << -0.0 << "0";
    QTest::newRow("integer") << 20.0 << "20";
    QTest::newRow("negative") << -2.5 << "-2.5";
    QTest::newRow("third") << 1.0 / 3.0 << "0.333333333333";
    QTest::newRow("big") << 1e28 << "1e+28";
    QTest::newRow("twelve digits") << 123456789012.0 << "123456789012";
    // Numbers carry twelve significant digits. This one has thirteen, so it changes to exponent
    // form and its last digit, 3, is rounded away.
    QTest::newRow("thirteen digits") << 1234567890123.0 << "1.23456789012e+12";
    QTest::newRow("small") << 0.0001 << "0.0001";
    // Exponent form also starts below 0.0001, the value in the row above.
    QTest::newRow("smaller") << 0.00001 << "1e-05";
    // The sum is 0.30000000000000004 as a double. Twelve digits hide that tail.
    QTest::newRow("rounding noise") << 0.1 + 0.2 << "0.3";
}

void TestCalculator::format()
{
    QFETCH(double, value);
    // The decimal point must not follow the user's locale.
    const QLocale previous;
    // German writes a decimal comma, so text that followed the default locale would turn the row
    // for -2.5 into -2,5.
    QLocale::setDefault(QLocale(QLocale::German));
    QTEST(Calculator::format(value), "text");
    QLocale::setDefault(previous);
}

void TestCalculator::parse_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("number");
    QTest::addColumn<double>("value");
    // The display holds such a text while a fraction is being typed, so it has to count as a
    // number for the operator keys to work on it.
    QTest::newRow("trailing point") << "12." << true << 12.0;
    QTest::newRow("negative fraction") << "-0.5" << true << -0.5;
    QTest::newRow("exponent") << "1e+28" << true << 1e28;
    QTest::newRow("typed zeros") << "0.50" << true << 0.5;
    QTest::newRow("error") << "错误" << false << 0.0;
    QTest::newRow("empty") << "" << false << 0.0;
    QTest::newRow("inf") << "inf" << false << 0.0;
    QTest::newRow("nan") << "nan" << false << 0.0;
    QTest::newRow("overflow") << "1e999" << false << 0.0;
    // Too small and too large are treated differently: an underflow is read as zero, whereas the
    // overflow in the row above is no number.
    QTest::newRow("underflow to zero") << "-5.666e-058887" << true << -0.0;
    QTest::newRow("subnormal") << "4e-320" << true << 4e-320;
    QTest::newRow("plus sign") << "+2" << true << 2.0;
    QTest::newRow("hex") << "0x10" << false << 0.0;
    QTest::newRow("spaces") << " 1" << false << 0.0;
    QTest::newRow("comma") << "1,5" << false << 0.0;
    // The text begins with the minus of the operator key, a different character from the ASCII
    // hyphen that the calculator puts before negative numbers.
    QTest::newRow("minus sign operator") << "−5" << false << 0.0;
}

void TestCalculator::parse()
{
    QFETCH(QString, text);
    QFETCH(bool, number);
    const std::optional<double> value = Calculator::parse(text);
    QCOMPARE(value.has_value(), number);
    // When the text is not a number the optional is empty and must not be dereferenced, so the
    // value column of those rows is ignored.
    if (number)
        QTEST(*value, "value");
}

void TestCalculator::page_data()
{
    QTest::addColumn<int>("records");
    QTest::addColumn<std::optional<qint64>>("historyPage");
    QTest::addColumn<qint64>("page");
    // A history page holds three records: 3 records end at page 0, 4 at page 1 and 7 at page 2. A
    // stored page outside that range is brought to the nearest existing one.
    QTest::newRow("3 records, page 5") << 3 << std::optional<qint64>(5) << qint64(0);
    QTest::newRow("4 records, page 5") << 4 << std::optional<qint64>(5) << qint64(1);
    QTest::newRow("10 records, page -2") << 10 << std::optional<qint64>(-2) << qint64(0);
    QTest::newRow("10 records, absent") << 10 << std::optional<qint64>() << qint64(0);
    QTest::newRow("7 records, page 2") << 7 << std::optional<qint64>(2) << qint64(2);
    // The largest qint64 checks that the limit is applied without arithmetic that would overflow.
    QTest::newRow("huge page") << 7 << std::optional<qint64>(std::numeric_limits<qint64>::max())
                               << qint64(2);
}

void TestCalculator::page()
{
    QFETCH(int, records);
    Calculator c = withRecords(records);
    QFETCH(std::optional<qint64>, historyPage);
    c.historyPage = historyPage;
    QTEST(c.page(), "page");
}

void TestCalculator::historyPaging()
{
    Calculator c = withRecords(7);
    QList<qint64> pages;
    for (int i = 0; i < 3; ++i) {
        c.press("下一页");
        pages << *c.historyPage;
    }
    // Seven records fill pages 0 to 2. An absent page counts as 0, so the first press leads to 1,
    // and the third stays on the last page.
    QCOMPARE(pages, (QList<qint64> { 1, 2, 2 }));
    c.press("上一页");
    QCOMPARE(*c.historyPage, 1);

    Calculator few = withRecords(2);
    few.press("上一页");
    QCOMPARE(*few.historyPage, 0);
    // A page beyond the end can be stored, for instance after records were deleted. Moving on from
    // 9 with a single page must land on page 0 and not on 10.
    few.historyPage = 9;
    few.press("下一页");
    QCOMPARE(*few.historyPage, 0);
}

void TestCalculator::stepPaging()
{
    Calculator c = withRecords(2);
    QStringList nine;
    for (int i = 0; i < 9; ++i)
        nine << QStringLiteral("%1 + 1 = %2").arg(i).arg(i + 1);
    QList<CalculationRecord> list = c.history();
    list[1].steps = nine;
    c.records = list;

    // The key carries the identity of the record after the colon. Selecting a record also starts
    // its steps at page 0.
    c.press("记录:" + list[1].identityText());
    QCOMPARE(*c.stepPage, 0);
    QList<qint64> pages;
    for (int i = 0; i < 3; ++i) {
        c.press("过程下一页");
        pages << *c.stepPage;
    }
    QCOMPARE(pages, (QList<qint64> { 1, 2, 2 }));
    c.press("过程上一页");
    c.press("过程上一页");
    c.press("过程上一页");
    QCOMPARE(*c.stepPage, 0);

    c.press("返回记录");
    // With no record selected there are no steps to page through, so the next press brings the
    // leftover page 3 back to 0.
    QVERIFY(!c.selectedRecordID);
    c.stepPage = 3;
    c.press("过程下一页");
    QCOMPARE(*c.stepPage, 0);
}

void TestCalculator::stepPageSaturates_data()
{
    QTest::addColumn<qint64>("start");
    QTest::addColumn<QString>("key");
    QTest::addColumn<qint64>("result");
    constexpr qint64 max = std::numeric_limits<qint64>::max();
    constexpr qint64 min = std::numeric_limits<qint64>::min();
    // Subtracting one here would overflow, which is undefined for signed integers. The press has
    // to stop at the lower limit of 0 without computing the sum first.
    QTest::newRow("previous from min") << min << "过程上一页" << qint64(0);
    // Going back checks the lower limit and going on checks the upper one. That is why max becomes
    // max - 1 here although no record is selected, and min becomes min + 1 in the last row.
    QTest::newRow("previous from max") << max << "过程上一页" << max - 1;
    QTest::newRow("next from max") << max << "过程下一页" << qint64(0);
    QTest::newRow("next from min") << min << "过程下一页" << min + 1;
}

void TestCalculator::stepPageSaturates()
{
    QFETCH(qint64, start);
    QFETCH(QString, key);
    Calculator c;
    c.stepPage = start;
    c.press(key);
    QTEST(*c.stepPage, "result");
}

void TestCalculator::selectedRecord()
{
    Calculator c = withRecords(3);
    const CalculationRecord second = c.history()[1];
    c.press("记录:" + second.identityText());
    QVERIFY(c.selectedRecord());
    QCOMPARE(c.selectedRecord()->id, second.id);

    // The selection is compared as text with the identity exactly as identityText() writes it.
    // Lower case or braces would name the same UUID, yet they select nothing.
    c.selectedRecordID = second.identityText().toLower();
    QVERIFY(!c.selectedRecord());
    c.selectedRecordID = "{" + second.identityText() + "}";
    QVERIFY(!c.selectedRecord());

    c.press("记录:" + second.identityText());
    c.press("删除记录:" + second.identityText());
    QVERIFY(!c.selectedRecordID);
    // An identity whose record has gone may still be stored. It must be treated as no selection.
    c.selectedRecordID = second.identityText();
    QVERIFY(!c.selectedRecord());
}

void TestCalculator::clearAndUndo()
{
    Calculator c = withRecords(4);
    const QList<CalculationRecord> all = c.history();
    c.historyPage = 1;
    c.selectedRecordID = all[0].identityText();
    c.press("清空记录");
    // After clearing, the list is present and empty, unlike the absent list of a new calculator.
    QVERIFY(c.records && c.records->isEmpty());
    QCOMPARE(*c.clearedRecords, all);
    QCOMPARE(*c.historyPage, 0);
    QVERIFY(!c.selectedRecordID);

    // Clearing an empty history keeps the undo buffer.
    c.press("清空记录");
    QCOMPARE(*c.clearedRecords, all);
    c.press("撤销清空");
    QCOMPARE(c.history(), all);
    QVERIFY(!c.clearedRecords);
}

void TestCalculator::deleteRecords()
{
    Calculator c = withRecords(4);
    const QList<CalculationRecord> all = c.history();
    // The key names the records in reverse order. The undo buffer must still hold them in history
    // order, so index 0 comes before index 2.
    c.press("删除记录:" + all[2].identityText() + "," + all[0].identityText());
    QCOMPARE(c.clearedRecords->size(), 2);
    QCOMPARE(c.clearedRecords->at(0).id, all[0].id);
    QCOMPARE(c.clearedRecords->at(1).id, all[2].id);
    QCOMPARE(c.history(), (QList<CalculationRecord> { all[1], all[3] }));

    // A key with no usable identity, or with that of a record already deleted, must change nothing
    // at all. Comparing whole calculators also proves that the undo buffer from the first deletion
    // was not overwritten.
    const Calculator before = c;
    c.press("删除记录:,,,");
    QCOMPARE(c, before);
    c.press("删除记录:" + all[0].identityText());
    QCOMPARE(c, before);
}

void TestCalculator::undoMergesByIdAndDate()
{
    Calculator c;
    const CalculationRecord a = record("a", 30), b = record("b", 20), d = record("d", 20),
                            e = record("e", 10);
    c.records = QList<CalculationRecord> { a, e };
    // The record a is in both lists and must come back once. The buffer is out of date order, and
    // b and d share the date 20, so the result a, b, d, e shows both the sorting, newest first,
    // and that equal dates keep the order they had.
    c.clearedRecords = QList<CalculationRecord> { b, a, d };
    c.historyPage = 2;
    c.press("撤销清空");
    QStringList order;
    for (const CalculationRecord &r : c.history())
        order << r.result;
    QCOMPARE(order, (QStringList { "a", "b", "d", "e" }));
    QVERIFY(!c.clearedRecords);
    QCOMPARE(*c.historyPage, 0);
}

void TestCalculator::flipAndAllClear()
{
    Calculator c = withRecords(5);
    c.press("下一页");
    c.press("翻转");
    // Turning to the history starts at its first page, whatever page was reached before. Turning
    // back drops the selection.
    QVERIFY(c.isHistory());
    QCOMPARE(*c.historyPage, 0);
    c.press("记录:" + c.history()[0].identityText());
    c.press("翻转");
    QVERIFY(!c.isHistory());
    QVERIFY(!c.selectedRecordID);

    c.press("翻转");
    c.press("清空记录");
    c = pressed({ "7", "+" }, c);
    c.press("AC");
    QCOMPARE(c.history().size(), 0);
    QCOMPARE(c.clearedRecords->size(), 5);
    // AC returns to a new calculator except for the records and the undo buffer. Building the
    // expected state that way also covers the history view, which was still open when AC was
    // pressed.
    Calculator expected;
    expected.records = c.records;
    expected.clearedRecords = c.clearedRecords;
    QCOMPARE(c, expected);
}

void TestCalculator::everyKeyLeavesLastKeyAbsent()
{
    // The list includes keys that find nothing to do, record keys with an identity that does not
    // exist, and a text that is no key, since lastKey must be emptied on those paths too.
    const QStringList keys { "0", "5", ".", "AC", "⌫", "±", "%", "+", "−", "×", "÷", "=", "翻转",
        "上一页", "下一页", "记录:X", "返回记录", "过程上一页", "过程下一页", "清空记录",
        "撤销清空", "删除记录:X", "复制", "whatever" };
    for (const QString &key : keys) {
        Calculator c = withRecords(1);
        c.lastKey = QStringLiteral("7");
        c.press(key);
        QVERIFY2(!c.lastKey, qPrintable(key));
    }
}

void TestCalculator::sharedTextsStayApart_data()
{
    QTest::addColumn<int>("changed");
    QTest::newRow("formula") << 0;
    QTest::newRow("first step") << 1;
    QTest::newRow("last step") << 2;
    QTest::newRow("result") << 3;
}

void TestCalculator::sharedTextsStayApart()
{
    // Texts moved into one block read, change and outlive their record as texts of their own.
    QFETCH(int, changed);
    // The empty step in the middle checks that a text of length zero can pass through shareTexts()
    // too.
    CalculationRecord record(QUuid::createUuid(), QStringLiteral("12 + 3 × 2"),
        { QStringLiteral("12 + 3 = 15"), QString(), QStringLiteral("15 × 2 = 30") },
        QStringLiteral("30"), 0);
    const CalculationRecord before = record;
    record.shareTexts();
    QCOMPARE(record, before);
    // The pointers lead to the live strings of the record, so a change through them changes the
    // record. The empty step is left out because the test replaces a first character.
    const auto texts = [](CalculationRecord &r) {
        return QList<QString *> { &r.formula, &r.steps[0], &r.steps[2], &r.result };
    };
    // Without a length, fromUtf16() reads up to a terminating zero. A text in the shared block
    // that lacked its own would run on into its neighbour.
    for (QString *text : texts(record))
        QCOMPARE(QString::fromUtf16(reinterpret_cast<const char16_t *>(text->utf16())), *text);

    QString &text = *texts(record)[changed];
    // This is worked out before the text changes. For the formula it gives "x2 + 3 × 2 = 你好".
    const QString expected = QStringLiteral("x") + text.mid(1) + QStringLiteral(" = 你好");
    text.append(QStringLiteral(" = 你好"));
    text[0] = QLatin1Char('x');
    CalculationRecord plain = before;
    for (int i = 0; i < 4; ++i)
        QCOMPARE(*texts(record)[i], i == changed ? expected : *texts(plain)[i]);

    // The last holder of the block may change it in place without reaching the texts gone.
    QString kept = *texts(record)[changed == 3 ? 0 : 3];
    const QString keptWas = kept;
    record = CalculationRecord();
    kept.append(QString(200, QLatin1Char('7')));
    QCOMPARE(kept, keptWas + QString(200, QLatin1Char('7')));
    QCOMPARE(QString::fromUtf16(reinterpret_cast<const char16_t *>(kept.utf16())), kept);
}

QTEST_GUILESS_MAIN(TestCalculator)
#include "tst_calculator.moc"
