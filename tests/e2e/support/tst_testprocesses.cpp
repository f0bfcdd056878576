// SPDX-License-Identifier: GPL-3.0-or-later
#include "TestProcesses.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>
#include <QThread>

#include <cerrno>
#include <csignal>
#include <cstdio>

// Whether the processes an end-to-end test starts in a group of their own end with it: when
// it stops them, and when it is killed, as a CTest timeout does, with children of theirs that
// neither know of the test nor die with their parent, and that ignore SIGTERM.

namespace {

constexpr const char *helperVariable = "BEADGRID_GROUP_HELPER";
// A shell that ignores SIGTERM, with a child and a grandchild that do too.
const QStringList stubborn { QStringLiteral("-c"),
    QStringLiteral("trap '' TERM; (trap '' TERM; sleep 300 & wait) & sleep 300 & wait") };

bool groupAlive(pid_t group)
{
    return ::kill(-group, 0) == 0 || errno != ESRCH;
}

// The group's members (the fifth field of a process's stat is its group).
int members(pid_t group)
{
    int count = 0;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString &entry : entries) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        if (!entry.front().isDigit() || !stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        count += fields.size() > 2 && fields.at(2).toLongLong() == group;
    }
    return count;
}

// Run as a child of the test: starts the stubborn group, says its number, and waits to be
// killed.
int helperMain(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QProcess shell;
    startInOwnGroup(shell, QStringLiteral("sh"), stubborn);
    std::printf("%lld\n", shell.processId());
    std::fflush(stdout);
    for (;;)
        QThread::sleep(60);
}

} // namespace

class TestProcessesTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void stoppingEndsTheWholeGroup();
    void aKilledTestLeavesNothing();
};

void TestProcessesTest::stoppingEndsTheWholeGroup()
{
    QProcess shell;
    startInOwnGroup(shell, QStringLiteral("sh"), stubborn);
    QVERIFY(shell.waitForStarted());
    const pid_t group = pid_t(shell.processId());
    QTRY_COMPARE_WITH_TIMEOUT(members(group), 4, 10000);
    stopProcess(shell);
    QCOMPARE(shell.state(), QProcess::NotRunning);
    QVERIFY2(!groupAlive(group), "a process of the group outlived the stop");
}

void TestProcessesTest::aKilledTestLeavesNothing()
{
    QProcess helper;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(helperVariable), QStringLiteral("1"));
    helper.setProcessEnvironment(environment);
    helper.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    dieWithTest(helper);
    helper.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY(helper.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(helper.canReadLine(), 10000);
    const pid_t group = pid_t(helper.readLine().trimmed().toLongLong());
    QVERIFY(group > 0);
    QTRY_COMPARE_WITH_TIMEOUT(members(group), 4, 10000);

    helper.kill();
    QVERIFY(helper.waitForFinished(10000));
    // The watchdog sends SIGTERM, then SIGKILL three seconds later.
    QTRY_VERIFY2_WITH_TIMEOUT(!groupAlive(group), "the group outlived the killed test", 15000);
}

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsSet(helperVariable))
        return helperMain(argc, argv);
    QCoreApplication app(argc, argv);
    TestProcessesTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_testprocesses.moc"
