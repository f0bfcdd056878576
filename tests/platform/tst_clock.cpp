// SPDX-License-Identifier: GPL-3.0-or-later
#include "Clock.h"
#include "ManualClock.h"

#include <QSignalSpy>
#include <QTest>

#include <memory>

// Holds a hand-driven clock and the process-wide platform::Clock to the same promises: a callback
// runs when it is due, in order, and not once it is cancelled or its context object is gone. The
// manual tests move time through advance(), so they compare exact times. The system tests wait in
// the event loop with QTRY_VERIFY, so they check order and a lower bound instead. The last test
// also swaps the process-wide clock for a manual one and back.
class ClockTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void manualRunsDueCallbacksInTimeOrder();
    void manualRunsCallbacksScheduledDuringAdvance();
    void manualSkipsCancelledAndOrphaned();
    void systemRunsAndCancels();
    void systemGuardsItsContext();
};

void ClockTest::manualRunsDueCallbacksInTimeOrder()
{
    ManualClock clock;
    const QDateTime start = clock.now();
    QObject context;
    QStringList ran;
    QList<qint64> times;
    auto note = [&](const QString &name) {
        // The name is captured by copy because the callback runs long after note() has returned
        // and its argument is gone.
        return [&, name] {
            ran << name;
            times << clock.monotonicMs();
        };
    };
    clock.schedule(30, &context, note(QStringLiteral("c")));
    clock.schedule(10, &context, note(QStringLiteral("a")));
    clock.schedule(10, &context, note(QStringLiteral("b")));
    // Due one millisecond past the advance below, so it must stay behind as the one pending
    // callback until advance(1) reaches 31.
    clock.schedule(31, &context, note(QStringLiteral("late")));

    clock.advance(30);
    QCOMPARE(ran, QStringList({ "a", "b", "c" }));
    QCOMPARE(times, QList<qint64>({ 10, 10, 30 }));
    QCOMPARE(clock.monotonicMs(), 30);
    QCOMPARE(clock.now(), start.addMSecs(30));
    QCOMPARE(clock.pendingCount(), 1);

    // Setting the wall clock a day ahead must not make anything due: the monotonic time stays at
    // 30.
    clock.setNow(start.addDays(1));
    QCOMPARE(clock.monotonicMs(), 30);
    clock.advance(1);
    QCOMPARE(ran.last(), QStringLiteral("late"));
    QCOMPARE(clock.now(), start.addDays(1).addMSecs(1));
}

void ClockTest::manualRunsCallbacksScheduledDuringAdvance()
{
    // A 16 ms frame loop that re-arms itself: advancing 100 ms must run exactly six frames,
    // each at its own time.
    ManualClock clock;
    QObject context;
    QList<qint64> frames;
    // A named std::function, since the callback has to refer to itself to schedule its next run.
    std::function<void()> frame = [&] {
        frames << clock.monotonicMs();
        clock.schedule(16, &context, frame);
    };
    clock.schedule(16, &context, frame);
    clock.advance(100);
    QCOMPARE(frames, QList<qint64>({ 16, 32, 48, 64, 80, 96 }));
    // A zero delay scheduled from a callback still runs within the same advance.
    bool immediate = false;
    clock.schedule(0, &context, [&] { clock.schedule(0, &context, [&] { immediate = true; }); });
    clock.advance(0);
    QVERIFY(immediate);
}

void ClockTest::manualSkipsCancelledAndOrphaned()
{
    ManualClock clock;
    // The callbacks add 1, 10 and 100, so the sum tells which of them ran: 100 means the one
    // without a context alone.
    int runs = 0;
    auto context = std::make_unique<QObject>();
    const auto cancelled = clock.schedule(5, context.get(), [&] { ++runs; });
    clock.schedule(5, context.get(), [&] { runs += 10; });
    clock.schedule(5, nullptr, [&] { runs += 100; });
    QVERIFY(cancelled != 0);
    clock.cancel(cancelled);
    context.reset();
    clock.advance(10);
    QCOMPARE(runs, 100);
    QCOMPARE(clock.pendingCount(), 0);
}

void ClockTest::systemRunsAndCancels()
{
    platform::Clock &clock = platform::Clock::system();
    QObject context;
    // Read before scheduling, so the measured span cannot come out shorter than the 20 ms delay.
    const qint64 before = clock.monotonicMs();
    bool ran = false;
    bool cancelledRan = false;
    const auto id = clock.schedule(20, &context, [&] { ran = true; });
    const auto cancelled = clock.schedule(5, &context, [&] { cancelledRan = true; });
    QVERIFY(id != 0 && cancelled != 0 && id != cancelled);
    clock.cancel(cancelled);
    QTRY_VERIFY(ran);
    QVERIFY(clock.monotonicMs() - before >= 20);
    // Timers run in the order they are due: the cancelled one would have run before.
    QVERIFY(!cancelledRan);
    clock.cancel(id); // cancelling a timer that fired is harmless
}

void ClockTest::systemGuardsItsContext()
{
    platform::Clock &clock = platform::Clock::system();
    bool ran = false;
    auto context = std::make_unique<QObject>();
    clock.schedule(5, context.get(), [&] { ran = true; });
    // The event loop has not turned since schedule(), so the callback cannot have run before its
    // context went.
    context.reset();
    // One due later, on a context that lives: once it has run, the first would have too.
    QObject alive;
    bool later = false;
    clock.schedule(30, &alive, [&] { later = true; });
    QTRY_VERIFY(later);
    QVERIFY(!ran);

    ManualClock manual;
    platform::Clock::setSystem(&manual);
    QCOMPARE(&platform::Clock::system(), &manual);
    // Null puts another clock back in place; this has to happen before manual goes out of scope.
    platform::Clock::setSystem(nullptr);
    QVERIFY(&platform::Clock::system() != &manual);
}

QTEST_GUILESS_MAIN(ClockTest)
#include "tst_clock.moc"
