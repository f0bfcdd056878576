// SPDX-License-Identifier: GPL-3.0-or-later
#include "BuildInfo.h"
#include "CalculatorDocument.h"
#include "CalculatorStore.h"
#include "FileSizeLimit.h"
#include "TestEnvironment.h"
#include "TestProcesses.h"
#include "WidgetFixtures.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>

#include <csignal>
#include <functional>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The real program with the environment of the test, without any display.
ProcessRun runWidget(const QStringList &arguments, const QProcessEnvironment &environment = {},
    std::function<void()> childSetup = {})
{
    // childSetup is handed on by move and runs in the child process, so a limit or a change of
    // user made there never touches the test process.
    return runHeadless(
        QStringLiteral(BEADGRID_WIDGET_PROGRAM), arguments, environment, std::move(childSetup));
}

} // namespace

// Each test starts the built program as a process of its own and judges it from outside: by exit
// code, by the bytes on standard output and standard error, and by what CalculatorStore finds in
// this process afterwards. Program and test meet in the store below the TestEnvironment, so the
// environment has to exist before a store path is asked for or a process is started. Exit code 2
// stands for a wrong command line, 1 for a command that was understood but failed, 0 for success.
class WidgetCliTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Qt Test calls this before every data row as well as before every plain test, so a row never
    // sees a document that an earlier row stored.
    void init() { m_env = std::make_unique<TestEnvironment>(); }
    // Runs after a failed check too. QVERIFY and QCOMPARE leave the test function early, so
    // tearing down inside the tests would be skipped.
    void cleanup() { m_env.reset(); }

    void usageErrors_data();
    void usageErrors();
    void helpAndVersion();
    void helpAfterACommand_data();
    void helpAfterACommand();
    void stateOfAFreshStore();
    void stateOfAnUndecodableStore();
    void calculateThenState();
    void asciiSpellings_data();
    void asciiSpellings();
    void anyKeyTextIsAccepted();
    void copyWithoutDisplayFails_data();
    void copyWithoutDisplayFails();
    void concurrentProcessesLoseNoKey();
    void fullDiskFailsAndKeepsTheDocument_data();
    void fullDiskFailsAndKeepsTheDocument();
    void readOnlyDataFolderSaysWhy();
    void concurrentCommandsKeepTheirKeysTogether_data();
    void concurrentCommandsKeepTheirKeysTogether();
    void interruptedSaveLeavesNoCopy_data();
    void interruptedSaveLeavesNoCopy();
    void specialFileAsTheDocument_data();
    void specialFileAsTheDocument();

private:
    std::unique_ptr<TestEnvironment> m_env;
};

void WidgetCliTest::usageErrors_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("unknown command") << QStringList { "frobnicate" };
    QTest::newRow("unknown option") << QStringList { "--frobnicate" };
    QTest::newRow("perform alone") << QStringList { "perform" };
    QTest::newRow("unknown intent") << QStringList { "perform", "divide" };
    QTest::newRow("calculate without keys") << QStringList { "perform", "calculate" };
    QTest::newRow("copy without text") << QStringList { "perform", "copy" };
    QTest::newRow("copy with two texts") << QStringList { "perform", "copy", "1", "2" };
    QTest::newRow("state with operand") << QStringList { "state", "now" };
}

// A wrong command line has to be turned down before anything is read or stored, which is why the
// rows check the store's file as well as the messages.
void WidgetCliTest::usageErrors()
{
    QFETCH(QStringList, arguments);
    const ProcessRun run = runWidget(arguments);
    // 2 keeps a wrong command line apart from a command that failed while running, which gives 1
    // in copyWithoutDisplayFails().
    QCOMPARE(run.exitCode, 2);
    QVERIFY(run.out.isEmpty());
    // One line on standard error.
    QCOMPARE(run.err.count('\n'), 1);
    QVERIFY(run.err.startsWith("beadgrid-widget: "));
    // The environment is fresh, so a file at this path could only come from the rejected command.
    QVERIFY(!QFileInfo::exists(CalculatorStore::widget().path()));
}

void WidgetCliTest::helpAndVersion()
{
    for (const char *option : { "--help", "-h" }) {
        const ProcessRun run = runWidget({ QString::fromUtf8(option) });
        QCOMPARE(run.exitCode, 0);
        QVERIFY(run.out.contains("perform calculate KEY"));
        QVERIFY(run.out.contains("perform copy TEXT"));
        QVERIFY(run.err.isEmpty());
    }
    const ProcessRun version = runWidget({ QStringLiteral("--version") });
    QCOMPARE(version.exitCode, 0);
    // The whole line is compared, newline included, so extra text around the version fails the
    // test.
    QCOMPARE(version.out, QByteArray("beadgrid-widget ") + buildinfo::shortVersion + "\n");
}

void WidgetCliTest::helpAfterACommand_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("state --help") << QStringList { "state", "--help" };
    QTest::newRow("reload -h") << QStringList { "reload", "-h" };
    QTest::newRow("perform --help") << QStringList { "perform", "--help" };
    QTest::newRow("perform calculate --help") << QStringList { "perform", "calculate", "--help" };
    QTest::newRow("perform copy -h") << QStringList { "perform", "copy", "-h" };
}

// Help wins over missing operands: "perform" alone is an error with code 2 in usageErrors(), while
// "perform --help" succeeds. Directly after "calculate" the option still means help, although
// anyKeyTextIsAccepted() shows other texts with leading dashes being taken as keys there.
void WidgetCliTest::helpAfterACommand()
{
    QFETCH(QStringList, arguments);
    const ProcessRun run = runWidget(arguments);
    QCOMPARE(run.exitCode, 0);
    QVERIFY(run.out.contains("perform calculate KEY"));
    QVERIFY(run.err.isEmpty());
    QVERIFY(!QFileInfo::exists(CalculatorStore::widget().path()));
}

void WidgetCliTest::stateOfAFreshStore()
{
    const ProcessRun run = runWidget({ QStringLiteral("state") });
    QCOMPARE(run.exitCode, 0);
    // One newline, and that at the very end, means the whole document is printed on a single line,
    // so a caller can read it as one line.
    QCOMPARE(run.out.count('\n'), 1);
    QVERIFY(run.out.endsWith('\n'));
    // decode() gives an optional, and an empty optional never equals a Calculator. Output that
    // cannot be decoded therefore fails here just like a wrong state.
    QCOMPARE(CalculatorDocument::decode(run.out.chopped(1)), Calculator());
    // Printing the state stores nothing.
    QVERIFY(!QFileInfo::exists(CalculatorStore::widget().path()));
}

void WidgetCliTest::stateOfAnUndecodableStore()
{
    const QString path = CalculatorStore::widget().path();
    // In a fresh environment the folder may not exist yet, and opening a file for writing does not
    // create its folder.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // This is well-formed JSON, but "display" holds a number where a stored document has text. The
    // test thus reaches the decoding of the fields and not merely the JSON parser.
    file.write("{\"display\":7}");
    file.close();
    const ProcessRun run = runWidget({ QStringLiteral("state") });
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(CalculatorDocument::decode(run.out.trimmed()), Calculator());
    // The unreadable document is not thrown away: it stays beside the store under the added
    // suffix, while the command itself still succeeds with a new calculator.
    QVERIFY(QFileInfo::exists(path + ".damaged"));
}

void WidgetCliTest::calculateThenState()
{
    // The keys work from left to right without operator precedence: 2 + 3 gives 5, then 5 × 4
    // gives 20. With precedence the answer would be 14, so the display tells the two apart.
    const QStringList keys { "perform", "calculate", "2", "+", "3", "×", "4", "=" };
    const ProcessRun perform = runWidget(keys);
    QCOMPARE(perform.exitCode, 0);
    QVERIFY(perform.out.isEmpty() && perform.err.isEmpty());

    const ProcessRun state = runWidget({ QStringLiteral("state") });
    QCOMPARE(state.exitCode, 0);
    // The output is read twice, once as plain JSON for the name and type of the field, and once
    // through decode() for the history.
    const QJsonObject document = QJsonDocument::fromJson(state.out).object();
    QCOMPARE(document.value("display").toString(), QStringLiteral("20"));
    const std::optional<Calculator> calculator = CalculatorDocument::decode(state.out.trimmed());
    // Has to come before the lines below, which dereference the optional.
    QVERIFY(calculator);
    // The chain makes one record, not one for each operator. Its formula carries the brackets that
    // the left-to-right order implies, and its steps list both partial results.
    QCOMPARE(calculator->history().size(), 1);
    QCOMPARE(calculator->history().at(0).formula, QStringLiteral("(2 + 3) × 4"));
    QCOMPARE(calculator->history().at(0).steps, QStringList({ "2 + 3 = 5", "5 × 4 = 20" }));
}

void WidgetCliTest::asciiSpellings_data()
{
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<QString>("display");
    QTest::addColumn<QString>("caption");
    QTest::newRow("*") << QStringList { "6", "*", "2", "=" } << "12"
                       << "6 × 2 =";
    // Both letters stand for ×. The chain gives 2 × 3 = 6 and 6 × 4 = 24, and the caption brackets
    // the first product.
    QTest::newRow("x and X") << QStringList { "2", "x", "3", "X", "4", "=" } << "24"
                             << "(2 × 3) × 4 =";
    QTest::newRow("/") << QStringList { "8", "/", "2", "=" } << "4"
                       << "8 ÷ 2 =";
    QTest::newRow("-") << QStringList { "9", "-", "4", "=" } << "5"
                       << "9 − 4 =";
    // With nothing typed yet, the minus works on the 0 in the display: 0 − 4 = -4. It does not
    // start a negative number. The caption writes the operator as "−", while the negative result
    // has a plain "-".
    QTest::newRow("- as the first key") << QStringList { "-", "4", "=" } << "-4"
                                        << "0 − 4 =";
    // Traced key by key: "12" is typed, "bs" leaves 1, "+-" turns it into -1, and -1 + 5 gives 4.
    QTest::newRow("+- and bs") << QStringList { "12", "bs", "+-", "+", "5", "=" } << "4"
                               << "-1 + 5 =";
    // Clearing also drops the pending "7 +", so the caption goes back to its resting text and not
    // to a half-finished formula.
    QTest::newRow("ac") << QStringList { "7", "+", "ac" } << "0"
                        << "珠格";
    // One argument may hold several digits and a decimal point, so a caller need not split a
    // number into keys.
    QTest::newRow("a number at once") << QStringList { "12.5", "+", "0.5", "=" } << "13"
                                      << "12.5 + 0.5 =";
}

void WidgetCliTest::asciiSpellings()
{
    QFETCH(QStringList, keys);
    QFETCH(QString, display);
    QFETCH(QString, caption);
    const ProcessRun run = runWidget(QStringList { "perform", "calculate" } + keys);
    QCOMPARE(run.exitCode, 0);
    // Spellings that were not recognised would be typed like digits and named on standard error,
    // as anyKeyTextIsAccepted() shows. An empty error stream proves that they were taken as keys.
    QVERIFY2(run.err.isEmpty(), run.err.constData());
    // The command prints nothing about its result, so the outcome is read back from the store once
    // the process has ended.
    const Calculator calculator = CalculatorStore::read();
    QCOMPARE(calculator.display, display);
    QCOMPARE(calculator.caption, caption);
}

void WidgetCliTest::anyKeyTextIsAccepted()
{
    // Texts that look like options are keys once the command has begun; those that are no
    // keys are typed like digits, and named on standard error.
    const ProcessRun run
        = runWidget({ "perform", "calculate", "-5", "--x", "3", "", "复制记录:X" });
    QCOMPARE(run.exitCode, 0);
    // The unknown texts are joined in order: "-5", then "--x", then "3". The empty text adds
    // nothing to the display.
    QCOMPARE(CalculatorStore::read().display, QStringLiteral("-5--x3"));
    // The names come in the order of the arguments. "3" is missing because it is a digit, and the
    // last argument because it counts as a key: it is neither typed nor named. The empty text is
    // named although it typed nothing.
    QCOMPARE(run.err,
        QByteArray("beadgrid-widget: not keys of the calculator, typed like digits: \"-5\", "
                   "\"--x\", \"\"\n"));
}

void WidgetCliTest::copyWithoutDisplayFails_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::newRow("copy") << QStringList { "perform", "copy", "42" } << 1;
    // The copy key stands between two digits, so the stored display tells how far the command got
    // before it failed.
    QTest::newRow("copy key") << QStringList { "perform", "calculate", "4", "复制", "5" } << 1;
    // Nothing to copy is no failure, with or without a display.
    QTest::newRow("empty copy") << QStringList { "perform", "copy", "" } << 0;
}

void WidgetCliTest::copyWithoutDisplayFails()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    const ProcessRun run = runWidget(arguments);
    QCOMPARE(run.exitCode, exitCode);
    // The message has to name the variable that is missing, so that the user can tell why copying
    // failed.
    if (exitCode != 0)
        QVERIFY2(run.err.contains("DISPLAY"), run.err.constData());
    if (arguments.contains(QStringLiteral("复制"))) {
        // The keys before the failed copy were applied, the ones after it were not.
        QCOMPARE(CalculatorStore::read().display, QStringLiteral("4"));
    }
}

void WidgetCliTest::concurrentProcessesLoseNoKey()
{
    // With 3 × 100 + 1 records the history has pages 0 to 100, so every "下一页" moves the
    // page by exactly one: a lost update shows as a smaller page.
    Calculator seeded;
    // The expected presses end exactly on the last page: 4 processes with 25 keys make 100, and
    // 301 records in threes fill pages 0 to 100. A press too many could not move further, so
    // raising either constant below needs more records here.
    QList<CalculationRecord> records(301);
    for (qsizetype i = 0; i < records.size(); ++i)
        records[i].date = double(i);
    seeded.records = records;
    CalculatorStore::write(seeded);

    constexpr int processes = 4;
    constexpr int keysEach = 25;
    QStringList arguments { "perform", "calculate" };
    for (int i = 0; i < keysEach; ++i)
        arguments << QStringLiteral("下一页");
    // QProcess can be neither copied nor moved, so the vector holds pointers.
    std::vector<std::unique_ptr<QProcess>> running;
    for (int i = 0; i < processes; ++i) {
        auto process = std::make_unique<QProcess>();
        process->start(QStringLiteral(BEADGRID_WIDGET_PROGRAM), arguments);
        running.push_back(std::move(process));
    }
    // Waiting starts after the last process was started. Waiting inside the loop above would run
    // them one after another, and they would never compete for the store.
    for (const auto &process : running) {
        QVERIFY(process->waitForFinished(60000));
        QCOMPARE(process->exitCode(), 0);
    }
    const Calculator after = CalculatorStore::read();
    // A document without a page counts as -1, so a lost page fails the comparison just as a page
    // below 100 does.
    QCOMPARE(after.historyPage.value_or(-1), qint64(processes * keysEach));
    QCOMPARE(after.history().size(), records.size());
}

void WidgetCliTest::fullDiskFailsAndKeepsTheDocument_data()
{
    QTest::addColumn<int>("records");
    QTest::addColumn<int>("room");
    QTest::newRow("short history, disk full") << 3 << 0;
    // Here the beginning of the new document still fits and the write breaks off partway, unlike
    // the rows without room, where the first byte already fails.
    QTest::newRow("short history, 4 KiB left") << 80 << 4096;
    QTest::newRow("thousands of records, disk full") << 3000 << 0;
}

void WidgetCliTest::fullDiskFailsAndKeepsTheDocument()
{
    QFETCH(int, records);
    QFETCH(int, room);
    Calculator stored = calculatorWithRecords(records);
    stored.showingHistory = false;
    CalculatorStore store = CalculatorStore::widget();
    QVERIFY(store.save(stored));
    QFile file(store.path());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    file.close();
    // Guards the row itself: if the stored document fitted into the room, the save in the child
    // could succeed and the test would prove nothing.
    QVERIFY(before.size() > room);

    // The limit on file size is set in the child alone. The test process can go on writing, and
    // the later run without it finds room again.
    const ProcessRun run = runWidget(
        { "perform", "calculate", "7" }, {}, [room] { FileSizeLimit::applyInChild(rlim_t(room)); });
    QVERIFY2(run.exitCode != 0, run.err.constData());
    QVERIFY2(run.err.contains("could not be saved"), run.err.constData());
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Compared byte for byte: a failed save may not shorten, rewrite or replace the document that
    // was there.
    QCOMPARE(file.readAll(), before);
    file.close();
    // The same key goes through once there is room.
    QCOMPARE(runWidget({ "perform", "calculate", "7" }).exitCode, 0);
    QCOMPARE(store.load().display, QStringLiteral("7"));
}

void WidgetCliTest::readOnlyDataFolderSaysWhy()
{
    CalculatorStore store = CalculatorStore::widget();
    QVERIFY(store.save(Calculator()));
    const QString folder = QFileInfo(store.path()).absolutePath();
    // Saving may have left the lock file behind. It has to go, because the command is meant to
    // fail at creating it. A file that was never there is fine too.
    QVERIFY(QFile::remove(store.lockPath()) || !QFileInfo::exists(store.lockPath()));
    QVERIFY(QFile::setPermissions(folder,
        QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther
            | QFile::ExeOther));
    // Root writes anywhere: the command then runs as a user, who may enter but not write.
    std::function<void()> asUser;
    // Permission bits do not hold root back, so under root the command would succeed in the
    // read-only folder and the test would fail for no fault of the program.
    if (::geteuid() == 0) {
        // The other user has to pass through the folders above the store. Execute permission alone
        // lets it enter them without listing them.
        QVERIFY(QFile::setPermissions(m_env->root(),
            QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ExeGroup
                | QFile::ExeOther));
        QVERIFY(QFile::setPermissions(m_env->dataHome(),
            QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ExeGroup
                | QFile::ExeOther));
        // The document itself stays readable for that user, so that a refused read is not what
        // stops the command.
        QVERIFY(QFile::setPermissions(
            store.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther));
        // The group is given up before the user: once root is gone, setgid() would be refused. The
        // lambda runs in the child, so a failure leaves by _exit(), with a code that the check for
        // 1 below cannot mistake for the expected failure.
        asUser = [] {
            constexpr uid_t nobody = 65534;
            if (::setgid(nobody) != 0 || ::setuid(nobody) != 0)
                ::_exit(99);
        };
    }
    const ProcessRun run = runWidget({ "perform", "calculate", "7" }, {}, asUser);
    // Write permission comes back before the first check that could leave the function, since
    // files in a read-only folder cannot be deleted during cleanup.
    QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QVERIFY2(run.exitCode == 1, run.err.constData());
    QVERIFY2(run.err.contains("could not be saved"), run.err.constData());
    // The reason, not only the path: the lock beside the document could not be made.
    QVERIFY2(run.err.contains(QByteArray(store.lockPath().toUtf8() + ": Permission denied")),
        run.err.constData());
}

void WidgetCliTest::concurrentCommandsKeepTheirKeysTogether_data()
{
    QTest::addColumn<int>("processes");
    QTest::newRow("8 commands") << 8;
    QTest::newRow("24 commands") << 24;
}

void WidgetCliTest::concurrentCommandsKeepTheirKeysTogether()
{
    // Each command's keys are one calculation: another command's keys coming between them
    // would make "11 + 1" of two of them.
    QFETCH(int, processes);
    // "AC" comes first so that a command does not continue from the display another one left
    // behind.
    const QStringList arguments { "perform", "calculate", "AC", "1", "+", "1", "=" };
    std::vector<std::unique_ptr<QProcess>> running;
    for (int i = 0; i < processes; ++i) {
        auto process = std::make_unique<QProcess>();
        dieWithTest(*process);
        process->start(QStringLiteral(BEADGRID_WIDGET_PROGRAM), arguments);
        running.push_back(std::move(process));
    }
    for (const auto &process : running) {
        QVERIFY(process->waitForFinished(60000));
        QCOMPARE(process->exitCode(), 0);
    }
    const Calculator after = CalculatorStore::read();
    // One record for each command: with 8 processes there are 8, so an overwritten save shows as a
    // smaller number.
    QCOMPARE(after.history().size(), processes);
    for (const CalculationRecord &record : after.history()) {
        QCOMPARE(record.formula, QStringLiteral("1 + 1"));
        QCOMPARE(record.result, QStringLiteral("2"));
    }
    QCOMPARE(after.display, QStringLiteral("2"));
}

void WidgetCliTest::interruptedSaveLeavesNoCopy_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
    QTest::newRow("SIGHUP") << int(SIGHUP);
    QTest::newRow("SIGKILL") << int(SIGKILL);
}

void WidgetCliTest::interruptedSaveLeavesNoCopy()
{
    // A signal during a save of a long history: the document stays whole, and no hidden copy
    // of it stays beside it; what a kill -9 leaves, the next command clears.
    QFETCH(int, signal);
    const CalculatorStore store = CalculatorStore::widget();
    // The large history makes the save last long enough for its temporary file to be seen and for
    // a signal to hit it.
    QVERIFY(store.save(calculatorWithRecords(60000)));
    const QDir dir = QFileInfo(store.path()).absoluteDir();
    // Each question mark stands for one character, so the pattern wants exactly six after the dot.
    // A document kept aside as ".damaged" has seven and is not counted.
    const QString pattern = QFileInfo(store.path()).fileName() + ".??????";
    const auto temporaries = [&] { return dir.entryList({ pattern }, QDir::Files | QDir::Hidden); };

    bool caught = false;
    // A save can finish before the signal arrives, so the test tries again until one was really
    // interrupted. A finished attempt merely types another 7 and adds no record.
    for (int attempt = 0; attempt < 50 && !caught; ++attempt) {
        QProcess process;
        dieWithTest(process);
        process.start(QStringLiteral(BEADGRID_WIDGET_PROGRAM), { "perform", "calculate", "7" });
        QVERIFY(process.waitForStarted(30000));
        // The signal goes as soon as the temporary file is there.
        while (process.state() == QProcess::Running && temporaries().isEmpty())
            QCoreApplication::processEvents();
        // The waiting loop also ends when the process does, so both conditions are asked again
        // before a signal is sent.
        caught = process.state() == QProcess::Running && !temporaries().isEmpty();
        if (caught)
            ::kill(pid_t(process.processId()), signal);
        // The process is waited for whether or not it got a signal, so that the next attempt does
        // not overlap with it and its exit status is known.
        QVERIFY(process.waitForFinished(30000));
        if (caught)
            caught = process.exitStatus() == QProcess::CrashExit;
    }
    // Without this, fifty missed attempts would pass the checks below without a save having been
    // interrupted.
    QVERIFY(caught);
    // SIGKILL cannot be caught, so its temporary file has to be there still. The other three
    // signals give the program the chance to remove it, yet the exit status above demands that the
    // process still ends by the signal.
    if (signal == SIGKILL)
        QVERIFY(!temporaries().isEmpty());
    else
        QCOMPARE(temporaries(), QStringList());
    QFile document(store.path());
    QVERIFY(document.open(QIODevice::ReadOnly));
    QVERIFY(CalculatorDocument::decode(document.readAll()));
    document.close();

    // The next command works normally and clears what a killed one left behind. The history keeps
    // its size, because a digit makes no record.
    QCOMPARE(runWidget({ "perform", "calculate", "8" }).exitCode, 0);
    QCOMPARE(temporaries(), QStringList());
    QCOMPARE(store.load().history().size(), 60000);
}

void WidgetCliTest::specialFileAsTheDocument_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QStringList>("command");
    // Four kinds with two commands each make eight rows, so reading alone and reading followed by
    // saving are both tried on each kind.
    for (const char *kind : { "fifo", "/dev/zero", "/dev/urandom", "folder" }) {
        QTest::addRow("%s, state", kind) << kind << QStringList { "state" };
        QTest::addRow("%s, perform", kind) << kind << QStringList { "perform", "calculate", "7" };
    }
}

void WidgetCliTest::specialFileAsTheDocument()
{
    // A FIFO once made the command wait for a writer for ever; a device that never ends read
    // until memory ran out. Either is kept aside, and the command works on a fresh document.
    QFETCH(QString, kind);
    QFETCH(QStringList, command);
    const QString path = CalculatorStore::widget().path();
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    // The POSIX calls below take bytes, so the path is turned into the encoding of the file system
    // first.
    const QByteArray name = QFile::encodeName(path);
    if (kind == "fifo")
        QCOMPARE(::mkfifo(name.constData(), 0600), 0);
    else if (kind == "folder")
        QVERIFY(QDir().mkdir(path));
    else
        QCOMPARE(::symlink(kind.toLatin1().constData(), name.constData()), 0);

    const ProcessRun run = runWidget(command);
    QVERIFY2(run.exitCode == 0, run.err.constData());
    // exists() follows a symbolic link to its target. isSymLink() looks at the link itself, so a
    // device link that was moved aside counts by either answer.
    QVERIFY(QFileInfo(path + ".damaged").exists() || QFileInfo(path + ".damaged").isSymLink());
    // Both commands have to start from an empty calculator: "state" prints it, and "perform" types
    // its 7 onto it.
    if (command.first() == "state")
        QCOMPARE(CalculatorDocument::decode(run.out.trimmed()), Calculator());
    else
        QCOMPARE(CalculatorStore::read().display, QStringLiteral("7"));
}

// The test needs an event loop but no window, so it runs on a QCoreApplication and works without a
// display itself.
QTEST_GUILESS_MAIN(WidgetCliTest)
#include "tst_widgetcli.moc"
