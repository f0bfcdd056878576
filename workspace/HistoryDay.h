// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "CalculationRecord.h"

#include <QDateTime>
#include <QList>
#include <QLocale>
#include <QString>
#include <QTimeZone>

/// Which day the history sidebar lists; the values are the sidebar's period numbers.
enum class HistoryPeriod { Today = 0, Yesterday = 1, Custom = 2 };

/// The day filter of the history sidebar. "Now" and the time zone are arguments so that a
/// test can pin both, for example around a daylight-saving change.
struct HistoryDay
{
    HistoryPeriod period = HistoryPeriod::Today;
    /// The day chosen in the calendar; only its calendar day in the zone matters.
    QDateTime customDate;

    /// The calendar day listed. Yesterday is the calendar day before today in zone, not
    /// the day 24 hours ago, which differs on the days the clocks change.
    QDate day(const QDateTime &now, const QTimeZone &zone) const;

    /// The records of history on that day, newest first; records with equal dates keep
    /// their history order.
    QList<CalculationRecord> records(
        const QList<CalculationRecord> &history, const QDateTime &now, const QTimeZone &zone) const;

    /// "今天", "昨天", or the chosen day as abbreviated month and day.
    QString title(const QLocale &locale, const QTimeZone &zone) const;

    /// Abbreviated month and day in the locale's own order ("Oct 5", "10月5日").
    static QString shortDate(const QDate &date, const QLocale &locale);
    /// The time of day of an instant, in the locale's short time format.
    static QString timeOfDay(const QDateTime &moment, const QLocale &locale, const QTimeZone &zone);

    friend bool operator==(const HistoryDay &, const HistoryDay &) = default;
};
