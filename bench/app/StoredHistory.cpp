// SPDX-License-Identifier: GPL-3.0-or-later
#include "StoredHistory.h"

#include "CalculatorDocument.h"
#include "DocumentNote.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

#include <cstdlib>

namespace {

// Builds a history of made-up calculations, encodes it with the app's own document code and writes
// it to a file under dataHome, followed by the note about that file. The two public functions
// differ only in the folder and file name they pass. Failure to open or write the file aborts.
void store(const QString &dataHome, const QString &runtimeDir, int count, double spacing,
    const QString &domain, const QString &name)
{
    Calculator calculator;
    QList<CalculationRecord> records;
    const double now = CalculationRecord::referenceSeconds(QDateTime::currentDateTimeUtc());
    for (int i = 0; i < count; ++i) {
        CalculationRecord record;
        record.formula = QStringLiteral("%1 + 2 × 3").arg(i);
        // The steps run from left to right: for i = 4 they are "4 + 2 = 6" and "6 × 3 = 18", so
        // the result is 18.
        record.steps = { QStringLiteral("%1 + 2 = %2").arg(i).arg(i + 2),
            QStringLiteral("%1 × 3 = %2").arg(i + 2).arg((i + 2) * 3) };
        record.result = QString::number((i + 2) * 3);
        // Record 0 is the newest; with a spacing of 60, record 3 lies 180 seconds back.
        record.date = now - i * spacing;
        records.append(record);
    }
    calculator.records = records;
    const QString folder = dataHome + QLatin1Char('/') + domain;
    QDir().mkpath(folder);
    const QString path = folder + QLatin1Char('/') + name;
    const CalculatorDocument::Document document = *CalculatorDocument::encodeDocument(calculator);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(document.joined()) < 0)
        std::abort();
    // Closed before the note is made, so that the buffered bytes have reached the file the note
    // describes.
    file.close();
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    // The variable is pointed at runtimeDir only while the note is written, then set back for the
    // benchmark's own process.
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtimeDir));
    DocumentNote::written(path, document);
    qputenv("XDG_RUNTIME_DIR", runtime);
}

} // namespace

void storeHistory(const QString &dataHome, const QString &runtimeDir, int count, double spacing)
{
    store(dataHome, runtimeDir, count, spacing, QStringLiteral("beadgrid"),
        QStringLiteral("nativeCalculator.json"));
}

void storeWidgetHistory(
    const QString &dataHome, const QString &runtimeDir, int count, double spacing)
{
    store(dataHome, runtimeDir, count, spacing, QStringLiteral("beadgrid-widget"),
        QStringLiteral("calculator.json"));
}
