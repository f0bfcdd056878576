// SPDX-License-Identifier: GPL-3.0-or-later
#include "FileLock.h"
#include "LocalRequestServer.h"
#include "ManualClock.h"
#include "RuntimeDirectory.h"
#include "TestEnvironment.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalSocket>
#include <QTest>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

using platform::LocalRequestServer;

/// The per-user lock, socket server and runtime folder that single instances and the widget
/// host stand on.
class LocalSocketsTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void leftoverLockNeverBlocks_data();
    void leftoverLockNeverBlocks();
    void liveLockBlocks();
    void idleConnectionsAreClosed();
    void connectionsAreCapped();
    void listensAgainAfterAcceptFailed();
    void clientThatNeverReadsIsDropped();
    void clientGetsTheAnswerOrNone_data();
    void clientGetsTheAnswerOrNone();
    void runtimeFolder_data();
    void runtimeFolder();

private:
    /// A client that sends byte and waits for one byte back; -1 when none came.
    int ask(char byte);

    // The server runs on the clock, and its socket lies in the environment's folder, so cleanup()
    // frees these in the reverse order of their making.
    std::unique_ptr<TestEnvironment> m_env;
    std::unique_ptr<ManualClock> m_clock;
    std::unique_ptr<LocalRequestServer> m_server;
    QString m_path;
};

void LocalSocketsTest::init()
{
    m_env = std::make_unique<TestEnvironment>();
    m_clock = std::make_unique<ManualClock>();
    // Installed before the server is made, so that its deadlines run on this clock and a test
    // moves them with advance() instead of sleeping.
    platform::Clock::setSystem(m_clock.get());
    QVERIFY(QDir().mkpath(m_env->runtimeDir()));
    m_path = m_env->runtimeDir() + "/test.socket";
    m_server = std::make_unique<LocalRequestServer>();
    // An echo service: what a single instance and the host answer is one byte too.
    connect(m_server.get(), &LocalRequestServer::request, this,
        [](platform::LocalConnection *connection, quint8 byte) { connection->reply(byte); });
}

void LocalSocketsTest::cleanup()
{
    // The server goes while its clock still exists. The system clock is a plain pointer to
    // m_clock, so it is cleared before the object behind it is freed.
    m_server.reset();
    platform::Clock::setSystem(nullptr);
    m_clock.reset();
    m_env.reset();
}

// The answer starts at -2 for "still running", which the loop can tell from -1 for "failed". The
// client's three waits take at most 60 s together, less than the loop's 70 s, so it ends by itself
// before join(). Going through quint8 keeps byte 0xff apart from a failure: it gives 255, not -1.
int LocalSocketsTest::ask(char byte)
{
    // From another thread, as another process would, while this one's event loop serves.
    std::atomic<int> answer = -2;
    std::thread client([&] {
        QLocalSocket socket;
        socket.connectToServer(m_path);
        char got = 0;
        const bool ok = socket.waitForConnected(20000) && socket.putChar(byte)
            && socket.waitForBytesWritten(20000) && socket.waitForReadyRead(20000)
            && socket.getChar(&got);
        answer = ok ? int(quint8(got)) : -1;
    });
    QElapsedTimer waited;
    waited.start();
    while (answer == -2 && waited.elapsed() < 70000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    client.join();
    return answer;
}

void LocalSocketsTest::leftoverLockNeverBlocks_data()
{
    QTest::addColumn<QString>("leftover");
    QTest::newRow("empty file") << "empty";
    QTest::newRow("garbage") << "garbage";
    QTest::newRow("the pid of a process that is gone") << "pid";
    QTest::newRow("a folder") << "folder";
}

// Each row leaves something at the lock's path that no living process holds. tryLock() has to
// succeed whatever lies there, even a folder where a file is expected.
void LocalSocketsTest::leftoverLockNeverBlocks()
{
    QFETCH(QString, leftover);
    const QString path = m_env->runtimeDir() + "/beadgrid.lock";
    if (leftover == "folder") {
        QVERIFY(QDir().mkpath(path));
    } else {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The length is passed because the bytes contain a zero, at which a plain C string would
        // end.
        if (leftover == "garbage")
            file.write("\xff\xfe not a lock \0\n", 17);
        else if (leftover == "pid")
            file.write("999999\nbeadgrid\nsomehost\n");
    }
    platform::FileLock lock(path);
    QVERIFY(lock.tryLock());
}

void LocalSocketsTest::liveLockBlocks()
{
    const QString path = m_env->runtimeDir() + "/beadgrid.lock";
    auto first = std::make_unique<platform::FileLock>(path);
    QVERIFY(first->tryLock());
    // Both locks belong to this process, so the refusal cannot rest on the holder having another
    // pid.
    platform::FileLock second(path);
    QVERIFY(!second.tryLock());
    // Destroying the holder releases the lock. The object that was refused is then tried again, so
    // a failed try must leave it usable.
    first.reset();
    QVERIFY(second.tryLock());
}

void LocalSocketsTest::idleConnectionsAreClosed()
{
    QVERIFY(m_server->listen(m_path));
    QLocalSocket silent;
    silent.connectToServer(m_path);
    QVERIFY(silent.waitForConnected(5000));
    // The client counts as connected once the kernel has queued it. The server takes it up only
    // when the event loop runs, hence the polling.
    QTRY_COMPARE(m_server->connectionCount(), 1);
    // A request keeps a connection open; silence for idleMs closes it.
    m_clock->advance(LocalRequestServer::idleMs - 1);
    QCOMPARE(m_server->connectionCount(), 1);
    // The limit is exact: still open at idleMs - 1, closed at idleMs. The count is read without
    // running the event loop, so the server must drop the connection within advance() itself. The
    // client learns of it later, through its socket.
    m_clock->advance(1);
    QCOMPARE(m_server->connectionCount(), 0);
    QTRY_COMPARE(silent.state(), QLocalSocket::UnconnectedState);
}

void LocalSocketsTest::connectionsAreCapped()
{
    QVERIFY(m_server->listen(m_path));
    // Far more idle clients than the server keeps: it never holds more than its cap, and a
    // client that asks among them is still answered.
    std::vector<std::unique_ptr<QLocalSocket>> idle;
    for (int i = 0; i < 200; ++i) {
        // Kept in the vector until the test ends, so that no client closes its own end and lowers
        // the count for the server.
        idle.push_back(std::make_unique<QLocalSocket>());
        idle.back()->connectToServer(m_path);
        // The server accepts on this thread's event loop.
        QTRY_COMPARE(idle.back()->state(), QLocalSocket::ConnectedState);
        QVERIFY(m_server->connectionCount() <= LocalRequestServer::maxConnections);
    }
    // One more client on top of the 200 idle ones, answered by the echo handler from init().
    QCOMPARE(ask(42), 42);
    QVERIFY(m_server->connectionCount() <= LocalRequestServer::maxConnections);
}

void LocalSocketsTest::listensAgainAfterAcceptFailed()
{
    QVERIFY(m_server->listen(m_path));
    // Nothing is looked at while it listens.
    QCOMPARE(m_clock->pendingCount(), 0);
    // A connection arrives while the process has no descriptor left: the accept fails, and the
    // server closes its socket and removes the socket file until it tries again.
    QLocalSocket early;
    early.connectToServer(m_path);
    // Completes in the kernel's queue without running the event loop, so the server has not
    // accepted yet when the descriptors run out.
    QVERIFY(early.waitForConnected(20000));
    rlimit limit {};
    QVERIFY(::getrlimit(RLIMIT_NOFILE, &limit) == 0);
    const rlimit saved = limit;
    // A low soft limit lets the loop below use up the descriptors after a few hundred calls at
    // most. Those already open stay open.
    limit.rlim_cur = 256;
    QVERIFY(::setrlimit(RLIMIT_NOFILE, &limit) == 0);
    std::vector<int> taken;
    for (int fd; (fd = ::dup(0)) >= 0;)
        taken.push_back(fd);
    // Runs the event loop, in which the server now tries to accept the waiting connection and
    // fails.
    QTRY_VERIFY_WITH_TIMEOUT(!m_server->isListening(), 20000);
    // Given back before the retry, since a new listening socket needs a descriptor, as does the
    // client in ask().
    for (const int fd : taken)
        ::close(fd);
    QVERIFY(::setrlimit(RLIMIT_NOFILE, &saved) == 0);
    QVERIFY(!QFile::exists(m_path));
    // The check waits for the event that follows the failure.
    QTRY_COMPARE_WITH_TIMEOUT(m_clock->pendingCount(), 1, 20000);
    // The retry is due at exactly retryMs: one millisecond earlier the server is still closed, and
    // the last one makes it listen within advance().
    m_clock->advance(LocalRequestServer::retryMs - 1);
    QVERIFY(!m_server->isListening());
    m_clock->advance(1);
    QVERIFY(m_server->isListening());
    // Listening alone does not prove service, so a full request goes through the new socket.
    QCOMPARE(ask(7), 7);
}

void LocalSocketsTest::clientThatNeverReadsIsDropped()
{
    // A client sending request after request without reading an answer once made the server
    // keep every answer in memory, and serve it for as long as it kept sending.
    QVERIFY(m_server->listen(m_path));
    // Ends the attempt if the server never hangs up. dropped then stays false, and the check fails
    // with the number of bytes sent.
    constexpr qint64 sendAtMost = qint64(64) * 1024 * 1024;
    std::atomic<bool> finished = false;
    std::atomic<qint64> sent = 0;
    std::atomic<bool> dropped = false;
    std::thread client([&] {
        // A plain socket that is never read from: the answers fill the kernel's buffers and then
        // wait at the server.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        const QByteArray name = QFile::encodeName(m_path);
        std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
        if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0) {
            // One byte is one request, so a full buffer asks for 65536 answers, and 1024 full
            // buffers reach the 64 MiB limit.
            const QByteArray requests(64 * 1024, 'r');
            while (sent < sendAtMost) {
                // Without MSG_NOSIGNAL, sending to a closed connection would raise SIGPIPE and end
                // the test process instead of returning an error.
                const ssize_t n
                    = ::send(fd, requests.constData(), size_t(requests.size()), MSG_NOSIGNAL);
                if (n < 0) {
                    // A peer that hung up shows as either of these. Another error ends the loop
                    // too but does not count as being dropped.
                    dropped = errno == EPIPE || errno == ECONNRESET;
                    break;
                }
                // send() may take only part of the buffer, so the bytes it accepted are counted.
                sent += n;
            }
        }
        if (fd >= 0)
            ::close(fd);
        finished = true;
    });
    QElapsedTimer waited;
    waited.start();
    while (!finished && waited.elapsed() < 120000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    client.join();
    QVERIFY2(dropped, qPrintable(QString::number(sent)));
    QTRY_COMPARE(m_server->connectionCount(), 0);
    // Others are served as before.
    QCOMPARE(ask(9), 9);
}

void LocalSocketsTest::clientGetsTheAnswerOrNone_data()
{
    QTest::addColumn<QString>("server");
    QTest::addColumn<int>("timeoutMs");
    QTest::addColumn<bool>("connected");
    QTest::addColumn<int>("answer"); // -1: none
    QTest::newRow("answers") << "echo" << 20000 << true << 5;
    QTest::newRow("hangs up without an answer") << "finish" << 20000 << true << -1;
    QTest::newRow("keeps silent past the deadline") << "silent" << 200 << true << -1;
    QTest::newRow("no server") << "none" << 20000 << false << -1;
}

void LocalSocketsTest::clientGetsTheAnswerOrNone()
{
    QFETCH(QString, server);
    QFETCH(int, timeoutMs);
    QFETCH(bool, connected);
    QFETCH(int, answer);
    // Removes the echo handler that init() connected. It would otherwise answer in the rows that
    // expect no answer.
    m_server->disconnect(this);
    connect(m_server.get(), &LocalRequestServer::request, this,
        [server](platform::LocalConnection *connection, quint8 byte) {
            if (server == "echo")
                connection->reply(byte);
            else if (server == "finish")
                connection->finish();
        });
    if (server != "none")
        QVERIFY(m_server->listen(m_path));
    std::atomic<bool> done = false;
    // Written by the client thread and read only after join(), so it needs no lock of its own.
    LocalRequestServer::Answer got;
    std::thread client([&] {
        got = LocalRequestServer::ask(m_path, 5, QDeadlineTimer(timeoutMs));
        done = true;
    });
    QElapsedTimer waited;
    waited.start();
    while (!done && waited.elapsed() < 70000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    client.join();
    // Both the missing server and the missing answer give -1 below. Only this flag tells them
    // apart.
    QCOMPARE(got.connected, connected);
    QCOMPARE(got.byte ? int(*got.byte) : -1, answer);
}

void LocalSocketsTest::runtimeFolder_data()
{
    QTest::addColumn<QString>("xdg");
    QTest::addColumn<QString>("expected");
    QTest::newRow("a private XDG_RUNTIME_DIR") << "private"
                                               << "xdg";
    QTest::newRow("unset") << "unset"
                           << "fallback";
    QTest::newRow("XDG_RUNTIME_DIR open to others") << "open"
                                                    << "fallback";
    QTest::newRow("fallback name taken by another user") << "taken"
                                                         << "none";
}

void LocalSocketsTest::runtimeFolder()
{
    QFETCH(QString, xdg);
    QFETCH(QString, expected);
    // The fallback goes under TMPDIR, here a folder of the test's own.
    const QString tmp = m_env->root() + "/tmp";
    QVERIFY(QDir().mkpath(tmp));
    const QByteArray savedTmp = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(tmp));
    const QString runtime = m_env->runtimeDir();
    // The user's id is part of the name, so users who share a temporary folder get different
    // fallbacks.
    const QString fallback = tmp + "/beadgrid-" + QString::number(::getuid());
    ::chmod(QFile::encodeName(runtime).constData(), xdg == "open" ? 0755 : 0700);
    if (xdg == "unset" || xdg == "taken")
        qunsetenv("XDG_RUNTIME_DIR");
    if (xdg == "taken") {
        if (::getuid() != 0)
            QSKIP("making a folder of another user needs root");
        QVERIFY(QDir().mkpath(fallback));
        // Any owner other than the running user serves here. Giving a folder away takes root,
        // hence the skip above.
        QVERIFY(::chown(QFile::encodeName(fallback).constData(), 65534, 65534) == 0);
    }

    QString why;
    const QString dir = platform::runtimeDirectory(&why);
    // Put back before the comparisons, because a failing one returns at once. isNull() tells a
    // variable that was unset from one that was set but empty.
    if (savedTmp.isNull())
        qunsetenv("TMPDIR");
    else
        qputenv("TMPDIR", savedTmp);
    if (expected == "xdg") {
        QCOMPARE(dir, runtime);
    } else if (expected == "fallback") {
        QCOMPARE(dir, fallback);
        // lstat() looks at the entry itself, so a symbolic link in the folder's place is not
        // mistaken for the folder it points to.
        struct stat status = {};
        QCOMPARE(::lstat(QFile::encodeName(dir).constData(), &status), 0);
        // The mask drops the file type bits: a private folder's mode of 040700 becomes 0700.
        QCOMPARE(int(status.st_mode & 0777), 0700);
        QCOMPARE(status.st_uid, ::getuid());
    } else {
        // An empty path is how failure is reported, with the reason in why.
        QVERIFY(dir.isEmpty());
        QVERIFY2(why.contains("another user"), qPrintable(why));
    }
}

QTEST_GUILESS_MAIN(LocalSocketsTest)
#include "tst_localsockets.moc"
