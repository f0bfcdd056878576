// SPDX-License-Identifier: GPL-3.0-or-later
#include "HistoryDay.h"

#include "TimeOfDay.h"

#include <QtNumeric>

#include <algorithm>

QDate HistoryDay::day(const QDateTime &now, const QTimeZone &zone) const
{
    switch (period) {
    case HistoryPeriod::Today:
        return now.toTimeZone(zone).date();
    case HistoryPeriod::Yesterday:
        return now.toTimeZone(zone).date().addDays(-1);
    case HistoryPeriod::Custom:
        break;
    }
    return customDate.toTimeZone(zone).date();
}

QList<CalculationRecord> HistoryDay::records(
    const QList<CalculationRecord> &history, const QDateTime &now, const QTimeZone &zone) const
{
    const QDate wanted = day(now, zone);
    QList<CalculationRecord> listed;
    if (!wanted.isValid())
        return listed;
    // The day's bounds once, then plain comparisons: a time-zone conversion per record costs
    // more than everything else together on a long history.
    const qint64 start = wanted.startOfDay(zone).toMSecsSinceEpoch();
    const qint64 end = wanted.addDays(1).startOfDay(zone).toMSecsSinceEpoch();
    // The same bounds in the records' own seconds, widened by a second on each side: a date
    // clearly outside or inside them needs no conversion, which on a long history is most
    // of the time "=" takes here. A date near a bound, or not a number, is converted.
    const double reference = double(CalculationRecord::msecsSinceEpoch(0));
    const double from = (double(start) - reference) / 1000.0;
    const double to = (double(end) - reference) / 1000.0;
    const auto on = [&](const CalculationRecord &record) {
        const double date = record.date;
        const bool plain = date >= -1e14 && date <= 1e14; // neither clamped nor not a number
        if (plain && (date < from - 1 || date >= to + 1))
            return false;
        if (plain && date >= from + 1 && date < to - 1)
            return true;
        const qint64 ms = CalculationRecord::msecsSinceEpoch(date);
        return ms >= start && ms < end;
    };
    // Where they lie first, then copied into a list of their number: a day can hold a long
    // history, whose list must not grow by copies. One pass over the history, which on a
    // long one costs more than anything else here.
    QList<qsizetype> at;
    for (qsizetype i = 0; i < history.size(); ++i) {
        if (on(history.at(i)))
            at.append(i);
    }
    listed.reserve(at.size());
    for (const qsizetype i : std::as_const(at))
        listed.append(history.at(i));
    // An edited document may hold a non-finite date, which dateTime() shows as the reference
    // date; sorting on the same value keeps the comparison a strict weak order.
    const auto key = [](const CalculationRecord &record) {
        return qIsFinite(record.date) ? std::clamp(record.date, -1e14, 1e14) : 0.0;
    };
    const auto newer = [&key](const CalculationRecord &a, const CalculationRecord &b) {
        return key(a) > key(b);
    };
    // Stored newest first, the records rarely need the sort, whose buffer is half the list.
    if (!std::is_sorted(listed.cbegin(), listed.cend(), newer))
        std::stable_sort(listed.begin(), listed.end(), newer);
    return listed;
}

QString HistoryDay::title(const QLocale &locale, const QTimeZone &zone) const
{
    switch (period) {
    case HistoryPeriod::Today:
        return QStringLiteral("今天");
    case HistoryPeriod::Yesterday:
        return QStringLiteral("昨天");
    case HistoryPeriod::Custom:
        break;
    }
    return shortDate(customDate.toTimeZone(zone).date(), locale);
}

QString HistoryDay::shortDate(const QDate &date, const QLocale &locale)
{
    // Qt has no date skeletons; the East Asian locales write month and day with their
    // own unit characters, the others as "MMM d" with the locale's month abbreviation.
    switch (locale.language()) {
    case QLocale::Chinese:
    case QLocale::Japanese:
        return locale.toString(date, QStringLiteral("M月d日"));
    case QLocale::Korean:
        return locale.toString(date, QStringLiteral("M월 d일"));
    default:
        return locale.toString(date, QStringLiteral("MMM d"));
    }
}

QString HistoryDay::timeOfDay(const QDateTime &moment, const QLocale &locale, const QTimeZone &zone)
{
    return TimeOfDay::format(moment.toTimeZone(zone).time(), locale);
}
