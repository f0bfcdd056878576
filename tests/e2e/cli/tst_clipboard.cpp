// SPDX-License-Identifier: GPL-3.0-or-later
#include "TestDesktop.h"
#include "TestEnvironment.h"
#include "TestProcesses.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>

// Runs beadgrid-widget against a real X server: a copy must still be pasteable after the
// command has returned, and its background owner must go once another program takes over.

namespace {

const QString program = QStringLiteral(BEADGRID_WIDGET_PROGRAM);

// Our children that run beadgrid-widget: the clipboard owners this test adopted.
QList<pid_t> adoptedOwners()
{
    QList<pid_t> owners;
    const QString target = QFileInfo(program).canonicalFilePath();
    for (pid_t pid : adoptedChildren()) {
        if (QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).canonicalFilePath() == target)
            owners << pid;
    }
    return owners;
}

bool reaped(pid_t pid, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < timeoutMs) {
        if (::waitpid(pid, nullptr, WNOHANG) == pid)
            return true;
        QTest::qWait(20);
    }
    return false;
}

} // namespace

class ClipboardTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void cleanupTestCase();
    void copySurvivesTheCommand();
    void copyKeyOfCalculate();
    void unreachableDisplayFails();

private:
    const QProcessEnvironment &displayEnvironment() const { return m_desktop->environment(); }
    QString paste() const { return m_desktop->clipboard(); }
    void takeClipboard(const QString &text);

    std::unique_ptr<TestEnvironment> m_env;
    std::unique_ptr<TestDesktop> m_desktop;
    QProcess *m_taker = nullptr;
};

void ClipboardTest::initTestCase()
{
    if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty()
        || QStandardPaths::findExecutable(QStringLiteral("xclip")).isEmpty())
        QSKIP("needs Xvfb and xclip (scripts/deps test)");
    m_env = std::make_unique<TestEnvironment>();
    // Orphaned clipboard owners are re-parented to us (the desktop makes the test a child
    // subreaper), so the test can watch and end them.
    m_desktop = std::make_unique<TestDesktop>();
    QVERIFY2(m_desktop->startDisplay(QSize(640, 480)), "Xvfb did not start");
    // The program must choose X11 for its owner whatever platform it inherits.
    m_desktop->environment().insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    m_desktop->environment().remove(QStringLiteral("WAYLAND_DISPLAY"));
}

void ClipboardTest::cleanup()
{
    // Whatever happened, end everything this test started.
    if (m_taker)
        m_desktop->stopDaemon(m_taker);
    m_taker = nullptr;
    for (pid_t owner : adoptedOwners()) {
        ::kill(owner, SIGKILL);
        ::waitpid(owner, nullptr, 0);
    }
    // Owners that failed and exited on their own are adopted zombies until reaped here.
    while (::waitpid(-1, nullptr, WNOHANG) > 0) { }
}

void ClipboardTest::cleanupTestCase()
{
    cleanup();
    m_desktop.reset();
}

void ClipboardTest::takeClipboard(const QString &text)
{
    // -quiet keeps xclip in the foreground, so the test owns and ends it.
    m_taker = m_desktop->startDaemon(
        QStringLiteral("xclip"), { "-i", "-quiet", "-selection", "clipboard" });
    QVERIFY(m_taker->waitForStarted());
    m_taker->write(text.toUtf8());
    m_taker->closeWriteChannel();
}

void ClipboardTest::copySurvivesTheCommand()
{
    QProcess copy;
    copy.setProcessEnvironment(displayEnvironment());
    dieWithTest(copy);
    copy.start(program, { "perform", "copy", "42" });
    QVERIFY(copy.waitForFinished(20000));
    QCOMPARE(copy.exitCode(), 0);
    QCOMPARE(copy.readAllStandardError(), QByteArray());

    // The command has returned; its owner still serves the text.
    QCOMPARE(paste(), QStringLiteral("42"));
    const QList<pid_t> owners = adoptedOwners();
    QCOMPARE(owners.size(), 1);

    // Another program takes the clipboard: ours steps down and exits.
    takeClipboard(QStringLiteral("其他"));
    QVERIFY(reaped(owners.first(), 10000));
    QCOMPARE(paste(), QStringLiteral("其他"));
}

void ClipboardTest::copyKeyOfCalculate()
{
    QProcess calculate;
    calculate.setProcessEnvironment(displayEnvironment());
    dieWithTest(calculate);
    calculate.start(program, { "perform", "calculate", "1", "÷", "4", "=", "复制" });
    QVERIFY(calculate.waitForFinished(20000));
    QCOMPARE(calculate.exitCode(), 0);
    QCOMPARE(paste(), QStringLiteral("0.25"));

    // A second copy replaces the first owner.
    const QList<pid_t> first = adoptedOwners();
    QCOMPARE(first.size(), 1);
    QProcess copy;
    copy.setProcessEnvironment(displayEnvironment());
    dieWithTest(copy);
    copy.start(program, { "perform", "copy", "珠格 错误" });
    QVERIFY(copy.waitForFinished(20000));
    QCOMPARE(copy.exitCode(), 0);
    QVERIFY(reaped(first.first(), 10000));
    QCOMPARE(paste(), QStringLiteral("珠格 错误"));
}

void ClipboardTest::unreachableDisplayFails()
{
    QProcessEnvironment environment = displayEnvironment();
    environment.insert(QStringLiteral("DISPLAY"),
        QStringLiteral(":%1").arg(m_desktop->displayName().mid(1).toInt() + 500));
    QProcess copy;
    copy.setProcessEnvironment(environment);
    dieWithTest(copy);
    copy.start(program, { "perform", "copy", "42" });
    QVERIFY(copy.waitForFinished(20000));
    QCOMPARE(copy.exitStatus(), QProcess::NormalExit);
    QCOMPARE(copy.exitCode(), 1);
    const QByteArray error = copy.readAllStandardError();
    QVERIFY2(error.startsWith("beadgrid-widget: nothing was copied") && error.count('\n') == 1,
        error.constData());
    // An owner that could not take the clipboard does not linger.
    for (pid_t owner : adoptedOwners())
        QVERIFY(reaped(owner, 10000));
}

QTEST_GUILESS_MAIN(ClipboardTest)

#include "tst_clipboard.moc"
