// SPDX-License-Identifier: GPL-3.0-or-later
#include "ManualClock.h"

#include <algorithm>

ManualClock::ManualClock(const QDateTime &start)
    : m_now(start)
{ }

platform::Clock::TimerId ManualClock::schedule(
    int delayMs, QObject *context, std::function<void()> fn)
{
    const TimerId id = ++m_lastId;
    // guarded remembers whether there was a context at all, since a QPointer is null both for none
    // given and for one destroyed since. A negative delay counts as 0.
    m_pending.append(
        { id, m_monotonicMs + std::max(0, delayMs), context != nullptr, context, std::move(fn) });
    return id;
}

void ManualClock::cancel(TimerId id)
{
    m_pending.removeIf([id](const Pending &p) { return p.id == id; });
}

void ManualClock::advance(qint64 ms)
{
    const qint64 target = m_monotonicMs + std::max<qint64>(0, ms);
    for (;;) {
        // Ids grow with scheduling order, so (due, id) is the firing order.
        auto next = std::min_element(
            m_pending.begin(), m_pending.end(), [](const Pending &a, const Pending &b) {
                return a.due != b.due ? a.due < b.due : a.id < b.id;
            });
        if (next == m_pending.end() || next->due > target)
            break;
        // The entry leaves the list before its callback runs, because the callback may schedule or
        // cancel and so change m_pending.
        Pending due = std::move(*next);
        m_pending.erase(next);
        m_now = m_now.addMSecs(due.due - m_monotonicMs);
        // Time stands at the due moment during the callback: one that reschedules itself every 30
        // ms fires at 30, 60 and 90 within advance(100).
        m_monotonicMs = due.due;
        if (!due.guarded || due.context)
            due.fn();
    }
    m_now = m_now.addMSecs(target - m_monotonicMs);
    m_monotonicMs = target;
}
