// SPDX-License-Identifier: GPL-3.0-or-later
#include "SingleInstance.h"
#include "TestEnvironment.h"
#include "TestProcesses.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr uid_t nobody = 65534;

// How the child that knocked on the socket fared, as its exit code.
enum Knock { Refused = 0, Answered = 1, NoConnection = 2, NoUser = 3 };

// Forks a child that becomes uid, connects to path, asks for the window and waits for the
// answer. Only async-signal-safe calls after the fork.
pid_t knockAs(uid_t uid, const QByteArray &path)
{
    const pid_t pid = ::fork();
    if (pid != 0)
        return pid;
    if (uid != ::getuid() && (::setgid(uid) != 0 || ::setuid(uid) != 0))
        ::_exit(NoUser);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0)
        ::_exit(NoConnection);
    const char request = char(InstanceMessage::ShowWindow);
    if (::write(fd, &request, 1) != 1)
        ::_exit(Refused);
    pollfd readable = { fd, POLLIN, 0 };
    char answer = 0;
    if (::poll(&readable, 1, 20000) == 1 && ::read(fd, &answer, 1) == 1 && answer == request)
        ::_exit(Answered);
    ::_exit(Refused);
}

} // namespace

class SingleInstanceTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void laterLaunchReachesTheRunningOne();
    void lockThatCannotBeTaken_data();
    void lockThatCannotBeTaken();
    void unwritableDataFolder();
    void oneAppWhateverTheRuntimeFolder_data();
    void oneAppWhateverTheRuntimeFolder();
    void peers_data();
    void peers();
};

void SingleInstanceTest::laterLaunchReachesTheRunningOne()
{
    TestEnvironment env;
    const QString data = env.dataHome() + "/beadgrid";
    QVERIFY(QDir().mkpath(data));
    // A lock file a crashed instance left, with a note of a socket that is gone.
    QFile leftover(data + "/beadgrid.lock");
    QVERIFY(leftover.open(QIODevice::WriteOnly));
    leftover.write(QFile::encodeName(env.runtimeDir()) + "/beadgrid-0000000000000000.socket\n");
    leftover.close();

    SingleInstance running(data, env.runtimeDir());
    QCOMPARE(running.claim(), SingleInstance::Claim::Claimed);
    // Until it listens, it tells nobody where.
    QCOMPARE(running.holderSocketPath(), QString());
    QVERIFY(running.listen());
    QCOMPARE(running.holderSocketPath(), running.socketPath());
    QSignalSpy messages(&running, &SingleInstance::messageReceived);

    // A later launch that would listen in another runtime folder finds the running one's.
    QTemporaryDir otherRuntime;
    SingleInstance later(data, otherRuntime.path());
    QCOMPARE(later.claim(), SingleInstance::Claim::Held);
    QCOMPARE(later.holderSocketPath(), running.socketPath());
    // The running one answers from this thread's event loop, so the later one asks from
    // another thread, as another process would.
    bool answered = false;
    std::unique_ptr<QThread> asker(QThread::create([&] {
        SingleInstance client(data, otherRuntime.path());
        answered = client.send(InstanceMessage::ShowWindow, 20000);
    }));
    asker->start();
    QTRY_VERIFY_WITH_TIMEOUT(asker->isFinished(), 30000);
    QVERIFY(answered);
    QCOMPARE(messages.count(), 1);
    QCOMPARE(messages.first().at(0).value<InstanceMessage>(), InstanceMessage::ShowWindow);

    // Once it stops listening, its note goes with the socket.
    running.close();
    QCOMPARE(later.holderSocketPath(), QString());
}

void SingleInstanceTest::lockThatCannotBeTaken_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");
    QTest::newRow("symbolic link") << "link"
                                   << "is a symbolic link";
    QTest::newRow("another user's file") << "foreign"
                                         << "belongs to another user";
}

void SingleInstanceTest::lockThatCannotBeTaken()
{
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    if (kind == "foreign" && ::geteuid() != 0)
        QSKIP("a file of another user needs root");
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString data = root.path() + "/beadgrid";
    QVERIFY(QDir().mkpath(data));
    const QString lock = data + "/beadgrid.lock";
    if (kind == "link") {
        QVERIFY(QFile::link(root.path() + "/elsewhere", lock));
        // No instance runs: the reason is what stands in the way, not one that does not answer.
        SingleInstance instance(data, root.path());
        QCOMPARE(instance.claim(), SingleInstance::Claim::Failed);
        QVERIFY2(instance.errorString().contains(reason) && instance.errorString().contains(lock),
            qPrintable(instance.errorString()));
        return;
    }
    // Root's file in the data folder of a user, who then tries to start.
    QFile file(lock);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner));
    QVERIFY(QFile::setPermissions(root.path(),
        QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ExeGroup
            | QFile::ExeOther));
    QCOMPARE(::chown(QFile::encodeName(data).constData(), nobody, nobody), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setgid(nobody) != 0 || ::setuid(nobody) != 0)
            ::_exit(NoUser);
        SingleInstance instance(data, root.path());
        const bool told = instance.claim() == SingleInstance::Claim::Failed
            && instance.errorString().contains(reason) && instance.errorString().contains(lock);
        ::_exit(told ? 0 : 1);
    }
    QVERIFY(child > 0);
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    QVERIFY(WIFEXITED(status));
    QCOMPARE(WEXITSTATUS(status), 0);
}

void SingleInstanceTest::unwritableDataFolder()
{
    // Nothing can be saved there either: the app still starts, locked in its runtime folder.
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString data = root.path() + "/data";
    const QString runtime = root.path() + "/runtime";
    QVERIFY(QDir().mkpath(data));
    QVERIFY(QDir().mkpath(runtime));
    const auto open = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
        | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;
    QVERIFY(QFile::setPermissions(root.path(), open));
    QVERIFY(QFile::setPermissions(data, open & ~QFile::WriteOwner));
    const bool asRoot = ::geteuid() == 0;
    // Root writes anywhere: the claim is then made by a user, who may enter but not write.
    if (asRoot)
        QCOMPARE(::chown(QFile::encodeName(runtime).constData(), nobody, nobody), 0);
    const auto claims = [&] {
        SingleInstance first(data, runtime);
        SingleInstance second(data, runtime);
        return first.claim() == SingleInstance::Claim::Claimed
            && first.lockPath() == runtime + "/beadgrid.lock"
            && second.claim() == SingleInstance::Claim::Held;
    };
    if (!asRoot) {
        QVERIFY(claims());
        return;
    }
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setgid(nobody) != 0 || ::setuid(nobody) != 0)
            ::_exit(NoUser);
        ::_exit(claims() ? 0 : 1);
    }
    QVERIFY(child > 0);
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    QVERIFY(WIFEXITED(status));
    QCOMPARE(WEXITSTATUS(status), 0);
}

void SingleInstanceTest::oneAppWhateverTheRuntimeFolder_data()
{
    // What XDG_RUNTIME_DIR says at the first launch and at the second: unset, a folder that
    // does not exist, or one that exists (made between the two launches where the first was
    // told of it while it did not exist).
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::newRow("missing") << "missing"
                             << "missing";
    QTest::newRow("appears between them") << "missing"
                                          << "appeared";
    QTest::newRow("unset") << "unset"
                           << "unset";
    QTest::newRow("unset, then set") << "unset"
                                     << "appeared";
}

void SingleInstanceTest::oneAppWhateverTheRuntimeFolder()
{
    QFETCH(QString, first);
    QFETCH(QString, second);
    TestEnvironment env;
    const QString runtime = env.root() + "/run-user";
    auto environment = [&](const QString &runtimeFolder) {
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert("QT_QPA_PLATFORM", "offscreen");
        e.insert("HOME", env.root());
        e.remove("DBUS_SESSION_BUS_ADDRESS");
        if (runtimeFolder == "unset")
            e.remove("XDG_RUNTIME_DIR");
        else
            e.insert("XDG_RUNTIME_DIR", runtime);
        return e;
    };
    QVERIFY(!QFileInfo::exists(runtime));
    QProcess running;
    running.setProcessEnvironment(environment(first));
    running.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    dieWithTest(running);
    running.start(BEADGRID_PROGRAM);
    QVERIFY(running.waitForStarted(10000));
    // It holds the lock before its session writes the voice into the settings.
    auto started = [&] {
        QFile settings(env.configHome() + "/beadgrid/beadgrid.conf");
        return settings.open(QIODevice::ReadOnly) && settings.readAll().contains("speechVoice");
    };
    QTRY_VERIFY_WITH_TIMEOUT(started() || running.state() != QProcess::Running, 30000);
    QCOMPARE(running.state(), QProcess::Running);
    if (second == "appeared") {
        QVERIFY(QDir().mkpath(runtime));
        QVERIFY(QFile::setPermissions(
            runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    }

    // The second launch hands over to the first and ends; it never runs beside it.
    const ProcessRun later = runHeadless(BEADGRID_PROGRAM, {}, environment(second));
    QVERIFY2(later.exitCode == 0, later.err.constData());
    QCOMPARE(running.state(), QProcess::Running);

    running.terminate();
    QVERIFY(running.waitForFinished(30000));
    QCOMPARE(running.exitStatus(), QProcess::NormalExit);
    QCOMPARE(running.exitCode(), 0);
}

void SingleInstanceTest::peers_data()
{
    QTest::addColumn<bool>("otherUser");
    QTest::addColumn<int>("knock");
    QTest::newRow("same user") << false << int(Answered);
    QTest::newRow("another user") << true << int(Refused);
}

void SingleInstanceTest::peers()
{
    QFETCH(bool, otherUser);
    QFETCH(int, knock);
    if (otherUser && ::geteuid() != 0)
        QSKIP("connecting as another user needs root");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    SingleInstance instance(dir.path(), dir.path());
    QCOMPARE(instance.claim(), SingleInstance::Claim::Claimed);
    QVERIFY(instance.listen());
    QSignalSpy received(&instance, &SingleInstance::messageReceived);
    // Open the folder and the socket to everyone, so that only the peer check stands between
    // another user and the calculator.
    QVERIFY(QFile::setPermissions(dir.path(),
        QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ExeGroup
            | QFile::ExeOther));
    QVERIFY(QFile::setPermissions(instance.socketPath(),
        QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::WriteGroup
            | QFile::ReadOther | QFile::WriteOther));

    const pid_t child
        = knockAs(otherUser ? nobody : ::getuid(), QFile::encodeName(instance.socketPath()));
    QVERIFY(child > 0);
    int status = 0;
    bool reaped = false;
    // QTRY_ evaluates its condition more than once: reap only once.
    auto ended = [&] { return reaped || (reaped = ::waitpid(child, &status, WNOHANG) == child); };
    QTRY_VERIFY_WITH_TIMEOUT(ended(), 30000);
    QVERIFY(WIFEXITED(status));
    QCOMPARE(WEXITSTATUS(status), knock);
    QCOMPARE(received.size(), knock == Answered ? 1 : 0);
}

QTEST_GUILESS_MAIN(SingleInstanceTest)
#include "tst_singleinstance.moc"
