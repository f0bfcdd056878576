// SPDX-License-Identifier: GPL-3.0-or-later
#include "StartupTask.h"

#include <QTest>

#include <future>

// Start-up work on a thread of its own, which the main thread asks about without waiting.
class TestStartupTask : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void doneOnlyOnceTheWorkHasRun();
};

void TestStartupTask::doneOnlyOnceTheWorkHasRun()
{
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    bool ran = false;
    platform::StartupTask task([released, &ran] {
        released.wait();
        ran = true;
    });
    // The work is held: it cannot have finished.
    QVERIFY(!task.isDone());
    release.set_value();
    task.wait();
    QVERIFY(task.isDone());
    QVERIFY(ran);
}

QTEST_GUILESS_MAIN(TestStartupTask)
#include "tst_startuptask.moc"
