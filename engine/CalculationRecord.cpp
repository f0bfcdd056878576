#include "CalculationRecord.h"

#include <QDateTime>

#include <algorithm>

namespace {
// 1 January 2001 00:00:00 UTC, the reference date of stored record dates.
constexpr qint64 referenceEpochMs = 978307200000LL;
} // namespace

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
