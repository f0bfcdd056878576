#include "SingleInstance.h"
#include "TestEnvironment.h"

#include <QDir>
#include <QFile>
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
    void peers_data();
    void peers();
};

void SingleInstanceTest::laterLaunchReachesTheRunningOne()
{
    TestEnvironment env;
    const QString dir = env.runtimeDir();
    QVERIFY(QDir().mkpath(dir));
    // A lock file a crashed instance of an older version left, unreadable to it.
    QFile leftover(dir + "/beadgrid.lock");
    QVERIFY(leftover.open(QIODevice::WriteOnly));
    leftover.write("garbage");
    leftover.close();

    SingleInstance running(dir);
    QVERIFY(running.claim());
    QVERIFY(running.listen());
    QSignalSpy messages(&running, &SingleInstance::messageReceived);

    SingleInstance later(dir);
    QVERIFY(!later.claim());
    // The running one answers from this thread's event loop, so the later one asks from
    // another thread, as another process would.
    bool answered = false;
    std::unique_ptr<QThread> asker(QThread::create([&] {
        SingleInstance client(dir);
        answered = client.send(InstanceMessage::ShowWindow, 20000);
    }));
    asker->start();
    QTRY_VERIFY_WITH_TIMEOUT(asker->isFinished(), 30000);
    QVERIFY(answered);
    QCOMPARE(messages.count(), 1);
    QCOMPARE(messages.first().at(0).value<InstanceMessage>(), InstanceMessage::ShowWindow);

    // Without a usable runtime folder nothing is claimed (the app then says why).
    QVERIFY(!SingleInstance(QString()).claim());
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
    SingleInstance instance(dir.path());
    QVERIFY(instance.claim());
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
