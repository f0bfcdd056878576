// SPDX-License-Identifier: GPL-3.0-or-later
#include "CalculationRecord.h"

#include <QDateTime>

#include <algorithm>
#include <utility>

namespace {
// 1 January 2001 00:00:00 UTC, the reference date of stored record dates.
constexpr qint64 referenceEpochMs = 978307200000LL;
} // namespace

void CalculationRecord::shareTexts()
{
    qsizetype total = 0;
    int texts = 0;
    const auto count = [&](const QString &text) {
        if (!text.isEmpty()) {
            total += text.size() + 1;
            ++texts;
        }
    };
    count(formula);
    std::for_each(steps.cbegin(), steps.cend(), count);
    count(result);
    if (texts < 2)
        return;
    // Each text keeps the block alive, and a change to one copies it out first: the block is
    // shared. Each is followed by its terminating null, as a string of its own would be.
    const auto block = QTypedArrayData<char16_t>::allocate(total);
    QTypedArrayData<char16_t> *const header = block.first;
    if (!header)
        return;
    char16_t *at = block.second;
    bool first = true;
    const auto move = [&](QString &text) {
        const qsizetype size = text.size();
        if (size == 0)
            return;
        std::copy_n(text.constData(), size, reinterpret_cast<QChar *>(at));
        at[size] = 0;
        if (!std::exchange(first, false))
            header->ref();
        text = QString(QStringPrivate(header, at, size));
        at += size + 1;
    };
    move(formula);
    for (QString &step : steps)
        move(step);
    move(result);
}

QString CalculationRecord::identityText() const
{
    return identityText(id);
}

QDateTime CalculationRecord::dateTime() const
{
    return fromReferenceSeconds(date);
}

double CalculationRecord::referenceSeconds(const QDateTime &time)
{
    return double(time.toMSecsSinceEpoch() - referenceEpochMs) / 1000.0;
}

qint64 CalculationRecord::msecsSinceEpoch(double seconds)
{
    // An edited document may hold any number; keep it inside what QDateTime can show.
    constexpr double limit = 1e14;
    const double clamped = qIsFinite(seconds) ? std::clamp(seconds, -limit, limit) : 0.0;
    return referenceEpochMs + qRound64(clamped * 1000.0);
}

QDateTime CalculationRecord::fromReferenceSeconds(double seconds)
{
    return QDateTime::fromMSecsSinceEpoch(msecsSinceEpoch(seconds), Qt::UTC).toLocalTime();
}

QString CalculationRecord::identityText(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}
