// SPDX-License-Identifier: GPL-3.0-or-later
#include "AtomicFile.h"
#include "Defaults.h"
#include "FileSizeLimit.h"
#include "TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

#include <fcntl.h>
#include <pwd.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

using platform::Defaults;

// Exercises Defaults, which keeps small settings in one INI file per domain and larger documents
// in files of their own. The tests drive it through its setters and then check the result from
// outside: through a second instance, through plain QFile or QSettings, or through the change and
// failure signals. A TestEnvironment in each test supplies the folders. Several tests stage
// trouble first, such as a full disk, a damaged file or a rewrite within one clock tick, and
// require that neither the old file nor the user's choice is lost.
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
    void failedWriteKeepsTheOldFile_data();
    void failedWriteKeepsTheOldFile();
    void unsavedSettingsWaitInMemory();
    void filesAreTheUsersAlone();
    void leftoversOfKilledWritesGo();
    void quickRewritesOfTheSameSizeAreSeen();
    void damagedSettingsAreKeptAside_data();
    void damagedSettingsAreKeptAside();
    void rewriteInTheSameTickIsSeen_data();
    void rewriteInTheSameTickIsSeen();
};

void DefaultsTest::locations()
{
    TestEnvironment env;
    Defaults defaults(QStringLiteral("beadgrid-widget"));
    QCOMPARE(Defaults::configDir(), env.configHome() + "/beadgrid");
    QCOMPARE(defaults.dataPath(QStringLiteral("calculator")),
        env.dataHome() + "/beadgrid-widget/calculator.json");
    // The settings file appears with the first write, so a value is set before the file is looked
    // for. Settings of all domains share the beadgrid folder, while documents get a folder named
    // after their domain.
    defaults.setBool(QStringLiteral("soundEnabled"), true);
    QVERIFY(QFile::exists(env.configHome() + "/beadgrid/beadgrid-widget.conf"));

    // A relative XDG value is invalid and falls back to the home folder.
    qputenv("XDG_DATA_HOME", "relative/path");
    QCOMPARE(Defaults::dataDir(QStringLiteral("x")), QDir::homePath() + "/.local/share/x");
    // Without HOME the user's home is still found, not the root folder.
    const QByteArray home = qgetenv("HOME");
    qunsetenv("HOME");
    const QString dir = Defaults::dataDir(QStringLiteral("x"));
    // Put back before the comparison, because a failing QCOMPARE returns from the function and
    // would leave later tests without HOME.
    qputenv("HOME", home);
    QCOMPARE(dir, QFile::decodeName(::getpwuid(::getuid())->pw_dir) + "/.local/share/x");
}

void DefaultsTest::boolsAndTexts()
{
    TestEnvironment env;
    Defaults defaults(QStringLiteral("beadgrid"));
    QCOMPARE(defaults.boolValue(QStringLiteral("flag")), false);
    // A key that was never written gives the caller's fallback. Once false is stored below, it
    // must win over a fallback of true.
    QCOMPARE(defaults.boolValue(QStringLiteral("flag"), true), true);
    QCOMPARE(defaults.text(QStringLiteral("skin")), std::nullopt);

    defaults.setBool(QStringLiteral("flag"), false);
    QCOMPARE(defaults.boolValue(QStringLiteral("flag"), true), false);
    // The equals sign, the semicolon and the non-ASCII letters could each be misread in an INI
    // file if written without escaping.
    defaults.setText(QStringLiteral("skin"), QStringLiteral("珠格 = 1/2; x"));
    defaults.setText(QStringLiteral("empty"), QString());
    QCOMPARE(defaults.text(QStringLiteral("skin")), QStringLiteral("珠格 = 1/2; x"));
    // A stored empty text is a value: text() must return an optional that holds it, not nullopt as
    // for the missing key above.
    QCOMPARE(defaults.text(QStringLiteral("empty")), QString());

    // What was written survives into a new instance, as the next launch sees it.
    Defaults later(QStringLiteral("beadgrid"));
    QCOMPARE(later.boolValue(QStringLiteral("flag"), true), false);
    later.remove(QStringLiteral("skin"));
    // The removal went through the other instance, so this one must not answer from a value it
    // read or wrote earlier.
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
    // Reading once before the outside change matters: a value remembered from this read would show
    // up as a stale answer below.
    QCOMPARE(defaults.text(QStringLiteral("skin")), QStringLiteral("a"));
    // Another process rewrites the file behind our back, to another size; the next read sees it.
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
    // The length is given because the bytes contain zeros; without it the array would end at the
    // first one and be empty.
    QTest::newRow("binary") << QByteArray("\0\xff\n\r\0", 5);
    QTest::newRow("large") << QByteArray(4 << 20, 'x');
    QByteArray uneven((5 << 20) + 3, Qt::Uninitialized);
    // Fills 5 MiB and 3 bytes, so the size is no multiple of a block. i * 7 varies within a block
    // and i / 4096 shifts the pattern from one block to the next: byte 0 is 0, byte 4096 is 28672
    // + 1, which is 1 as a char. A neighbouring block written twice or in the wrong place would
    // therefore show.
    for (qsizetype i = 0; i < uneven.size(); ++i)
        uneven[i] = char(i * 7 + i / 4096);
    QTest::newRow("large, every byte its own") << uneven;
}

void DefaultsTest::dataRoundTrip()
{
    QFETCH(QByteArray, bytes);
    TestEnvironment env;
    Defaults defaults(QStringLiteral("beadgrid-widget"));
    // A missing document reads as nullopt. The "empty" row then requires a present document of no
    // bytes, so the two must stay distinct.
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
    // Shorter than the document before it: writing over the old bytes without truncating would
    // leave 9995 of them behind "short".
    QVERIFY(defaults.setData(key, "short"));
    QCOMPARE(defaults.data(key), QByteArray("short"));
    // No temporary file is left beside the document.
    QCOMPARE(QDir(env.dataHome() + "/beadgrid-widget").entryList(QDir::Files),
        QStringList({ "calculator.json" }));

    // A write that cannot be made reports failure and leaves the old document. (A folder
    // in the document's place makes the rename fail even for root.)
    Defaults blocked(QStringLiteral("blocked"));
    // mkpath() makes a folder at the very path of the document, with its .json name, not just the
    // folder around it.
    QVERIFY(QDir().mkpath(blocked.dataPath(key)));
    QVERIFY(!blocked.setData(key, "new"));
    QVERIFY(QFileInfo(blocked.dataPath(key)).isDir());

    // The same remove() that drops a setting also deletes a document.
    defaults.remove(key);
    QCOMPARE(defaults.data(key), std::nullopt);
}

void DefaultsTest::rejectsKeysOutsideTheDomain()
{
    TestEnvironment env;
    Defaults defaults(QStringLiteral("beadgrid-widget"));
    // The key becomes part of a file name, so an empty key, the dot names and anything with a
    // slash are refused by both the writer and the reader.
    for (const char *key : { "", ".", "..", "../escape", "a/b" }) {
        QVERIFY2(!defaults.setData(QString::fromUtf8(key), "x"), key);
        QCOMPARE(defaults.data(QString::fromUtf8(key)), std::nullopt);
    }
    // Joined to the domain's folder without a check, "../escape" would have landed here, one level
    // up.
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
    // One signal per call, in call order, whether the call sets a bool, a text or a document. The
    // second "a" comes from remove().
    const QList<QString> expected { "a", "b", "c", "a" };
    for (QSignalSpy *spy : { &writerSpy, &readerSpy }) {
        QList<QString> keys;
        for (const auto &args : std::as_const(*spy))
            keys << args.at(0).toString();
        QCOMPARE(keys, expected);
    }
    QCOMPARE(otherSpy.count(), 0);
}

namespace {

// Answers a marker when the file cannot be opened, so a lost file cannot pass for an empty one in
// a before-and-after comparison.
QByteArray contentsOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Hidden files are listed so that a stray temporary file cannot go unnoticed, and QDir::System is
// needed for links whose target does not exist. Sorting by name makes two listings comparable.
QStringList entries(const QString &dir)
{
    return QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

} // namespace

void DefaultsTest::failedWriteKeepsTheOldFile_data()
{
    QTest::addColumn<bool>("settings");
    QTest::addColumn<int>("oldSize");
    // Picks what goes wrong: "limit" allows files no bytes at all, "room" allows 200 bytes, and
    // "dangling" replaces the document with a link whose target is missing.
    QTest::addColumn<QString>("fault");
    // A document under the write buffer's size once came out empty on a full disk.
    QTest::newRow("settings, disk full") << true << 0 << "limit";
    QTest::newRow("small document, disk full") << false << 100 << "limit";
    QTest::newRow("document of thousands of records, disk full") << false << 400000 << "limit";
    // The replacement is 1000 bytes longer than the old document, so 1300 bytes meet a limit of
    // 200 and the write fails partway.
    QTest::newRow("small document, some room left") << false << 300 << "room";
    QTest::newRow("document behind a link to nowhere") << false << 100 << "dangling";
}

void DefaultsTest::failedWriteKeepsTheOldFile()
{
    QFETCH(bool, settings);
    QFETCH(int, oldSize);
    QFETCH(QString, fault);
    TestEnvironment env;
    Defaults defaults(QStringLiteral("beadgrid"));
    // A second instance of the domain, to show that a failure is reported to instances other than
    // the one that wrote.
    Defaults listener(QStringLiteral("beadgrid"));
    const QString key = QStringLiteral("nativeCalculator");
    const QByteArray old(oldSize, 'o');
    QString path;
    if (settings) {
        QVERIFY(defaults.setText(QStringLiteral("appearance"), QStringLiteral("dark")));
        path = env.configHome() + "/beadgrid/beadgrid.conf";
    } else {
        QVERIFY(defaults.setData(key, old));
        path = defaults.dataPath(key);
    }
    if (fault == "dangling") {
        QVERIFY(QFile::remove(path));
        // Nothing here creates the "unmounted" folder, so the link cannot be followed for reading
        // or writing. contentsOf() gives its marker both times, and entries() shows whether the
        // link itself survived.
        QVERIFY(QFile::link(env.root() + "/unmounted/nativeCalculator.json", path));
    }
    // Taken after the fault is staged, so that the link, not the document it replaced, is the
    // state to be kept.
    const QByteArray before = contentsOf(path);
    const QStringList filesBefore = entries(QFileInfo(path).absolutePath());
    QSignalSpy failures(&listener, &Defaults::writeFailed);

    bool saved = false;
    {
        // "room": the new document fits only partly, as on a disk with a few KiB left.
        std::optional<FileSizeLimit> limit;
        if (fault == "limit")
            limit.emplace(0);
        else if (fault == "room")
            limit.emplace(200);
        saved = settings ? defaults.setText(QStringLiteral("appearance"), QStringLiteral("light"))
                         : defaults.setData(key, QByteArray(oldSize + 1000, 'n'));
    }
    QVERIFY(!saved);
    QCOMPARE(contentsOf(path), before);
    // An unchanged listing means the failed write also cleared away any temporary file it had
    // begun.
    QCOMPARE(entries(QFileInfo(path).absolutePath()), filesBefore);
    QCOMPARE(failures.count(), 1);
    // The second argument of the signal carries the reason and must not be empty.
    QVERIFY(!failures.first().at(1).toString().isEmpty());
}

void DefaultsTest::unsavedSettingsWaitInMemory()
{
    TestEnvironment env;
    Defaults defaults(QStringLiteral("beadgrid"));
    QSignalSpy written(&defaults, &Defaults::written);
    QVERIFY(defaults.setBool(QStringLiteral("keySound"), true));
    {
        FileSizeLimit full(0);
        QVERIFY(!defaults.setBool(QStringLiteral("keySound"), false));
        QVERIFY(!defaults.setText(QStringLiteral("appearance"), QStringLiteral("dark")));
        // Retrying while the disk is still full fails again and must not drop the waiting values,
        // which are read back below.
        QVERIFY(!defaults.writePending());
    }
    // The process goes on seeing what the user chose, though the file still holds the old.
    QCOMPARE(defaults.boolValue(QStringLiteral("keySound"), true), false);
    QCOMPARE(defaults.text(QStringLiteral("appearance")), QStringLiteral("dark"));
    QVERIFY(defaults.hasPendingWrites());
    // Waiting writes belong to their domain, so another domain reports none.
    QCOMPARE(Defaults(QStringLiteral("beadgrid-widget")).hasPendingWrites(), false);
    // Forget the signal of the first, successful write, so that the keys collected below come from
    // writePending() alone.
    written.clear();

    // The disk has room again: the next write carries the waiting ones along.
    QVERIFY(defaults.writePending());
    QVERIFY(!defaults.hasPendingWrites());
    QStringList keys;
    for (const auto &args : std::as_const(written))
        keys << args.at(0).toString();
    // The order in which waiting keys are written is not part of the promise, so it is evened out.
    keys.sort();
    QCOMPARE(keys, QStringList({ "appearance", "keySound" }));
    // Read with a plain QSettings, because Defaults would answer from memory even if the file had
    // not been written.
    QSettings file(env.configHome() + "/beadgrid/beadgrid.conf", QSettings::IniFormat);
    QCOMPARE(file.value("keySound").toBool(), false);
    QCOMPARE(file.value("appearance").toString(), QStringLiteral("dark"));
}

void DefaultsTest::filesAreTheUsersAlone()
{
    TestEnvironment env;
    // Folders left open by an older version are closed too.
    QVERIFY(QDir().mkpath(env.configHome() + "/beadgrid"));
    // Sets rwxr-xr-x, which lets everybody list the folder. The first write below has to take the
    // group's and others' rights away.
    QVERIFY(QFile::setPermissions(env.configHome() + "/beadgrid",
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
            | QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
            | QFileDevice::ExeOther));
    Defaults defaults(QStringLiteral("beadgrid"));
    QVERIFY(defaults.setText(QStringLiteral("placements"), QStringLiteral("[]")));
    QVERIFY(defaults.setData(QStringLiteral("nativeCalculator"), "{}"));
    // Requires that group and others have no rights at all, and that the owner's execute bit is
    // set exactly for folders: a folder cannot be entered without it, and a data file has no use
    // for it.
    const auto userOnly = [](const QString &path, bool folder) {
        const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup
            | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::WriteOther
            | QFileDevice::ExeOther;
        const QFileDevice::Permissions perms = QFile::permissions(path);
        return !(perms & others) && bool(perms & QFileDevice::ExeOwner) == folder;
    };
    QVERIFY(userOnly(env.configHome() + "/beadgrid", true));
    QVERIFY(userOnly(env.configHome() + "/beadgrid/beadgrid.conf", false));
    QVERIFY(userOnly(env.dataHome() + "/beadgrid", true));
    QVERIFY(userOnly(defaults.dataPath(QStringLiteral("nativeCalculator")), false));
}

void DefaultsTest::leftoversOfKilledWritesGo()
{
    TestEnvironment env;
    Defaults defaults(QStringLiteral("beadgrid"));
    const QString path = defaults.dataPath(QStringLiteral("nativeCalculator"));
    QVERIFY(defaults.setData(QStringLiteral("nativeCalculator"), "{}"));
    const QString dir = QFileInfo(path).absolutePath();
    // The lock is the one QSettings takes beside a settings file it writes.
    const QStringList ours = { "nativeCalculator.json.Xa81Zq", "nativeCalculator.json.000000",
        "nativeCalculator.json.Xa81Zq.lock" };
    // Near misses that must survive: another document's leftover, a suffix of five characters
    // instead of six, one of seven ("damaged"), the document's own lock, and a name that merely
    // continues after ".lock".
    const QStringList kept = { "nativeCalculator.json", "nativeCalculator.json.damaged",
        "nativeCalculator.json.damaged.2", "nativeCalculator.json.lock", "other.json.Xa81Zq",
        "nativeCalculator.json.Xa81Z", "nativeCalculator.json.Xa81Zq.lock2" };
    for (const QString &name : ours + kept) {
        QFile file(dir + "/" + name);
        // Append creates the missing names without emptying the document that is already there.
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Append));
    }
    platform::AtomicFile::removeLeftovers(path);
    QStringList expected = kept;
    expected.sort();
    QCOMPARE(entries(dir), expected);
}

void DefaultsTest::quickRewritesOfTheSameSizeAreSeen()
{
    // Within one tick of the file system's clock, a rewrite of the same length once read back
    // as the text before it.
    TestEnvironment env;
    Defaults defaults(QStringLiteral("beadgrid"));
    for (int i = 0; i < 50; ++i) {
        // Both words have five letters, so the file keeps its size from round to round and a check
        // by size alone would miss the change.
        const QString text = i % 2 ? QStringLiteral("light") : QStringLiteral("dusky");
        QVERIFY(defaults.setText(QStringLiteral("appearance"), text));
        QCOMPARE(defaults.text(QStringLiteral("appearance")), text);
    }
}

void DefaultsTest::damagedSettingsAreKeptAside_data()
{
    QTest::addColumn<QByteArray>("bytes");
    // Bytes of the standard generator, the same everywhere, among which QSettings finds keys
    // that it cannot write back.
    std::mt19937 generator(10);
    QByteArray random;
    // The conversion to char keeps the low byte of each number, so 1024 numbers give 1024 bytes.
    for (int i = 0; i < 1024; ++i)
        random.append(char(generator()));
    QTest::newRow("random bytes") << random;
    QTest::newRow("zeros") << QByteArray(512, '\0');
    QTest::newRow("a settings file with binary noise")
        << QByteArray("[General]\nskin=dusky\n\x01\x02\xff=\xfe\n");
    QTest::newRow("text that is no settings file") << QByteArray("not a settings file\n");
    QTest::newRow("a value without a key") << QByteArray("[General]\nskin=dusky\n=stray\n");
    // Text that reads as settings, with two keys that QSettings writes back as one.
    QTest::newRow("keys that write back as one")
        << QByteArray("[placements]\n1\\\\kind=BeadgridWidget\n1\\kind=BeadgridWidget\n");
    // A key that reads as "/skin" and writes back as the "skin" that is written beside it.
    QTest::newRow("a key that writes back as ours") << QByteArray("[]General]\nskin=light\n");
    QTest::newRow("a key of a slash alone") << QByteArray("/=");
}

void DefaultsTest::damagedSettingsAreKeptAside()
{
    // Read as keys that no write reproduces, a damaged file once made every later write fail
    // its check. It goes aside whole, and the domain starts from its defaults.
    QFETCH(QByteArray, bytes);
    TestEnvironment env;
    Defaults defaults(QStringLiteral("beadgrid"));
    // Nothing has been written through Defaults yet, so the settings folder is made here before
    // the damaged bytes are put in place.
    QVERIFY(platform::AtomicFile::makePrivateDir(Defaults::configDir()));
    QVERIFY(platform::AtomicFile::replace(defaults.settingsPath(), bytes));

    // None of the damaged inputs may supply a value for this key, so the read falls back to true.
    QCOMPARE(defaults.boolValue(QStringLiteral("soundEnabled"), true), true);
    QSignalSpy failed(&defaults, &Defaults::writeFailed);
    QVERIFY(defaults.setText(QStringLiteral("skin"), QStringLiteral("dusky")));
    QVERIFY(defaults.setBool(QStringLiteral("soundEnabled"), false));
    QCOMPARE(failed.count(), 0);
    QVERIFY(!defaults.hasPendingWrites());

    Defaults later(QStringLiteral("beadgrid"));
    // The fallback is true and the stored value false, so this passes only if the write really
    // reached the new file.
    QCOMPARE(later.boolValue(QStringLiteral("soundEnabled"), true), false);
    QCOMPARE(later.text(QStringLiteral("skin")), QStringLiteral("dusky"));
    QFile kept(defaults.settingsPath() + ".damaged");
    QVERIFY(kept.open(QIODevice::ReadOnly));
    // The damaged file must be kept byte for byte, so that whatever the user had in it can still
    // be recovered.
    QCOMPARE(kept.readAll(), bytes);
}

void DefaultsTest::rewriteInTheSameTickIsSeen_data()
{
    QTest::addColumn<bool>("keptApart");
    // Without the workaround, Qt's cache is what it was checked against: the old text comes
    // back. Should this row fail, that Qt needs keepApartFromOld() no longer.
    QTest::newRow("as Qt reads it") << false;
    QTest::newRow("kept apart") << true;
}

void DefaultsTest::rewriteInTheSameTickIsSeen()
{
    QFETCH(bool, keptApart);
    // Stop with a message on a Qt whose cache has not been checked, since the expectations below
    // rest on how that cache behaves.
    if (!Defaults::isSettingsCacheKnown())
        QFAIL(qPrintable(QStringLiteral("Defaults::keepApartFromOld() was checked against Qt 6.4, "
                                        "not %1: check QSettings' cache on it")
                             .arg(QLatin1String(qVersion()))));
    TestEnvironment env;
    // Each row has a file name of its own, so that what QSettings remembers for one cannot answer
    // for the other.
    const QString path = env.configHome() + (keptApart ? "/kept.conf" : "/plain.conf");
    // Succeeds only when all bytes were taken. The file is closed on return, so its size and times
    // are settled before the caller goes on.
    const auto writeFile = [](const QString &name, const QByteArray &text) {
        QFile file(name);
        return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
    };
    QVERIFY(QDir().mkpath(env.configHome()));
    QVERIFY(writeFile(path, "[General]\nappearance=light\n"));
    // This read is needed to fill the cache of QSettings with the old text; without it there would
    // be nothing stale to return.
    QCOMPARE(QSettings(path, QSettings::IniFormat).value("appearance").toString(), "light");
    // A rewrite of the same length, whose file has the same time to the millisecond.
    const QString fresh = path + ".new";
    QVERIFY(writeFile(fresh, "[General]\nappearance=dusky\n"));
    struct stat old = {};
    QVERIFY(::stat(QFile::encodeName(path).constData(), &old) == 0);
    // utimensat() takes the access time first and the modification time second. Copying both makes
    // the new file look as old as the one it replaces.
    const timespec times[2] = { old.st_atim, old.st_mtim };
    QVERIFY(::utimensat(AT_FDCWD, QFile::encodeName(fresh).constData(), times, 0) == 0);
    // Comes after the times are copied, which would undo a change to them, and before the rename,
    // while both files still exist.
    if (keptApart)
        QVERIFY(Defaults::keepApartFromOld(path, fresh));
    QVERIFY(
        ::rename(QFile::encodeName(fresh).constData(), QFile::encodeName(path).constData()) == 0);
    // The plain row expects the stale "light" although the file now says "dusky"; the other row
    // expects the new text.
    QCOMPARE(QSettings(path, QSettings::IniFormat).value("appearance").toString(),
        keptApart ? "dusky" : "light");
}

QTEST_GUILESS_MAIN(DefaultsTest)
#include "tst_defaults.moc"
