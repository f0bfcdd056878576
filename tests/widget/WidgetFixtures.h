// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "AppIntent.h"
#include "Calculator.h"

#include <QList>
#include <QString>

#include <optional>

/// A calculator with count records, newest first: record i (0 newest) reads "i + 1 =" with
/// the result i + 1 and steps step lines.
inline Calculator calculatorWithRecords(int count, int steps = 1)
{
    Calculator calculator;
    const double now = CalculationRecord::referenceSeconds(
        QDateTime(QDate(2026, 3, 14), QTime(9, 26, 53)).toUTC());
    QList<CalculationRecord> records;
    for (int i = 0; i < count; ++i) {
        CalculationRecord record;
        record.formula = QStringLiteral("%1 + 1").arg(i);
        for (int s = 0; s < steps; ++s)
            record.steps << QStringLiteral("%1 + 1 = %2").arg(s).arg(s + 1);
        record.result = QString::number(i + 1);
        record.date = now - 60.0 * i;
        records << record;
    }
    if (count > 0)
        calculator.records = records;
    calculator.showingHistory = true;
    return calculator;
}

/// Keeps every intent a drawn widget hands over, in order.
class RecordingPerformer final : public IntentPerformer
{
public:
    void perform(const AppIntent &intent) override { intents << intent; }
    QList<AppIntent> intents;
};
