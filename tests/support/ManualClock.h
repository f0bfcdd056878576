// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Clock.h"

#include <QList>
#include <QPointer>

/// A clock whose time moves only when the test says so. Install it with
/// platform::Clock::setSystem(&clock) (and put nullptr back when done).
class ManualClock final : public platform::Clock
{
public:
    explicit ManualClock(
        const QDateTime &start = QDateTime(QDate(2026, 1, 1), QTime(12, 0), Qt::UTC));

    qint64 monotonicMs() const override { return m_monotonicMs; }
    QDateTime now() const override { return m_now; }
    TimerId schedule(int delayMs, QObject *context, std::function<void()> fn) override;
    void cancel(TimerId id) override;

    /// Moves time forward by ms, running every callback that falls due on the way in time
    /// order (ties in the order they were scheduled), including callbacks scheduled by them.
    void advance(qint64 ms);
    /// Sets the wall-clock time without touching monotonic time or the timers.
    void setNow(const QDateTime &now) { m_now = now; }
    /// Callbacks still waiting (their context may be gone).
    qsizetype pendingCount() const { return m_pending.size(); }

private:
    struct Pending
    {
        TimerId id;
        qint64 due;
        bool guarded;
        QPointer<QObject> context;
        std::function<void()> fn;
    };

    qint64 m_monotonicMs = 0;
    QDateTime m_now;
    TimerId m_lastId = 0;
    QList<Pending> m_pending;
};
