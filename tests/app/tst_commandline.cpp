// SPDX-License-Identifier: GPL-3.0-or-later
#include "AppSettings.h"
#include "Defaults.h"
#include "TestEnvironment.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTest>

// Both programs as a user starts them from a terminal with no desktop session, or with a
// display that does not answer: help and plain messages, never Qt's abort.

namespace {

// Starts the built programs as child processes without a usable display and checks their exit code
// and both output streams. start() strips the display variables from a copy of this process's
// environment, waits for the child and packs the outcome into a Run, whose exit code is -1 after a
// crash or a kill. One test takes its cases from a table; the other changes a setting on the
// command line and reads it back through Defaults. Each test creates its TestEnvironment before
// calling start(), because the child inherits the environment as it is at that moment.
struct Run
{
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// A display number with no X server behind it.
QString deadDisplay()
{
    // Counts up past numbers that have a socket: with X4100 present the result is ":4101".
    int n = 4100;
    while (QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n)))
        ++n;
    return QStringLiteral(":%1").arg(n);
}

Run start(const QString &program, const QStringList &arguments, const QString &display)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Left in place, these would let the tester's own desktop session decide which display or
    // platform plugin the child opens.
    for (const char *name : { "DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_SESSION_TYPE" })
        environment.remove(QString::fromLatin1(name));
    if (!display.isEmpty())
        environment.insert(QStringLiteral("DISPLAY"), display);
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    // A child still running after 30 seconds is killed; the second wait then collects it, so that
    // the exit status and output read below are final.
    if (!process.waitForFinished(30000))
        process.kill();
    process.waitForFinished();
    // -1 matches no row of the table, so a crash cannot pass as an expected exit.
    return { process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
        process.readAllStandardOutput(), process.readAllStandardError() };
}

} // namespace

class CommandLineTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void withoutADesktop_data();
    void withoutADesktop();
    void setTypingWithoutARunningApp();
};

void CommandLineTest::withoutADesktop_data()
{
    const QString app = QStringLiteral(BEADGRID_PROGRAM);
    const QString widget = QStringLiteral(BEADGRID_WIDGET_PROGRAM);
    // Looked up once, so that the display given to the child and the one named in the expected
    // message are the same.
    const QString dead = deadDisplay();
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("display");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("out");
    QTest::addColumn<QByteArray>("err");

    QTest::newRow("app --help") << app << QStringList { "--help" } << QString() << 0
                                << QByteArray("Usage: beadgrid [options]\n") << QByteArray();
    QTest::newRow("app -h, display dead") << app << QStringList { "-h" } << dead << 0
                                          << QByteArray("  -v, --version") << QByteArray();
    // Qt's --help-all would start the app to list options that need the display.
    QTest::newRow("app --help-all") << app << QStringList { "--help-all" } << QString() << 2
                                    << QByteArray() << QByteArray("beadgrid: Unknown option");
    QTest::newRow("app --set-typing, neither on nor off")
        << app << QStringList { "--set-typing", "yes" } << QString() << 2 << QByteArray()
        << QByteArray("beadgrid: --set-typing takes on or off, not yes");
    QTest::newRow("app, no display")
        << app << QStringList() << QString() << 1 << QByteArray()
        << QByteArray("beadgrid: no display to open (neither DISPLAY nor WAYLAND_DISPLAY is set)");
    QTest::newRow("app, display dead")
        << app << QStringList() << dead << 1 << QByteArray()
        << QByteArray("beadgrid: cannot open the display \"") + dead.toUtf8() + "\"";
    QTest::newRow("widget host, no display")
        << widget << QStringList() << QString() << 1 << QByteArray()
        << QByteArray(
               "beadgrid-widget: no display to open (neither DISPLAY nor WAYLAND_DISPLAY is set)");
    QTest::newRow("widget host, display dead")
        << widget << QStringList() << dead << 1 << QByteArray()
        << QByteArray("beadgrid-widget: cannot open the display \"") + dead.toUtf8() + "\"";
}

void CommandLineTest::withoutADesktop()
{
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    QFETCH(QString, display);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, out);
    QFETCH(QByteArray, err);
    const TestEnvironment environment;
    const Run run = start(program, arguments, display);
    QVERIFY2(run.exitCode == exitCode, run.err.constData());
    // An empty expectation is contained in any output, so an empty column asks for nothing here;
    // the branches below check that the other stream is really empty.
    QVERIFY2(run.out.contains(out), run.out.constData());
    QVERIFY2(run.err.contains(err), run.err.constData());
    if (exitCode == 0) {
        QVERIFY(run.err.isEmpty());
        QVERIFY(!run.out.contains("<executable_name>") && !run.out.contains("--help-all"));
    } else {
        // One line a user can read, none of Qt's platform plugin advice.
        QCOMPARE(run.err.count('\n'), 1);
        QVERIFY(run.out.isEmpty());
    }
}

void CommandLineTest::setTypingWithoutARunningApp()
{
    // No app runs and no display is needed: the setting waits in the file for the next start.
    const TestEnvironment environment;
    // The runtime directory gets the owner-only access that the XDG rules ask for.
    QVERIFY(QDir().mkpath(environment.runtimeDir()));
    QVERIFY(QFile::setPermissions(environment.runtimeDir(),
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    const QString app = QStringLiteral(BEADGRID_PROGRAM);
    // On first, then off: the second round shows that a stored value is replaced, which a default
    // of off alone could not.
    for (const bool on : { true, false }) {
        const Run run = start(app, { "--set-typing", on ? "on" : "off" }, QString());
        QVERIFY2(run.exitCode == 0, run.err.constData());
        QVERIFY(run.err.isEmpty() && run.out.isEmpty());
        QCOMPARE(
            platform::Defaults(QStringLiteral("beadgrid")).boolValue(AppSettings::keyboardTyping),
            on);
    }
}

QTEST_GUILESS_MAIN(CommandLineTest)
#include "tst_commandline.moc"
