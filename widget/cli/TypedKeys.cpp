// SPDX-License-Identifier: GPL-3.0-or-later
#include "TypedKeys.h"

#include "CalculatorKeys.h"

#include <QStringList>

namespace TypedKeys {

namespace {

// Turns one command-line text into a calculator key and says whether it is known. fromTyped()
// first looks the text up among the ASCII spellings, whose keys count as known; otherwise it hands
// the text on unchanged and lets isKey() judge it.
struct Spelling
{
    const char *typed;
    const char16_t *key;
};

constexpr Spelling spellings[] = {
    { "*", u"×" },
    { "x", u"×" },
    { "/", u"÷" },
    { "-", u"−" },
    { "+-", u"±" },
    { "bs", u"⌫" },
    { "ac", u"AC" },
};

bool isNumber(const QString &text)
{
    // Needs no digit: "." passes, as do "12.5" and "5.", while "1.2.3" and "-5" fail.
    if (text.isEmpty() || text.count(QLatin1Char('.')) > 1)
        return false;
    for (const QChar c : text) {
        if (c != QLatin1Char('.') && (c < QLatin1Char('0') || c > QLatin1Char('9')))
            return false;
    }
    return true;
}

bool isKey(const QString &text)
{
    using namespace CalculatorKeys;
    static const QStringList keys { allClear, backspace, sign, percent, plus, minus, times, divide,
        equals, flip, previousPage, nextPage, backToRecords, previousStepPage, nextStepPage,
        clearHistory, undoClear, copy };
    static const QStringList prefixes { recordPrefix, deleteRecordsPrefix, copyRecordPrefix };
    if (keys.contains(text) || isNumber(text))
        return true;
    // Only the start counts; what follows the prefix does not affect the answer.
    for (const QString &prefix : prefixes) {
        if (text.startsWith(prefix))
            return true;
    }
    return false;
}

} // namespace

Key fromTyped(const QString &text)
{
    for (const Spelling &spelling : spellings) {
        // The whole text must match, so "-5" does not become "−5".
        if (text.compare(QLatin1String(spelling.typed), Qt::CaseInsensitive) == 0)
            return { QString::fromUtf16(spelling.key), true };
    }
    return { text, isKey(text) };
}

} // namespace TypedKeys
