#include "Defaults.h"
#include "TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTest>

using platform::Defaults;

class DefaultsTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void locations();
    void boolsAndTexts();
    void seesAnotherWritersChange();
    void dataRoundTrip_data();
    void dataRoundTrip();
    void dataReplacesWholeFile();
    void rejectsKeysOutsideTheDomain();
    void changeSignalReachesEveryInstanceOfTheDomain();
};

void DefaultsTest::locations()
{
    TestEnvironment env;
    Defaults defaults(QStringLiteral("beadgrid-widget"));
    QCOMPARE(Defaults::configDir(), env.configHome() + "/beadgrid");
    QCOMPARE(defaults.dataPath(QStringLiteral("calculator")),
        env.dataHome() + "/beadgrid-widget/calculator.json");
    defaults.setBool(QStringLiteral("soundEnabled"), true);
    QVERIFY(QFile::exists(env.configHome() + "/beadgrid/beadgrid-widget.conf"));

    // A relative XDG value is invalid and falls back to the home folder.
    qputenv("XDG_DATA_HOME", "relative/path");
    QCOMPARE(Defaults::dataDir(QStringLiteral("x")), QDir::homePath() + "/.local/share/x");
}

void DefaultsTest::boolsAndTexts()
{
    TestEnvironment env;
    Defaults defaults(QStringLiteral("beadgrid"));
    QCOMPARE(defaults.boolValue(QStringLiteral("flag")), false);
    QCOMPARE(defaults.boolValue(QStringLiteral("flag"), true), true);
    QCOMPARE(defaults.text(QStringLiteral("skin")), std::nullopt);

    defaults.setBool(QStringLiteral("flag"), false);
    QCOMPARE(defaults.boolValue(QStringLiteral("flag"), true), false);
    defaults.setText(QStringLiteral("skin"), QStringLiteral("珠格 = 1/2; x"));
    defaults.setText(QStringLiteral("empty"), QString());
    QCOMPARE(defaults.text(QStringLiteral("skin")), QStringLiteral("珠格 = 1/2; x"));
    QCOMPARE(defaults.text(QStringLiteral("empty")), QString());

    // What was written survives into a new instance, as the next launch sees it.
    Defaults later(QStringLiteral("beadgrid"));
    QCOMPARE(later.boolValue(QStringLiteral("flag"), true), false);
    later.remove(QStringLiteral("skin"));
    QCOMPARE(defaults.text(QStringLiteral("skin")), std::nullopt);
    // Domains are separate files.
    QCOMPARE(
        Defaults(QStringLiteral("beadgrid-widget")).boolValue(QStringLiteral("flag"), true), true);
}

void DefaultsTest::seesAnotherWritersChange()
{
    TestEnvironment env;
    Defaults defaults(QStringLiteral("beadgrid"));
    defaults.setText(QStringLiteral("skin"), QStringLiteral("a"));
    QCOMPARE(defaults.text(QStringLiteral("skin")), QStringLiteral("a"));
    // Another process rewrites the file behind our back; the next read sees it.
    QTest::qWait(5);
    QFile file(env.configHome() + "/beadgrid/beadgrid.conf");
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("[General]\nskin=changed-elsewhere\n");
    file.close();
    QCOMPARE(defaults.text(QStringLiteral("skin")), QStringLiteral("changed-elsewhere"));
}

void DefaultsTest::dataRoundTrip_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("json") << QByteArray(R"({"display":"0","fresh":true,"caption":"珠格"})");
    QTest::newRow("binary") << QByteArray("\0\xff\n\r\0", 5);
    QTest::newRow("large") << QByteArray(4 << 20, 'x');
}

void DefaultsTest::dataRoundTrip()
{
    QFETCH(QByteArray, bytes);
    TestEnvironment env;
    Defaults defaults(QStringLiteral("beadgrid-widget"));
    QCOMPARE(defaults.data(QStringLiteral("calculator")), std::nullopt);
    QVERIFY(defaults.setData(QStringLiteral("calculator"), bytes));
    QCOMPARE(defaults.data(QStringLiteral("calculator")), bytes);
    // The folder holding the documents is the user's alone.
    const auto perms = QFile::permissions(env.dataHome() + "/beadgrid-widget");
    QVERIFY(!(perms & (QFileDevice::ReadOther | QFileDevice::ReadGroup)));
}

void DefaultsTest::dataReplacesWholeFile()
{
    TestEnvironment env;
    Defaults defaults(QStringLiteral("beadgrid-widget"));
    const QString key = QStringLiteral("calculator");
    QVERIFY(defaults.setData(key, QByteArray(10000, 'a')));
    QVERIFY(defaults.setData(key, "short"));
    QCOMPARE(defaults.data(key), QByteArray("short"));
    // No temporary file is left beside the document.
    QCOMPARE(QDir(env.dataHome() + "/beadgrid-widget").entryList(QDir::Files),
        QStringList({ "calculator.json" }));

    // A write that cannot be made reports failure and leaves the old document. (A folder
    // in the document's place makes the rename fail even for root.)
    Defaults blocked(QStringLiteral("blocked"));
    QVERIFY(QDir().mkpath(blocked.dataPath(key)));
    QVERIFY(!blocked.setData(key, "new"));
    QVERIFY(QFileInfo(blocked.dataPath(key)).isDir());

    defaults.remove(key);
    QCOMPARE(defaults.data(key), std::nullopt);
}

void DefaultsTest::rejectsKeysOutsideTheDomain()
{
    TestEnvironment env;
    Defaults defaults(QStringLiteral("beadgrid-widget"));
    for (const char *key : { "", ".", "..", "../escape", "a/b" }) {
        QVERIFY2(!defaults.setData(QString::fromUtf8(key), "x"), key);
        QCOMPARE(defaults.data(QString::fromUtf8(key)), std::nullopt);
    }
    QVERIFY(!QFile::exists(env.dataHome() + "/escape.json"));
}

void DefaultsTest::changeSignalReachesEveryInstanceOfTheDomain()
{
    TestEnvironment env;
    Defaults writer(QStringLiteral("beadgrid"));
    Defaults reader(QStringLiteral("beadgrid"));
    Defaults other(QStringLiteral("beadgrid-widget"));
    QSignalSpy writerSpy(&writer, &Defaults::changed);
    QSignalSpy readerSpy(&reader, &Defaults::changed);
    QSignalSpy otherSpy(&other, &Defaults::changed);

    writer.setBool(QStringLiteral("a"), true);
    writer.setText(QStringLiteral("b"), QStringLiteral("x"));
    writer.setData(QStringLiteral("c"), "{}");
    writer.remove(QStringLiteral("a"));
    const QList<QString> expected { "a", "b", "c", "a" };
    for (QSignalSpy *spy : { &writerSpy, &readerSpy }) {
        QList<QString> keys;
        for (const auto &args : std::as_const(*spy))
            keys << args.at(0).toString();
        QCOMPARE(keys, expected);
    }
    QCOMPARE(otherSpy.count(), 0);
}

QTEST_GUILESS_MAIN(DefaultsTest)
#include "tst_defaults.moc"
