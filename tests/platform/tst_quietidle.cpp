// SPDX-License-Identifier: GPL-3.0-or-later
// The toolkit's own threads that would wake a resting program: Qt's raster engine fills large
// antialiased shapes on pooled threads, and only while those are the global pool's does
// quietIdleToolkit() keep them from ending, each with a wake of its own, 30 s later.
#include "QuietIdle.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QLibraryInfo>
#include <QMutex>
#include <QPainter>
#include <QPixmapCache>
#include <QSemaphore>
#include <QSet>
#include <QTest>
#include <QThreadPool>

#include <unistd.h>

namespace {

/// The ids of this process's threads that Qt's thread pools made.
QSet<QString> pooledThreads()
{
    QSet<QString> ids;
    const QString tasks = QStringLiteral("/proc/self/task");
    for (const QString &tid : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks + QLatin1Char('/') + tid + QStringLiteral("/comm"));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == "Thread (pooled)")
            ids.insert(tid);
    }
    return ids;
}

/// The threads that run the global pool's tasks when it is asked for all it has at once: its
/// idle threads are taken before new ones are made.
QSet<QString> globalPoolThreads()
{
    QThreadPool *pool = QThreadPool::globalInstance();
    const int count = pool->maxThreadCount();
    QSemaphore started;
    QSemaphore release;
    QSemaphore finished;
    QMutex lock;
    QSet<QString> ids;
    for (int i = 0; i < count; ++i) {
        pool->start([&] {
            {
                const QMutexLocker locked(&lock);
                ids.insert(QString::number(::gettid()));
            }
            started.release();
            // Held until every task runs, so that each has a thread of its own.
            release.tryAcquire(1, 30000);
            finished.release();
        });
    }
    const bool all = started.tryAcquire(count, 30000);
    release.release(count);
    finished.tryAcquire(count, 30000);
    return all ? ids : QSet<QString>();
}

} // namespace

class QuietIdleTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void largeFillsRunOnTheKeptPool();
};

void QuietIdleTest::largeFillsRunOnTheKeptPool()
{
    if (!platform::isFillPoolKnown())
        QFAIL(qPrintable(QStringLiteral("quietIdleToolkit() was checked against Qt 6.4, "
                                        "this is Qt %1: see where its fills run now")
                             .arg(QLibraryInfo::version().toString())));
    platform::quietIdleToolkit();
    QCOMPARE(QThreadPool::globalInstance()->expiryTimeout(), -1);
    QCOMPARE(QPixmapCache::cacheLimit(), 0);
    const QSet<QString> before = pooledThreads();

    // A translucent key background at the size of a card: many antialiased spans blended
    // (an opaque colour is copied, on the painting thread).
    QImage image(400, 420, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(40, 120, 200, 160));
    painter.drawRoundedRect(QRectF(0.5, 0.5, 399, 419), 24, 24);
    painter.end();
    QCOMPARE(image.pixelColor(200, 210).alpha(), 160);

    const QSet<QString> filling = pooledThreads() - before;
    QVERIFY2(!filling.isEmpty(),
        "Qt filled on no pooled thread: keeping the global pool's threads is no longer needed");
    const QSet<QString> global = globalPoolThreads();
    QVERIFY2(!global.isEmpty(), "the global pool did not run its tasks");
    QVERIFY2(global.contains(filling),
        "Qt filled on threads of another pool than the global one, which no longer keeps "
        "them from ending");
}

QTEST_MAIN(QuietIdleTest)
#include "tst_quietidle.moc"
