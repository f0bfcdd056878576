// SPDX-License-Identifier: GPL-3.0-or-later
#include "Clock.h"

#include <QElapsedTimer>
#include <QHash>
#include <QPointer>
#include <QTimer>

namespace platform {

namespace {

class SystemClock final : public Clock
{
public:
    SystemClock() { m_started.start(); }

    qint64 monotonicMs() const override { return m_started.elapsed(); }
    QDateTime now() const override { return QDateTime::currentDateTime(); }

    TimerId schedule(int delayMs, QObject *context, std::function<void()> fn) override
    {
        const TimerId id = ++m_lastId;
        // A child of context dies with it, so fn never runs for a context that is gone.
        auto *timer = new QTimer(context);
        timer->setSingleShot(true);
        m_timers.insert(id, timer);
        // Fired, cancelled and orphaned timers all leave the table here at the latest.
        QObject::connect(timer, &QObject::destroyed, [this, id] { m_timers.remove(id); });
        QObject::connect(timer, &QTimer::timeout, timer, [timer, fn = std::move(fn)] {
            // Comes before fn(), which may destroy context and the timer with it.
            timer->deleteLater();
            fn();
        });
        timer->start(std::max(0, delayMs));
        return id;
    }

    void cancel(TimerId id) override
    {
        // An id that already fired or was never given out yields null, and nothing happens.
        const QPointer<QTimer> timer = m_timers.take(id);
        if (timer) {
            timer->stop();
            timer->deleteLater();
        }
    }

private:
    QElapsedTimer m_started;
    TimerId m_lastId = 0;
    QHash<TimerId, QPointer<QTimer>> m_timers;
};

Clock *installed = nullptr;

} // namespace

Clock &Clock::system()
{
    // Never destroyed: whatever cancels its timers on the way out, however late, finds it.
    static SystemClock *const real = new SystemClock;
    return installed ? *installed : *real;
}

void Clock::setSystem(Clock *clock)
{
    // The pointer is not owned; null brings the real clock back.
    installed = clock;
}

} // namespace platform
