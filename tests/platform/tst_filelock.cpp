// SPDX-License-Identifier: GPL-3.0-or-later
#include "FileLock.h"
#include "TestEnvironment.h"

#include <QFile>
#include <QTest>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <memory>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using platform::FileLock;

// Checks that a FileLock shuts out a second holder, vanishes with a killed process and reports
// failure where its file cannot be created. The first two tests synchronise on real events, a
// waiting request listed by the kernel and a byte through a pipe, so that they do not depend on
// guessed delays.
class FileLockTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void excludesASecondHolder();
    void diesWithItsHolder();
    void failsWhereNoFileCanBe();
};

void FileLockTest::excludesASecondHolder()
{
    TestEnvironment env;
    const QString path = env.dataHome() + "/domain/store.json.lock";
    FileLock first(path);
    QVERIFY(first.lock());
    QVERIFY(first.isLocked());
    QVERIFY(!(QFile::permissions(path) & (QFileDevice::ReadGroup | QFileDevice::ReadOther)));

    // Atomic because the waiting thread sets it while this thread reads it.
    std::atomic<bool> acquired = false;
    std::unique_ptr<QThread> waiter(QThread::create([&] {
        FileLock second(path);
        second.lock();
        acquired = true;
    }));
    waiter->start();
    // The kernel lists a lock request that waits with "->" before it.
    struct stat file = {};
    QVERIFY(::stat(QFile::encodeName(path).constData(), &file) == 0);
    // The inode stands last in the device:inode field. The colon and the space around it keep
    // inode 12 from matching 112 or 123.
    const QByteArray inode = ':' + QByteArray::number(qulonglong(file.st_ino)) + ' ';
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            QFile locks(QStringLiteral("/proc/locks"));
            if (!locks.open(QIODevice::ReadOnly))
                return false;
            const QList<QByteArray> lines = locks.readAll().split('\n');
            return std::any_of(lines.cbegin(), lines.cend(), [&](const QByteArray &line) {
                return line.contains("-> FLOCK") && line.contains(inode);
            });
        }(),
        10000);
    // Checked once the request is known to be queued; earlier, false might just mean that the
    // thread had not started.
    QVERIFY(!acquired);
    first.unlock();
    QVERIFY(waiter->wait(5000));
    QVERIFY(acquired);
}

void FileLockTest::diesWithItsHolder()
{
    TestEnvironment env;
    const QString path = env.runtimeDir() + "/held.lock";
    int ready[2];
    QVERIFY(::pipe(ready) == 0);
    const pid_t holder = ::fork();
    if (holder == 0) {
        FileLock lock(path);
        lock.lock();
        ::write(ready[1], "x", 1);
        ::pause();
        ::_exit(0);
    }
    char c;
    // Waits for the child's byte, sent after its lock() call, so the kill cannot come too early.
    QCOMPARE(::read(ready[0], &c, 1), ssize_t(1));
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    // A crashed holder leaves no stale lock.
    FileLock lock(path);
    // The child was killed without running destructors, and waitpid() has seen it end, so the
    // kernel has already released its lock.
    QVERIFY(lock.lock());
    ::close(ready[0]);
    ::close(ready[1]);
}

void FileLockTest::failsWhereNoFileCanBe()
{
    TestEnvironment env;
    QFile blocker(env.root() + "/file");
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // An ordinary file stands where a folder is needed, so creating the lock file fails even for
    // root.
    FileLock lock(env.root() + "/file/below.lock");
    QVERIFY(!lock.lock());
    QVERIFY(!lock.isLocked());
}

QTEST_GUILESS_MAIN(FileLockTest)
#include "tst_filelock.moc"
