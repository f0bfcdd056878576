// SPDX-License-Identifier: GPL-3.0-or-later
#include "Calculator.h"

#include "CalculatorKeys.h"

#include <QRegularExpression>
#include <QSet>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace {

// Holds the calculator's state machine, which turns each pressed key into a change of display,
// pending calculation or history. press() offers a key first to the history keys, then to the
// editing keys, and treats the rest as an operator or as typed text. Operators work strictly left
// to right: stored and operation hold the pending half, expression and steps its written form, and
// fresh says that the next typed key starts a new number. "=" turns the finished chain into a
// record at the front of records, while clearedRecords keeps what the last deletion removed so
// that it can be undone.
const QString errorText = QStringLiteral("错误");

// Stops at the end of the range that delta points to, since signed overflow is undefined: the
// largest value plus 1 stays the largest value.
qint64 saturatingAdd(qint64 value, qint64 delta)
{
    qint64 result;
    if (__builtin_add_overflow(value, delta, &result))
        return delta > 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
    return result;
}

// Counts characters as a reader sees them, so a letter with combining marks is one, however many
// UTF-16 units it takes.
qsizetype graphemeCount(const QString &text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

void removeLastGrapheme(QString &text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.toEnd();
    // On an empty text there is no previous boundary and the result is -1, hence the check below.
    const qsizetype start = finder.toPreviousBoundary();
    text.truncate(start < 0 ? 0 : start);
}

/// The id a text names when it is an identity text: canonical, upper-case, with hyphens.
std::optional<QUuid> identityOf(QStringView text)
{
    if (text.size() != 36)
        return std::nullopt;
    const QUuid id = QUuid::fromString(text);
    // fromString() also returns the null id for text it cannot read, so only the written-out null
    // id may pass as one.
    if (id.isNull() && text != u"00000000-0000-0000-0000-000000000000")
        return std::nullopt;
    // Writing the id back and comparing rejects other spellings, such as lower-case digits.
    if (CalculationRecord::identityText(id) != text)
        return std::nullopt;
    return id;
}

bool isOperatorKey(const QString &key)
{
    using namespace CalculatorKeys;
    return key == plus || key == minus || key == times || key == divide || key == equals;
}

} // namespace

QList<CalculationRecord> Calculator::history() const
{
    return records.value_or(QList<CalculationRecord>());
}

bool Calculator::isHistory() const
{
    return showingHistory.value_or(false);
}

qint64 Calculator::pageCount() const
{
    const qsizetype n = records ? records->size() : 0;
    // Rounds up: no records give 0 pages, and one record beyond a full page opens another.
    return (n + historyPageSize - 1) / historyPageSize;
}

qint64 Calculator::stepPageCount(qsizetype steps)
{
    return (steps + stepPageSize - 1) / stepPageSize;
}

// Brings the kept page number into range without changing it, as the list may have shrunk since:
// with 3 pages, 7 reads as 2 and -1 as 0.
qint64 Calculator::page() const
{
    if (pageCount() <= 1 || !historyPage)
        return 0;
    return std::min(std::max<qint64>(*historyPage, 0), pageCount() - 1);
}

// False marks the keys that pressHistoryKey() handles, including flip and paging, which leave the
// records alone. A new history key must be added both here and there, or it ends up typed into the
// display.
bool Calculator::keepsRecords(const QString &key)
{
    using namespace CalculatorKeys;
    return !(key.startsWith(deleteRecordsPrefix) || key == clearHistory || key == undoClear
        || key == flip || key.startsWith(recordPrefix) || key == backToRecords
        || key == previousStepPage || key == nextStepPage || key == previousPage
        || key == nextPage);
}

bool Calculator::isCopyKey(const QString &key)
{
    return key == CalculatorKeys::copy || key.startsWith(CalculatorKeys::copyRecordPrefix);
}

// Returns an empty string for a key that copies nothing and for a record that is no longer in the
// history.
QString Calculator::copyText(const QString &key) const
{
    if (key == CalculatorKeys::copy)
        return display;
    if (!key.startsWith(CalculatorKeys::copyRecordPrefix))
        return QString();
    const QStringView identity = QStringView(key).mid(CalculatorKeys::copyRecordPrefix.size());
    for (const CalculationRecord &record : history()) {
        if (record.identityText() == identity)
            return record.result;
    }
    return QString();
}

// Empty when nothing is selected, when the kept text is not an identity, or when the record has
// gone. The text is parsed once so that the search compares ids and builds no text per record.
std::optional<CalculationRecord> Calculator::selectedRecord() const
{
    if (!selectedRecordID || !records)
        return std::nullopt;
    const std::optional<QUuid> id = identityOf(*selectedRecordID);
    if (!id)
        return std::nullopt;
    for (const CalculationRecord &record : *records) {
        if (record.id == *id)
            return record;
    }
    return std::nullopt;
}

QString Calculator::format(double value)
{
    // Negative zero also compares equal to 0.0, so it shows as "0" without a sign.
    if (value == 0.0)
        return QStringLiteral("0");
    char buffer[64];
    // Twelve significant digits hide binary rounding: 0.1 + 0.2 gives "0.3". to_chars writes a
    // point as the decimal sign in every locale.
    const auto [end, ec]
        = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 12);
    if (ec != std::errc())
        return errorText;
    return QString::fromLatin1(buffer, end - buffer);
}

// Accepts "5.", ".5" and "1e+15" but not a lone point. The error text does not match either, which
// is how the operator, sign and percent keys come to ignore it.
std::optional<double> Calculator::parse(const QString &text)
{
    // Plain decimal text only: "inf", "nan" and hexadecimal floats are not numbers here.
    static const QRegularExpression decimal(
        QStringLiteral("\\A[+-]?(?:[0-9]+\\.?[0-9]*|\\.[0-9]+)(?:[eE][+-]?[0-9]+)?\\z"));
    if (!decimal.match(text).hasMatch())
        return std::nullopt;
    // strtod rounds to the nearest double and, unlike QString::toDouble, keeps an underflow
    // (zero or subnormal) as a value; only an overflow comes back infinite.
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(0));
    const QByteArray latin1 = text.toLatin1();
    const double value = strtod_l(latin1.constData(), nullptr, cLocale);
    // An overflow such as 1e999 arrives here as infinity and is refused.
    if (!std::isfinite(value))
        return std::nullopt;
    return value;
}

void Calculator::press(const QString &key)
{
    lastKey.reset();
    if (pressHistoryKey(key) || pressEditingKey(key))
        return;
    if (isOperatorKey(key))
        pressOperator(key);
    else
        type(key);
}

// Returns true for every key it owns, even when nothing changed, so that the key is not typed
// afterwards.
bool Calculator::pressHistoryKey(const QString &key)
{
    if (keepsRecords(key))
        return false;
    if (key.startsWith(CalculatorKeys::deleteRecordsPrefix)) {
        QSet<QUuid> wanted;
        for (const QString &piece :
            key.mid(CalculatorKeys::deleteRecordsPrefix.size()).split(u',', Qt::SkipEmptyParts)) {
            if (const std::optional<QUuid> id = identityOf(piece))
                wanted.insert(*id);
        }
        QList<CalculationRecord> removed;
        QList<CalculationRecord> kept;
        for (const CalculationRecord &record : history())
            (wanted.contains(record.id) ? removed : kept).append(record);
        // Leaving here keeps the earlier clearedRecords, so a deletion that matches nothing does
        // not use up the undo.
        if (removed.isEmpty())
            return true;
        clearedRecords = removed;
        records = kept;
        selectedRecordID.reset();
    } else if (key == CalculatorKeys::clearHistory) {
        // Clearing an already empty history must not replace the records still waiting to be
        // restored.
        if (!history().isEmpty()) {
            clearedRecords = history();
            records = QList<CalculationRecord>();
        }
        historyPage = 0;
        selectedRecordID.reset();
    } else if (key == CalculatorKeys::undoClear) {
        QList<CalculationRecord> merged = history();
        QSet<QUuid> present;
        for (const CalculationRecord &record : std::as_const(merged))
            present.insert(record.id);
        for (const CalculationRecord &record :
            clearedRecords.value_or(QList<CalculationRecord>())) {
            // A record that is in both lists comes back only once.
            if (!present.contains(record.id))
                merged.append(record);
        }
        // Newest first. The stable sort leaves records of equal date in merged order, current ones
        // before restored ones.
        std::stable_sort(merged.begin(), merged.end(),
            [](const CalculationRecord &a, const CalculationRecord &b) { return a.date > b.date; });
        records = merged;
        clearedRecords.reset();
        historyPage = 0;
    } else if (key == CalculatorKeys::flip) {
        showingHistory = !isHistory();
        historyPage = 0;
        selectedRecordID.reset();
    } else if (key.startsWith(CalculatorKeys::recordPrefix)) {
        // Stored unchecked; selectedRecord() decides later whether it names a record.
        selectedRecordID = key.mid(CalculatorKeys::recordPrefix.size());
        stepPage = 0;
    } else if (key == CalculatorKeys::backToRecords) {
        selectedRecordID.reset();
    } else if (key == CalculatorKeys::previousStepPage) {
        stepPage = std::max<qint64>(saturatingAdd(stepPage.value_or(0), -1), 0);
    } else if (key == CalculatorKeys::nextStepPage) {
        const qint64 next = saturatingAdd(stepPage.value_or(0), 1);
        const std::optional<CalculationRecord> record = selectedRecord();
        const qint64 last = record ? stepPageCount(record->steps.size()) - 1 : 0;
        // A missing record gives last = 0 and a record without steps gives -1, so the inner max
        // keeps the page at 0 in both cases.
        stepPage = std::min(next, std::max<qint64>(last, 0));
    } else if (key == CalculatorKeys::previousPage) {
        // Steps from page(), the clamped value, so that an out-of-range number does not swallow
        // presses.
        historyPage = std::max<qint64>(page() - 1, 0);
    } else if (key == CalculatorKeys::nextPage) {
        historyPage = std::min<qint64>(page() + 1, std::max<qint64>(pageCount() - 1, 0));
    } else {
        return false;
    }
    return true;
}

bool Calculator::pressEditingKey(const QString &key)
{
    // Everything goes back to its default except the two record lists, so the history and its undo
    // survive AC.
    if (key == CalculatorKeys::allClear) {
        *this = Calculator { .records = std::move(records),
            .clearedRecords = std::move(clearedRecords) };
    } else if (key == CalculatorKeys::copy) {
        // Copying changes nothing here; the caller puts copyText() on the clipboard.
    } else if (key == CalculatorKeys::backspace) {
        // A result, or an operand just taken by an operator, is not edited digit by digit.
        if (fresh)
            return true;
        removeLastGrapheme(display);
        // Removing the digit of "-5" leaves a bare sign, which is not a number, so the display
        // falls back to "0".
        if (display.isEmpty() || display == u"-")
            display = QStringLiteral("0");
    } else if (key == CalculatorKeys::sign || key == CalculatorKeys::percent) {
        if (const std::optional<double> value = parse(display))
            display = format(key == CalculatorKeys::sign ? -*value : *value / 100.0);
    } else {
        return false;
    }
    return true;
}

void Calculator::pressOperator(const QString &key)
{
    const std::optional<double> value = parse(display);
    if (!value)
        return;
    const bool equals = key == CalculatorKeys::equals;
    // Calculates only if a new operand was typed. Pressing + and then × with nothing between just
    // replaces the operation.
    if (stored && operation && !fresh) {
        const double a = *stored;
        const double v = *value;
        double r = v;
        if (*operation == CalculatorKeys::plus)
            r = a + v;
        else if (*operation == CalculatorKeys::minus)
            r = a - v;
        else if (*operation == CalculatorKeys::times)
            r = a * v;
        else if (*operation == CalculatorKeys::divide)
            r = a / v;
        // Division by zero gives infinity or NaN, and both show as the error text.
        const QString result = std::isfinite(r) ? format(r) : errorText;
        display = result;
        // For 12 + 3 × 4 =, the × makes formula "12 + 3" and expression "(12 + 3)" with the step
        // "12 + 3 = 15". The "=" then makes "(12 + 3) × 4" with the step "15 × 4 = 60".
        const QString formula
            = expression.value_or(format(a)) + u' ' + *operation + u' ' + format(v);
        QStringList newSteps = steps.value_or(QStringList());
        newSteps.append(format(a) + u' ' + *operation + u' ' + format(v) + u" = " + result);
        caption = formula + u" =";
        if (equals) {
            CalculationRecord record;
            record.formula = formula;
            record.steps = newSteps;
            record.result = result;
            // In place: a long history is not copied for every record.
            if (!records)
                records.emplace();
            records->prepend(std::move(record));
            // Returns to the first page, where the new record stands.
            historyPage = 0;
        } else {
            expression = u'(' + formula + u')';
            steps = newSteps;
        }
    }
    // An "=" with nothing pending reaches this point too: it clears the chain and adds no record.
    if (equals) {
        stored.reset();
        operation.reset();
        expression.reset();
        steps.reset();
    } else {
        if (!expression)
            expression = display;
        // Read back from the display, so the chain goes on with the rounded number shown: 1 ÷ 3
        // carries 0.333333333333, and × 3 then gives 0.999999999999.
        stored = parse(display);
        operation = key;
        caption = display + u' ' + key;
    }
    fresh = true;
}

void Calculator::type(const QString &key)
{
    // Digits, the point, and any other text, which is typed like a digit.
    if (fresh || display == errorText) {
        display = key == CalculatorKeys::point ? QStringLiteral("0.") : key;
        fresh = false;
        return;
    }
    if (key == CalculatorKeys::point) {
        // A second point is ignored. This branch returns before the length check, so a point is
        // accepted even on a full display.
        if (!display.contains(u'.'))
            display += key;
        return;
    }
    // A display of 13 characters still takes one more, so typing stops at 14.
    if (graphemeCount(display) > 13)
        return;
    // Replaces a lone zero, so that 0 followed by 7 reads "7" and not "07".
    if (display == u"0")
        display = key;
    else
        display += key;
}
