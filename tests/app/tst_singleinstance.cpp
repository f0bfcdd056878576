#include "SingleInstance.h"
#include "TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

class SingleInstanceTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void laterLaunchReachesTheRunningOne();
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

QTEST_GUILESS_MAIN(SingleInstanceTest)
#include "tst_singleinstance.moc"
