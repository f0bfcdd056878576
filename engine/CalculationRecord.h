// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Clock.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

/// One finished calculation of the history.
struct CalculationRecord
{
    QUuid id = QUuid::createUuid();
    QString formula;
    QStringList steps;
    QString result;
    /// Seconds, with fraction, since 1 January 2001 00:00:00 UTC; kept as stored so that a
    /// document reads and writes back unchanged.
    double date = referenceSeconds(platform::Clock::system().now());

    /// A new record: a fresh identity, made now.
    CalculationRecord() = default;
    /// A record as stored; makes no identity or time of its own, which on a long history
    /// costs more than reading it.
    CalculationRecord(
        const QUuid &id, QString formula, QStringList steps, QString result, double date)
        : id(id)
        , formula(std::move(formula))
        , steps(std::move(steps))
        , result(std::move(result))
        , date(date)
    { }

    /// Moves the record's texts into one block of memory that they share: on a long history
    /// a block per text costs more than the texts. They read and change as before.
    void shareTexts();

    /// The canonical upper-case 36-character form of id that names the record in keys.
    QString identityText() const;
    QDateTime dateTime() const;

    static double referenceSeconds(const QDateTime &time);
    static QDateTime fromReferenceSeconds(double seconds);
    /// The instant fromReferenceSeconds() shows, in milliseconds since 1970 UTC.
    static qint64 msecsSinceEpoch(double seconds);
    static QString identityText(const QUuid &id);

    friend bool operator==(const CalculationRecord &, const CalculationRecord &) = default;
};
