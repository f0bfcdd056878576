// SPDX-License-Identifier: GPL-3.0-or-later
#include "AppIntent.h"
#include "CalculatorStore.h"
#include "FakePasteboard.h"
#include "TestEnvironment.h"

#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <QThread>

#include <memory>

namespace {

// A stored calculator showing "42" with two records, the newer one with result "20".
Calculator seeded()
{
    // "1 + 1 =" leaves the older record with result 2. "2 + 3 × 4 =" is worked out from left to
    // right as (2 + 3) × 4 and leaves the newer one with 20. The last two keys type 42 without
    // completing a calculation, so display and records differ.
    Calculator calculator;
    for (const char *key : { "1", "+", "1", "=", "2", "+", "3", "×", "4", "=", "4", "2" })
        calculator.press(QString::fromUtf8(key));
    return calculator;
}

// The copy rows name the records of this one calculator.
const Calculator &seededOnce()
{
    // Built at the first call, while copyKeys_data fills its table, and kept for all rows. The
    // identities in the table therefore still match the records that copyKeys stores.
    static const Calculator calculator = seeded();
    return calculator;
}

// Gives empty bytes when the file cannot be opened, so a caller that compares contents has to
// write the store first.
QByteArray storedBytes()
{
    QFile file(CalculatorStore::widget().path());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// Runs the intents against a real store file and a fake clipboard. The fixture is rebuilt around
// each test and each data row, so a test may count on an absent store file and an empty list of
// clipboard writes.
class IntentsTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void metadata();
    void calculatePressesAndSaves();
    void calculateDefaultsToAllClear();
    void calculateClearsLastKey();
    void copyKeys_data();
    void copyKeys();
    void copyResult_data();
    void copyResult();
    void unreachableClipboardIsReported();
    void performDispatchesTheVariant();
    void copyFromAWorkerThreadUsesTheMainThread();

private:
    std::unique_ptr<TestEnvironment> m_env;
    FakePasteboard m_pasteboard;
};

void IntentsTest::init()
{
    m_env = std::make_unique<TestEnvironment>();
    // Assigning a new fake clears its writes and makes it reachable again, while its address,
    // which is handed over below, stays the same.
    m_pasteboard = FakePasteboard();
    platform::Pasteboard::setGeneral(&m_pasteboard);
}

void IntentsTest::cleanup()
{
    // A failed check leaves its test early, and cleanup still runs. This also drops a pointer to a
    // clipboard that was local to such a test.
    platform::Pasteboard::setGeneral(nullptr);
    m_env.reset();
}

void IntentsTest::metadata()
{
    QCOMPARE(CalculateIntent::title, QStringLiteral("计算"));
    QCOMPARE(CalculateIntent::keyTitle, QStringLiteral("按键"));
    QCOMPARE(CopyResultIntent::title, QStringLiteral("复制计算结果"));
    QCOMPARE(CopyResultIntent::resultTitle, QStringLiteral("结果"));
    QVERIFY(!CalculateIntent::openAppWhenRun && !CopyResultIntent::openAppWhenRun);
    QCOMPARE(CalculateIntent().key, QStringLiteral("AC"));
    QCOMPARE(CopyResultIntent().result, QString());
}

void IntentsTest::calculatePressesAndSaves()
{
    QCOMPARE(CalculateIntent(QStringLiteral("7")).perform(), IntentOutcome::Done);
    Calculator stored = CalculatorStore::read();
    QCOMPARE(stored.display, QStringLiteral("7"));
    QCOMPARE(stored.fresh, false);

    // Each intent starts from what the previous one stored.
    for (const char *key : { "+", "3", "×", "4", "=" })
        QCOMPARE(CalculateIntent(QString::fromUtf8(key)).perform(), IntentOutcome::Done);
    stored = CalculatorStore::read();
    // (7 + 3) × 4 = 40: each key was a separate intent, so the pending operation must have
    // survived four trips through the store.
    QCOMPARE(stored.display, QStringLiteral("40"));
    QCOMPARE(stored.history().at(0).formula, QStringLiteral("(7 + 3) × 4"));
    QVERIFY(m_pasteboard.writes.isEmpty());
}

void IntentsTest::calculateDefaultsToAllClear()
{
    // The display goes from "42" to "0", while both records must come through the clear unchanged.
    const Calculator before = seeded();
    CalculatorStore::write(before);
    QCOMPARE(CalculateIntent().perform(), IntentOutcome::Done);
    const Calculator after = CalculatorStore::read();
    QCOMPARE(after.display, QStringLiteral("0"));
    QCOMPARE(after.records, before.records);
}

void IntentsTest::calculateClearsLastKey()
{
    Calculator before;
    // Set by hand so that the stored state has something to clear. The flip key then has to remove
    // it and turn to the history.
    before.lastKey = QStringLiteral("7");
    CalculatorStore::write(before);
    CalculateIntent(QStringLiteral("翻转")).perform();
    const Calculator after = CalculatorStore::read();
    QCOMPARE(after.lastKey, std::nullopt);
    QCOMPARE(after.showingHistory, true);
}

void IntentsTest::copyKeys_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QStringList>("copied");

    const Calculator &calculator = seededOnce();
    const QString newest = calculator.history().at(0).identityText();
    const QString older = calculator.history().at(1).identityText();
    QTest::newRow("display") << QStringLiteral("复制") << QStringList { "42" };
    QTest::newRow("newest record") << "复制记录:" + newest << QStringList { "20" };
    QTest::newRow("older record") << "复制记录:" + older << QStringList { "2" };
    // The identity is matched with regard to case, so the lowered text names no record and nothing
    // is copied.
    QTest::newRow("lower-case identity") << "复制记录:" + newest.toLower() << QStringList();
    QTest::newRow("unknown record") << QStringLiteral("复制记录:0000") << QStringList();
    QTest::newRow("bare prefix") << QStringLiteral("复制记录:") << QStringList();
}

void IntentsTest::copyKeys()
{
    QFETCH(QString, key);
    QFETCH(QStringList, copied);
    CalculatorStore::write(seededOnce());
    const QByteArray before = storedBytes();
    // The bytes alone would not show a save of identical content, so the time of the last change
    // is compared as well.
    const QDateTime modified = QFileInfo(CalculatorStore::widget().path()).lastModified();
    m_pasteboard.setString(QStringLiteral("previous"));
    // Placing "previous" may itself count as a write, so the list is emptied before the intent
    // runs.
    m_pasteboard.writes.clear();

    QCOMPARE(CalculateIntent(key).perform(), IntentOutcome::Done);
    QCOMPARE(m_pasteboard.writes, copied);
    QCOMPARE(m_pasteboard.string(), copied.isEmpty() ? QStringLiteral("previous") : copied.last());
    // A copy neither changes nor rewrites the store.
    QCOMPARE(storedBytes(), before);
    QCOMPARE(QFileInfo(CalculatorStore::widget().path()).lastModified(), modified);
}

void IntentsTest::copyResult_data()
{
    QTest::addColumn<QString>("result");
    QTest::addColumn<QString>("expected");
    QTest::newRow("empty keeps the clipboard") << QString() << QStringLiteral("previous");
    QTest::newRow("number") << QStringLiteral("0.5") << QStringLiteral("0.5");
    QTest::newRow("error text") << QStringLiteral("错误") << QStringLiteral("错误");
    QTest::newRow("whitespace is text") << QStringLiteral(" ") << QStringLiteral(" ");
}

void IntentsTest::copyResult()
{
    QFETCH(QString, result);
    QFETCH(QString, expected);
    m_pasteboard.setString(QStringLiteral("previous"));
    QCOMPARE(CopyResultIntent(result).perform(), IntentOutcome::Done);
    QCOMPARE(m_pasteboard.string(), expected);
    // init gave this test an empty environment, so a file here could only come from the intent,
    // which must not touch the store.
    QVERIFY(!QFileInfo::exists(CalculatorStore::widget().path()));
}

void IntentsTest::unreachableClipboardIsReported()
{
    CalculatorStore::write(seeded());
    m_pasteboard.reachable = false;
    QCOMPARE(CopyResultIntent(QStringLiteral("1")).perform(), IntentOutcome::NotCopied);
    QCOMPARE(CalculateIntent(QStringLiteral("复制")).perform(), IntentOutcome::NotCopied);
    // Nothing to copy is no failure.
    QCOMPARE(CopyResultIntent().perform(), IntentOutcome::Done);
    // No record has this identity, so the clipboard is not needed and its being unreachable does
    // not matter.
    QCOMPARE(CalculateIntent(QStringLiteral("复制记录:none")).perform(), IntentOutcome::Done);
}

void IntentsTest::performDispatchesTheVariant()
{
    QCOMPARE(perform(AppIntent(CalculateIntent(QStringLiteral("9")))), IntentOutcome::Done);
    QCOMPARE(perform(AppIntent(CopyResultIntent(QStringLiteral("x")))), IntentOutcome::Done);
    QCOMPARE(CalculatorStore::read().display, QStringLiteral("9"));
    // The digit intent wrote nothing to the clipboard, and the copy intent left the stored "9"
    // alone.
    QCOMPARE(m_pasteboard.writes, QStringList { "x" });
}

void IntentsTest::copyFromAWorkerThreadUsesTheMainThread()
{
    // The fake records the thread it was called on.
    struct ThreadCheckingPasteboard : platform::Pasteboard
    {
        QThread *calledOn = nullptr;
        bool setString(const QString &) override
        {
            calledOn = QThread::currentThread();
            return true;
        }
        QString string() const override { return QString(); }
    } pasteboard;
    platform::Pasteboard::setGeneral(&pasteboard);
    IntentOutcome outcome = IntentOutcome::NotCopied;
    std::unique_ptr<QThread> worker(
        QThread::create([&] { outcome = CopyResultIntent(QStringLiteral("1")).perform(); }));
    worker->start();
    // Waits while processing events. The copy is carried out on this thread, so a plain wait on
    // the worker would block the very call the worker is waiting for.
    QTRY_VERIFY(worker->isFinished());
    // Read after the worker has finished, so the two threads do not use the variable at the same
    // time.
    QCOMPARE(outcome, IntentOutcome::Done);
    QCOMPARE(pasteboard.calledOn, QThread::currentThread());
    // The local clipboard dies at the end of this function, so the pointer to it must be replaced
    // first.
    platform::Pasteboard::setGeneral(&m_pasteboard);
}

QTEST_GUILESS_MAIN(IntentsTest)
#include "tst_intents.moc"
