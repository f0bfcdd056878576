// SPDX-License-Identifier: GPL-3.0-or-later
#include "CalculatorAudio.h"

#include <QHash>

#include <unicode/fmtable.h>
#include <unicode/rbnf.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <memory>

namespace {

// Turns a display text into the names of the clips that speak it. The mantissa is spelled out in
// Chinese by ICU when it is plain decimal text and otherwise kept as it is; each character is then
// looked up in this table. An exponent goes through the same steps by recursion. The table also
// holds '-' and '.', which are met when the text was not spelled out.
const QHash<char32_t, QString> &characterTokens()
{
    static const QHash<char32_t, QString> table = {
        { U'零', QStringLiteral("d0") },
        { U'〇', QStringLiteral("d0") },
        { U'一', QStringLiteral("d1") },
        { U'二', QStringLiteral("d2") },
        { U'两', QStringLiteral("d2") },
        { U'三', QStringLiteral("d3") },
        { U'四', QStringLiteral("d4") },
        { U'五', QStringLiteral("d5") },
        { U'六', QStringLiteral("d6") },
        { U'七', QStringLiteral("d7") },
        { U'八', QStringLiteral("d8") },
        { U'九', QStringLiteral("d9") },
        { U'十', QStringLiteral("ten") },
        { U'百', QStringLiteral("hundred") },
        { U'千', QStringLiteral("thousand") },
        { U'万', QStringLiteral("wan") },
        { U'亿', QStringLiteral("yi") },
        { U'点', QStringLiteral("dot") },
        { U'负', QStringLiteral("negative") },
        { U'-', QStringLiteral("negative") },
        { U'.', QStringLiteral("dot") },
    };
    return table;
}

/// Plain decimal text: an optional sign, digits with at most one point, at least one digit.
/// Anything else ("inf", "nan", "1,000") is left to the character walk.
bool isPlainDecimal(const QString &text)
{
    // "-5", "5." and ".5" pass; "", "-" and "1.2.3" do not.
    qsizetype i = 0;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-'))
        ++i;
    bool digits = false;
    bool point = false;
    for (; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c >= u'0' && c <= u'9') {
            digits = true;
        } else if (c == u'.' && !point) {
            point = true;
        } else {
            return false;
        }
    }
    return digits;
}

/// The zh_CN spell-out of plain decimal text; nothing when ICU cannot spell it.
std::optional<QString> spellOut(const QString &decimal)
{
    UErrorCode status = U_ZERO_ERROR;
    // The formatter is costly to build; the main thread is the only caller.
    static const std::unique_ptr<icu::RuleBasedNumberFormat> formatter = [] {
        UErrorCode s = U_ZERO_ERROR;
        auto f = std::make_unique<icu::RuleBasedNumberFormat>(
            icu::URBNF_SPELLOUT, icu::Locale("zh_CN"), s);
        return U_SUCCESS(s) ? std::move(f) : nullptr;
    }();
    if (!formatter)
        return std::nullopt;
    // Decimal text keeps 0.333333333333 exact; a double would add binary noise.
    const QByteArray ascii = decimal.toLatin1();
    icu::Formattable number(icu::StringPiece(ascii.constData(), int(ascii.size())), status);
    if (U_FAILURE(status))
        return std::nullopt;
    icu::UnicodeString spelled;
    icu::FieldPosition position;
    formatter->format(number, spelled, position, status);
    if (U_FAILURE(status) || spelled.isEmpty())
        return std::nullopt;
    // Both strings are UTF-16, so the buffer is copied unit for unit; the copy is needed because
    // spelled ends with this call.
    return QString(reinterpret_cast<const QChar *>(spelled.getBuffer()), spelled.length());
}

bool isNumeric(char32_t c)
{
    // True for more than 0 to 9: characters such as 十 have a numeric type too, which is why the
    // caller asks the table first.
    return u_getIntPropertyValue(UChar32(c), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

} // namespace

QStringList CalculatorAudio::numberTokens(const QString &text)
{
    if (text == QStringLiteral("错误"))
        return { QStringLiteral("error") };

    // Lower-casing lets "1E5" and "1e5" split alike. Empty text leaves no pieces and is read as
    // zero.
    const QStringList pieces = text.toLower().split(u'e', Qt::SkipEmptyParts);
    const QString mantissa = pieces.isEmpty() ? QStringLiteral("0") : pieces.first();

    // Without a spell-out the characters are read singly: "1,000" gives d1, d0, d0, d0, the comma
    // being dropped, and "inf" gives no tokens at all.
    QString spelled = mantissa;
    if (isPlainDecimal(mantissa)) {
        if (const auto words = spellOut(mantissa))
            spelled = *words;
    }

    QStringList tokens;
    const auto &table = characterTokens();
    // Walks whole code points, so a character outside the basic plane is looked up once and not as
    // two surrogates.
    for (const char32_t c : spelled.toUcs4()) {
        if (const auto found = table.constFind(c); found != table.constEnd())
            tokens << *found;
        else if (isNumeric(c))
            tokens << QStringLiteral("d") + QString::fromUcs4(&c, 1);
    }

    // "1e-5" gives d1, exponent, negative, d5, power. The second piece contains no further "e", so
    // the recursion goes one level deep. With three or more pieces only the mantissa is spoken.
    if (pieces.size() == 2) {
        tokens << QStringLiteral("exponent");
        tokens << numberTokens(pieces.at(1));
        tokens << QStringLiteral("power");
    }
    return tokens;
}
