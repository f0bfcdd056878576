/*
 * Makes up sample calculations and writes them as one encoded document, replacing any earlier
 * store file. If the file cannot be opened or written, the process aborts.
 */
#include "StoredHistory.h"

#include "CalculatorDocument.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

#include <cstdlib>

void storeHistory(const QString &dataHome, int count, double spacing)
{
    Calculator calculator;
    QList<CalculationRecord> records;
    const double now = CalculationRecord::referenceSeconds(QDateTime::currentDateTimeUtc());
    for (int i = 0; i < count; ++i) {
        CalculationRecord record;
        // Worked left to right: for i = 3 the steps are 3 + 2 = 5 and 5 × 3 = 15, so the result is
        // "15".
        record.formula = QStringLiteral("%1 + 2 × 3").arg(i);
        record.steps = { QStringLiteral("%1 + 2 = %2").arg(i).arg(i + 2),
            QStringLiteral("%1 × 3 = %2").arg(i + 2).arg((i + 2) * 3) };
        record.result = QString::number((i + 2) * 3);
        // Newest first: with a spacing of 60, record 2 lies 120 seconds before now.
        record.date = now - i * spacing;
        records.append(record);
    }
    calculator.records = records;
    const QString folder = dataHome + QStringLiteral("/beadgrid");
    QDir().mkpath(folder);
    QFile file(folder + QStringLiteral("/nativeCalculator.json"));
    if (!file.open(QIODevice::WriteOnly) || file.write(*CalculatorDocument::encode(calculator)) < 0)
        std::abort();
}
