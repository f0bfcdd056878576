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

Calculator sample()
{
    Calculator calculator;
    for (const char *key : { "2", "+", "3", "×", "4", "=", "7", "÷", "2", "=", "1", "+" })
        calculator.press(QString::fromUtf8(key));
    return calculator;
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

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
    void damagedBytesAreKeptBeforeTheNextWrite();
    void differentDamageIsKeptSeparately();
    void unreadableDocumentIsMovedAside();
    void loadFollowsAnotherWriter_data();
    void loadFollowsAnotherWriter();
};

void CalculatorStoreTest::freshWhenNothingStored()
{
    TestEnvironment env;
    QCOMPARE(CalculatorStore::read(), Calculator());
    QVERIFY(!QFileInfo::exists(CalculatorStore::widget().path()));
}

void CalculatorStoreTest::widgetStoreLocation()
{
    TestEnvironment env;
    QCOMPARE(CalculatorStore::widget().path(), env.dataHome() + "/beadgrid-widget/calculator.json");
    Defaults app(QStringLiteral("beadgrid"));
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
    QCOMPARE(CalculatorStore::read(), calculator);
}

void CalculatorStoreTest::freshDocumentHasThreeMembers()
{
    TestEnvironment env;
    CalculatorStore::write(Calculator());
    const QJsonObject object
        = QJsonDocument::fromJson(readFile(CalculatorStore::widget().path())).object();
    QCOMPARE(object.keys(), QStringList({ "caption", "display", "fresh" }));
    QCOMPARE(object.value("display").toString(), QStringLiteral("0"));
    QCOMPARE(object.value("fresh").toBool(), true);
    QCOMPARE(object.value("caption").toString(), QStringLiteral("珠格"));
}

void CalculatorStoreTest::storedDocuments_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("display");
    QTest::addColumn<bool>("damaged");

    QTest::newRow("minimal") << QByteArray(R"({"display":"7","fresh":false,"caption":"x"})") << "7"
                             << false;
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
    QCOMPARE(store.load().display, display);
    QCOMPARE(QFileInfo::exists(store.path() + ".damaged"), damaged);
    if (damaged)
        QCOMPARE(readFile(store.damagedPath()), bytes);
}

void CalculatorStoreTest::damagedBytesAreKeptBeforeTheNextWrite()
{
    TestEnvironment env;
    const CalculatorStore store = CalculatorStore::widget();
    Calculator calculator = sample();
    QVERIFY(store.save(calculator));
    QByteArray bytes = readFile(store.path());
    // One record goes bad: the whole document no longer decodes.
    bytes.replace("\"result\":\"20\"", "\"result\":20");
    writeFile(store.path(), bytes);

    Calculator loaded = store.load();
    QCOMPARE(loaded, Calculator());
    loaded.press(QStringLiteral("5"));
    QVERIFY(store.save(loaded));
    QCOMPARE(store.load().display, QStringLiteral("5"));
    // The history is still there for the user to recover; a second read adds no copy.
    QCOMPARE(store.damagedPath(), store.path() + ".damaged");
    QCOMPARE(readFile(store.damagedPath()), bytes);
    QVERIFY(!(QFile::permissions(store.damagedPath()) & QFileDevice::ReadOther));
}

void CalculatorStoreTest::differentDamageIsKeptSeparately()
{
    TestEnvironment env;
    const CalculatorStore store = CalculatorStore::widget();
    const QByteArray first = "{\"broken\":1";
    const QByteArray second = "[\"also broken\"]";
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
    QVERIFY(store.save(calculator));
    QCOMPARE(store.load(), calculator);
}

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
    for (const char *key : { "9", "=", "8" })
        theirs.press(QString::fromUtf8(key));
    const QByteArray bytes = CalculatorDocument::encode(theirs).value();
    if (inPlace)
        writeFile(store.path(), bytes);
    else
        QVERIFY(Defaults(CalculatorStore::widgetDomain).setData(CalculatorStore::widgetKey, bytes));
    QCOMPARE(store.load(), theirs);
    QCOMPARE(store.load(), theirs);

    writeFile(store.path(), "{");
    QCOMPARE(store.load(), Calculator());
    QCOMPARE(readFile(store.damagedPath()), QByteArray("{"));
}

QTEST_GUILESS_MAIN(CalculatorStoreTest)
#include "tst_calculatorstore.moc"
