#include "TypedKeys.h"

#include <QStringList>

namespace TypedKeys {

namespace {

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
    static const QStringList keys { "AC", "⌫", "±", "%", "+", "−", "×", "÷", "=", "翻转", "上一页",
        "下一页", "返回记录", "过程上一页", "过程下一页", "清空记录", "撤销清空", "复制" };
    static const QStringList prefixes { "记录:", "删除记录:", "复制记录:" };
    if (keys.contains(text) || isNumber(text))
        return true;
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
        if (text.compare(QLatin1String(spelling.typed), Qt::CaseInsensitive) == 0)
            return { QString::fromUtf16(spelling.key), true };
    }
    return { text, isKey(text) };
}

} // namespace TypedKeys
