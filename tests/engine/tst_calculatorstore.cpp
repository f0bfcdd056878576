// SPDX-License-Identifier: GPL-3.0-or-later
#include "CalculatorDocument.h"
#include "CalculatorStore.h"
#include "Defaults.h"
#include "TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using platform::Defaults;

namespace {

// Leaves two finished calculations and an open one. Keys are worked from left to right, so 2 + 3 ×
// 4 gives 5 × 4 = 20, and tests below search the stored text for that "20". The closing "1", "+"
// leaves an operation pending, so state besides the history must be stored too.
Calculator sample()
{
    Calculator calculator;
    for (const char *key : { "2", "+", "3", "×", "4", "=", "7", "÷", "2", "=", "1", "+" })
        calculator.press(QString::fromUtf8(key));
    return calculator;
}

// Rewrites the file in place: truncating keeps the same file, unlike a rename that puts a new one
// there. The bytes are flushed when the local QFile is destroyed, so a store may read them once
// this returns. QVERIFY returns only from this helper; the calling test records the failure but
// runs on.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// A missing file and an empty one both give an empty array, so tests that must tell them apart ask
// QFileInfo::exists instead.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// Drives the calculator store through real files: documents are saved, damaged or replaced on disk
// behind the store's back, then loaded or updated again. Each test sets up its own TestEnvironment
// before it touches a store, because the store's paths lie under that environment's data folder.
// Slots ending in _data fill the table for the slot of the same name, which Qt Test then runs once
// per row. The later tests cover what the store keeps in memory between calls, which must give way
// as soon as the file changes.
class CalculatorStoreTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void freshWhenNothingStored();
    void widgetStoreLocation();
    void roundTrip();
    void freshDocumentHasThreeMembers();
    void storedDocuments_data();
    void storedDocuments();
    void damagedBytesAreKeptBeforeTheNextWrite_data();
    void damagedBytesAreKeptBeforeTheNextWrite();
    void differentDamageIsKeptSeparately();
    void unreadableDocumentIsMovedAside();
    void loadFollowsAnotherWriter_data();
    void loadFollowsAnotherWriter();
    void updateWritesWhatThePressGives_data();
    void updateWritesWhatThePressGives();
    void updateRefusesWhatLoadRefuses_data();
    void updateRefusesWhatLoadRefuses();
    void updateChecksWhatChangedSinceItsWrite();
    void replacedDocumentIsLetGo();
};

void CalculatorStoreTest::freshWhenNothingStored()
{
    TestEnvironment env;
    QCOMPARE(CalculatorStore::read(), Calculator());
    // Reading must not create the document as a side effect.
    QVERIFY(!QFileInfo::exists(CalculatorStore::widget().path()));
}

void CalculatorStoreTest::widgetStoreLocation()
{
    TestEnvironment env;
    QCOMPARE(CalculatorStore::widget().path(), env.dataHome() + "/beadgrid-widget/calculator.json");
    Defaults app(QStringLiteral("beadgrid"));
    // The Defaults domain becomes the folder and the key becomes the file name, which keeps this
    // document apart from the widget's.
    QCOMPARE(CalculatorStore(app, QStringLiteral("nativeCalculator")).path(),
        env.dataHome() + "/beadgrid/nativeCalculator.json");
}

void CalculatorStoreTest::roundTrip()
{
    TestEnvironment env;
    Calculator calculator = sample();
    QVERIFY(calculator.history().size() == 2);
    // Dates with a fraction that a millisecond clock could not hold.
    (*calculator.records)[0].date = 788918400.123456789;
    (*calculator.records)[1].date = -1.0e-7;
    // Both ends of the 64-bit range must survive the text form. A coding that went through double
    // would turn 9223372036854775807 into 9223372036854775808.
    calculator.historyPage = std::numeric_limits<qint64>::min();
    calculator.stepPage = std::numeric_limits<qint64>::max();
    calculator.lastKey = QStringLiteral("x");
    CalculatorStore::write(calculator);
    const Calculator back = CalculatorStore::read();
    QCOMPARE(back, calculator);
    QCOMPARE(back.history().at(0).date, 788918400.123456789);

    // The app's store keeps its own document with the same coding.
    Defaults app(QStringLiteral("beadgrid"));
    CalculatorStore native(app, QStringLiteral("nativeCalculator"));
    QVERIFY(native.save(Calculator()));
    QCOMPARE(native.load(), Calculator());
    // Saving a fresh calculator through the other store must leave the widget's document as it
    // was.
    QCOMPARE(CalculatorStore::read(), calculator);
}

void CalculatorStoreTest::freshDocumentHasThreeMembers()
{
    TestEnvironment env;
    CalculatorStore::write(Calculator());
    const QJsonObject object
        = QJsonDocument::fromJson(readFile(CalculatorStore::widget().path())).object();
    // QJsonObject returns its keys sorted, so this list is alphabetical and says nothing about the
    // order in the file. Members that hold no value, such as the records or the page numbers, must
    // be left out rather than written as null.
    QCOMPARE(object.keys(), QStringList({ "caption", "display", "fresh" }));
    QCOMPARE(object.value("display").toString(), QStringLiteral("0"));
    QCOMPARE(object.value("fresh").toBool(), true);
    QCOMPARE(object.value("caption").toString(), QStringLiteral("珠格"));
}

// A refused document shows "0", the display of a fresh calculator, so the damaged column is what
// separates a refusal from a document that merely holds nothing.
void CalculatorStoreTest::storedDocuments_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("display");
    QTest::addColumn<bool>("damaged");

    QTest::newRow("minimal") << QByteArray(R"({"display":"7","fresh":false,"caption":"x"})") << "7"
                             << false;
    // Null in an optional member counts as absent, while the "text page" row shows that a value of
    // the wrong type in the same member spoils the whole document.
    QTest::newRow("null optional")
        << QByteArray(R"({"display":"7","fresh":false,"caption":"x","historyPage":null})") << "7"
        << false;
    QTest::newRow("no caption") << QByteArray(R"({"display":"7","fresh":false})") << "0" << true;
    QTest::newRow("text page") << QByteArray(
        R"({"display":"7","fresh":false,"caption":"x","historyPage":"2"})")
                               << "0" << true;
    QTest::newRow("torn") << QByteArray(R"({"display":"7","fresh":fal)") << "0" << true;
    QTest::newRow("bad record") << QByteArray(
        R"({"display":"7","fresh":false,"caption":"x","records":[{"id":"nope",)"
        R"("formula":"1","steps":[],"result":"1","date":0}]})")
                                << "0" << true;
    // No bytes means there is nothing to recover: the result is a fresh calculator and no copy is
    // put aside.
    QTest::newRow("empty file") << QByteArray() << "0" << false;
}

void CalculatorStoreTest::storedDocuments()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, display);
    QFETCH(bool, damaged);
    TestEnvironment env;
    const CalculatorStore store = CalculatorStore::widget();
    writeFile(store.path(), bytes);
    // The load has to come before the checks below, since it is the load itself that puts the
    // damaged copy aside.
    QCOMPARE(store.load().display, display);
    QCOMPARE(QFileInfo::exists(store.path() + ".damaged"), damaged);
    if (damaged)
        QCOMPARE(readFile(store.damagedPath()), bytes);
}

void CalculatorStoreTest::damagedBytesAreKeptBeforeTheNextWrite_data()
{
    QTest::addColumn<int>("newer");
    QTest::newRow("short") << 0;
    // Megabytes of good records before the bad one: the text read before it is let go as it
    // is decoded, yet the copy kept aside must hold all of it.
    QTest::newRow("long") << 30000;
}

void CalculatorStoreTest::damagedBytesAreKeptBeforeTheNextWrite()
{
    QFETCH(int, newer);
    TestEnvironment env;
    const CalculatorStore store = CalculatorStore::widget();
    Calculator calculator = sample();
    // Newer records go in front, so the sample's record with result 20 stays at the far end of the
    // list and a decoder meets it last.
    for (int i = 0; i < newer; ++i) {
        calculator.records->prepend(CalculationRecord(QUuid::createUuid(),
            QStringLiteral("%1 + 1").arg(i), { QStringLiteral("%1 + 1 = %2").arg(i).arg(i + 1) },
            QString::number(i + 1), 10.0 + i));
    }
    QVERIFY(store.save(calculator));
    QByteArray bytes = readFile(store.path());
    // One record goes bad: the whole document no longer decodes.
    bytes.replace("\"result\":\"20\"", "\"result\":20");
    writeFile(store.path(), bytes);

    Calculator loaded = store.load();
    // One bad record costs the whole document: the good ones are not returned as a partial
    // history.
    QCOMPARE(loaded, Calculator());
    loaded.press(QStringLiteral("5"));
    // This save replaces the damaged document, so from here on the copy put aside is the only
    // place that still holds the old history.
    QVERIFY(store.save(loaded));
    QCOMPARE(store.load().display, QStringLiteral("5"));
    // The history is still there for the user to recover; a second read adds no copy.
    QCOMPARE(store.damagedPath(), store.path() + ".damaged");
    QCOMPARE(readFile(store.damagedPath()), bytes);
    // The copy holds the user's calculations, so other accounts must not be able to read it.
    QVERIFY(!(QFile::permissions(store.damagedPath()) & QFileDevice::ReadOther));
}

void CalculatorStoreTest::differentDamageIsKeptSeparately()
{
    TestEnvironment env;
    const CalculatorStore store = CalculatorStore::widget();
    const QByteArray first = "{\"broken\":1";
    const QByteArray second = "[\"also broken\"]";
    // Each damage is loaded twice in a row. The repeat must be recognised by its bytes, so four
    // loads leave two copies, ".damaged" and ".damaged.2", and damagedPath() names the later one.
    // The second text is valid JSON but an array, which is refused just like the torn first one.
    for (const QByteArray &bytes : { first, first, second, second }) {
        writeFile(store.path(), bytes);
        QCOMPARE(store.load(), Calculator());
    }
    QCOMPARE(readFile(store.path() + ".damaged"), first);
    QCOMPARE(readFile(store.path() + ".damaged.2"), second);
    QCOMPARE(store.damagedPath(), store.path() + ".damaged.2");
    QVERIFY(!QFileInfo::exists(store.path() + ".damaged.3"));
}

void CalculatorStoreTest::unreadableDocumentIsMovedAside()
{
    TestEnvironment env;
    const CalculatorStore store = CalculatorStore::widget();
    // A folder in the document's place cannot be read as bytes, yet must not be lost.
    QVERIFY(QDir().mkpath(store.path()));
    QCOMPARE(store.load(), Calculator());
    QVERIFY(QFileInfo(store.path() + ".damaged").isDir());
    const Calculator calculator = sample();
    // The save needs the path to be free, so it also shows that load() moved the folder away
    // instead of copying it.
    QVERIFY(store.save(calculator));
    QCOMPARE(store.load(), calculator);
}

// The two rows differ in what the store can notice: a rename puts another file at the path, while
// a rewrite keeps the same file and changes its content.
void CalculatorStoreTest::loadFollowsAnotherWriter_data()
{
    QTest::addColumn<bool>("inPlace");
    QTest::newRow("replaced by a rename") << false;
    QTest::newRow("rewritten in place") << true;
}

void CalculatorStoreTest::loadFollowsAnotherWriter()
{
    // What this process saved or read is kept decoded; a document that another writer
    // replaced must be read again, not answered from what was kept.
    QFETCH(bool, inPlace);
    TestEnvironment env;
    const CalculatorStore store = CalculatorStore::widget();
    const Calculator mine = sample();
    QVERIFY(store.save(mine));
    QCOMPARE(store.load(), mine);

    Calculator theirs = mine;
    // The sample ends in a pending "1 +", so "9", "=" completes 1 + 9 = 10 and adds a third
    // record, and "8" starts a new entry. The history and the display then both differ from what
    // the store kept.
    for (const char *key : { "9", "=", "8" })
        theirs.press(QString::fromUtf8(key));
    const QByteArray bytes = CalculatorDocument::encode(theirs).value();
    if (inPlace)
        writeFile(store.path(), bytes);
    else
        QVERIFY(Defaults(CalculatorStore::widgetDomain).setData(CalculatorStore::widgetKey, bytes));
    QCOMPARE(store.load(), theirs);
    // The first load has to read the new file; the second may be answered from what that load
    // kept, and must give the same calculator.
    QCOMPARE(store.load(), theirs);

    // A good document kept in memory must not hide that the file has since been damaged.
    writeFile(store.path(), "{");
    QCOMPARE(store.load(), Calculator());
    QCOMPARE(readFile(store.damagedPath()), QByteArray("{"));
}

void CalculatorStoreTest::updateWritesWhatThePressGives_data()
{
    QTest::addColumn<QStringList>("keys");
    QTest::newRow("digit") << QStringList { "7" };
    QTest::newRow("several results in a row")
        << QStringList { "1", "+", "1", "=", "2", "+", "2", "=", "3", "+", "3", "=" };
    QTest::newRow("editing keys") << QStringList { "8", ".", "5", "±", "%", "⌫", "AC" };
    QTest::newRow("history keys") << QStringList { "翻转", "下一页", "清空记录", "撤销清空", "9",
        "×", "9", "=" };
}

void CalculatorStoreTest::updateWritesWhatThePressGives()
{
    // Keys that keep the records write them back as stored, without decoding them: the
    // document must still be the engine's own encoding of the pressed calculator.
    QFETCH(QStringList, keys);
    TestEnvironment env;
    const CalculatorStore store = CalculatorStore::widget();
    Calculator stored = sample();
    // Deleting the last record fills clearedRecords while records keeps the other one, so the
    // stored document has both lists to carry over.
    stored.press(QStringLiteral("删除记录:") + stored.records->last().identityText());
    QVERIFY(stored.records && stored.clearedRecords);
    // Written by another process, so that nothing is kept decoded here.
    writeFile(store.path(), CalculatorDocument::encode(stored).value());

    for (const QString &key : keys) {
        // The expected calculator is built from the file before update() touches it, using a full
        // decode and the same key. Each round starts from what the previous one wrote, so the keys
        // of a row build on each other.
        Calculator expected = CalculatorDocument::decode(readFile(store.path())).value();
        expected.press(key);
        // The flag tells update() whether it may carry the stored records over without decoding
        // them; keepsRecords() decides that for each key.
        QVERIFY(store.update(
            [&](Calculator &calculator) { calculator.press(key); }, Calculator::keepsRecords(key)));
        const QByteArray bytes = readFile(store.path());
        const Calculator written = CalculatorDocument::decode(bytes).value();
        // Here "=" is pressed twice, once for the expected calculator and once inside update(),
        // and each press gives its new record another id and date. Those two fields are copied
        // across so that the rest can be compared.
        if (key == u"=") {
            // A new record's identity and time are its own.
            QVERIFY(!expected.records->isEmpty());
            expected.records->first().id = written.records->first().id;
            expected.records->first().date = written.records->first().date;
        }
        QCOMPARE(written, expected);
        // Equal values are not enough: records carried over as text must match, byte for byte,
        // what encoding them afresh would give.
        QCOMPARE(bytes, CalculatorDocument::encode(written).value());
    }
}

void CalculatorStoreTest::updateRefusesWhatLoadRefuses_data()
{
    QTest::addColumn<QByteArray>("bytes");
    const QByteArray good = R"({"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","formula":"1 + 1",)"
                            R"("steps":["1 + 1 = 2"],"result":"2","date":10})";
    // Puts a good record first, so a check that stops after the first element would miss the
    // fault. Whatever is passed as records follows that one and therefore brings its own leading
    // comma.
    const auto withRecords
        = [&](const QByteArray &records, const QByteArray &cleared) -> QByteArray {
        return R"({"records":[)" + good + records + R"(],"clearedRecords":[)" + cleared
            + R"(],"display":"0","fresh":true,"caption":"x"})";
    };
    QTest::newRow("identity not one") << withRecords(R"(,{"id":"x","formula":"1","steps":[],)"
                                                     R"("result":"1","date":0})",
        good);
    QTest::newRow("no date") << withRecords(
        R"(,{"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","formula":"1","steps":[],"result":"1"})",
        good);
    // good.mid(1) drops the opening brace, which ",{" puts back. The replacement works on that
    // temporary copy, so the first record stays intact.
    QTest::newRow("step not a text")
        << withRecords(",{" + good.mid(1).replace(R"(["1 + 1 = 2"])", "[2]"), "");
    // The first "result" is a proper text and only the repeated one is a number, so looking at the
    // first match alone would let this through.
    QTest::newRow("result repeated as a number")
        << withRecords(",{" + good.mid(1).replace(R"("date":10)", R"("date":10,"result":2)"), "");
    // The records are good here and only the cleared list is bad, so both lists have to be
    // checked.
    QTest::newRow("bad cleared record") << withRecords("", R"({"id":null})");
    QTest::newRow("element not a record") << withRecords(",7", "");
    // The byte 0xff cannot occur in UTF-8. The replacement hits the formula and also the step,
    // which contains the same "1 + 1".
    QTest::newRow("invalid UTF-8 in a formula")
        << withRecords(",{" + good.mid(1).replace("1 + 1", "1 \xff 1"), "");
    // JSON allows characters below 0x20 in a string only as escapes, so a raw 0x01 byte makes the
    // text invalid.
    QTest::newRow("control character in a result")
        << withRecords(",{" + good.mid(1).replace(R"("2")", "\"2\x01\""), "");
    QTest::newRow("bad escape in a step")
        << withRecords(",{" + good.mid(1).replace("1 + 1 = 2", R"(1 \q 1)"), "");
    // The second record is opened and never closed, and the last 20 bytes, from the colon after
    // "fresh" to the final brace, are cut off.
    QTest::newRow("torn inside the records") << withRecords(",{", "").chopped(20);
}

void CalculatorStoreTest::updateRefusesWhatLoadRefuses()
{
    // A key that keeps the records must not carry stored records that load() would refuse
    // into a document it writes: the bytes are kept aside and a fresh calculator takes the key.
    QFETCH(QByteArray, bytes);
    // Confirms the premise of the row: if the decoder accepted these bytes, the checks below would
    // prove nothing.
    QVERIFY(!CalculatorDocument::decode(bytes));
    TestEnvironment env;
    const CalculatorStore store = CalculatorStore::widget();
    writeFile(store.path(), bytes);
    // The flag is true although the stored records are bad, so update() has to find that out
    // before it copies their text.
    QVERIFY(
        store.update([](Calculator &calculator) { calculator.press(QStringLiteral("7")); }, true));
    QCOMPARE(readFile(store.damagedPath()), bytes);
    Calculator expected;
    expected.press(QStringLiteral("7"));
    QCOMPARE(store.load(), expected);
}

void CalculatorStoreTest::updateChecksWhatChangedSinceItsWrite()
{
    // What a write notes lets the next key skip checking the records; once anyone else
    // changes the file, even in place and to the same length, the note must not vouch for it.
    TestEnvironment env;
    const CalculatorStore store = CalculatorStore::widget();
    writeFile(store.path(), CalculatorDocument::encode(sample()).value());
    const auto press = [](const char *key) {
        return [key](Calculator &calculator) { calculator.press(QString::fromUtf8(key)); };
    };
    // This update checks the records and writes the file, leaving the note that the next update
    // could rely on.
    QVERIFY(store.update(press("1"), true));
    QByteArray bytes = readFile(store.path());
    const qsizetype at = bytes.indexOf(R"("result":"20")");
    QVERIFY(at > 0);
    // Both texts are 13 bytes long: the final 0 of "20" becomes a raw 0x01 byte. The file size
    // therefore gives no hint that the record is no longer valid JSON.
    bytes.replace(at, 13, "\"result\":\"2\x01\"");
    QCOMPARE(bytes.size(), readFile(store.path()).size());
    writeFile(store.path(), bytes);

    QVERIFY(store.update(press("7"), true));
    // The copy must hold the changed bytes, and the load below must show a fresh calculator with
    // only "7" pressed.
    QCOMPARE(readFile(store.damagedPath()), bytes);
    Calculator expected;
    expected.press(QStringLiteral("7"));
    QCOMPARE(store.load(), expected);
}

// Supplies a main() with a QCoreApplication, so the tests run without a display.
QTEST_GUILESS_MAIN(CalculatorStoreTest)
void CalculatorStoreTest::replacedDocumentIsLetGo()
{
    // What is kept decoded goes as soon as the store sees that another writer replaced the
    // file, before the new one is read: a long history must never be held twice.
    TestEnvironment env;
    const CalculatorStore store = CalculatorStore::widget();
    QVERIFY(store.save(sample()));
    // This copy shares its record list with the one the store keeps, which lets isDetached() act
    // as a probe: it is false while the store still holds the list and true once this copy is the
    // sole owner.
    const Calculator shown = store.load();
    QVERIFY(shown.records && !shown.records->isEmpty());
    QVERIFY(!shown.records->isDetached()); // shared with what the store keeps

    Calculator other = sample();
    other.press(QStringLiteral("9"));
    other.press(QStringLiteral("="));
    writeFile(store.path(), CalculatorDocument::encode(other).value());
    // Asked before load(), so that the release can only come from noticing the change and not from
    // reading the new document.
    QVERIFY(!store.current());
    QVERIFY(shown.records->isDetached());
    QCOMPARE(store.load(), other);
}

#include "tst_calculatorstore.moc"
