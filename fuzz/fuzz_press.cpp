// SPDX-License-Identifier: GPL-3.0-or-later
// Presses random key texts (one per input line, mixed with real keys) and checks what every
// state must keep: a savable document, finite stored numbers, and a history that only grows
// through "=".
#include "CalculatorDocument.h"
#include "FormulaTokens.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

const QStringList realKeys { "0", "1", "2", "3", "4", "5", "6", "7", "8", "9", ".", "AC", "⌫", "±",
    "%", "+", "−", "×", "÷", "=", "翻转", "上一页", "下一页", "返回记录", "过程上一页",
    "过程下一页", "清空记录", "撤销清空", "复制" };

void checkAt(bool condition, int line)
{
    if (!condition) {
        std::fprintf(stderr, "fuzz_press: check at line %d failed\n", line);
        std::abort();
    }
}
#define check(condition) checkAt(condition, __LINE__)

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString input = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    Calculator c;
    for (const QString &line : input.split(u'\n')) {
        QString key = line;
        // A leading byte below 0x20 picks a real key, so that arithmetic is reached often.
        if (!line.isEmpty() && line.front().unicode() < realKeys.size())
            key = realKeys[line.front().unicode()];
        else if (line.startsWith(u'#') && !c.history().isEmpty())
            key = (line.size() > 1 ? QStringLiteral("删除记录:") : QStringLiteral("记录:"))
                + c.history().front().identityText();
        const qsizetype before
            = c.history().size() + c.clearedRecords.value_or(QList<CalculationRecord>()).size();
        const bool parsable = Calculator::parse(c.display).has_value();
        c.press(key);
        check(!c.lastKey);
        check(!c.stored || std::isfinite(*c.stored));
        if (key == u"AC" || (key == u"=" && parsable))
            check(!c.stored && !c.operation && !c.expression && !c.steps);
        const qsizetype after
            = c.history().size() + c.clearedRecords.value_or(QList<CalculationRecord>()).size();
        check(after <= before + (key == u"=" ? 1 : 0));
        check(c.page() >= 0);
        formulaTokens(c.caption);
        const std::optional<QByteArray> json = CalculatorDocument::encode(c);
        check(json.has_value());
        const std::optional<Calculator> back = CalculatorDocument::decode(*json);
        check(back && *back == c);
    }
    return 0;
}
