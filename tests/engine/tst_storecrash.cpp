// SPDX-License-Identifier: GPL-3.0-or-later
#include "CalculatorStore.h"
#include "Defaults.h"
#include "TestEnvironment.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QTest>

#include <csignal>

// Run with "--writer", this program saves two alternating large documents for ever; the
// test kills such a writer with SIGKILL at random moments and reads what it left.

namespace {

Calculator document(int generation)
{
    Calculator calculator;
    QList<CalculationRecord> records;
    for (int i = 0; i < 3000; ++i) {
        CalculationRecord record;
        record.formula = QStringLiteral("(%1 + 1) × 2").arg(i);
        record.steps = { QStringLiteral("%1 + 1 = %2").arg(i).arg(i + 1) };
        record.result = QString::number(generation);
        record.date = 1000.5 + i;
        records.append(record);
    }
    calculator.records = records;
    calculator.display = QString::number(generation);
    return calculator;
}

int runWriter()
{
    platform::Defaults defaults(CalculatorStore::widgetDomain);
    const CalculatorStore store(defaults, CalculatorStore::widgetKey);
    const Calculator documents[] = { document(1), document(2) };
    if (!store.save(documents[0]))
        return 1;
    std::fputs("ready\n", stdout);
    std::fflush(stdout);
    for (unsigned n = 1;; ++n)
        store.save(documents[n % 2]);
}

} // namespace

class StoreCrashTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void killedWriterLeavesReadableDocument();
};

void StoreCrashTest::killedWriterLeavesReadableDocument()
{
    TestEnvironment env;
    const CalculatorStore store = CalculatorStore::widget();
    QRandomGenerator random(20260101);
    QElapsedTimer budget;
    budget.start();
    int kills = 0;
    QSet<QString> seen;
    // Bounded in count and in time, so a slow machine still finishes quickly.
    for (; kills < 40 && budget.elapsed() < 15000; ++kills) {
        QProcess writer;
        writer.start(QCoreApplication::applicationFilePath(), { QStringLiteral("--writer") });
        QVERIFY(writer.waitForStarted());
        QVERIFY(writer.waitForReadyRead(10000));
        QTest::qSleep(int(random.bounded(1, 80)));
        ::kill(pid_t(writer.processId()), SIGKILL);
        QVERIFY(writer.waitForFinished(5000));

        const Calculator read = store.load();
        QVERIFY2(read.display == "1" || read.display == "2",
            qPrintable(QStringLiteral("kill %1 left display %2").arg(kills).arg(read.display)));
        QCOMPARE(read.history().size(), 3000);
        QVERIFY(!QFileInfo::exists(store.path() + ".damaged"));
        seen.insert(read.display);
    }
    QVERIFY(kills >= 5);
    // The writer does nothing but save, so seeing both documents shows that it was killed
    // while cycling through saves, not before its first one.
    QVERIFY(seen.contains(QStringLiteral("1")) && seen.contains(QStringLiteral("2")));
}

int main(int argc, char **argv)
{
    if (argc > 1 && qstrcmp(argv[1], "--writer") == 0) {
        QCoreApplication app(argc, argv);
        return runWriter();
    }
    QCoreApplication app(argc, argv);
    StoreCrashTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_storecrash.moc"
