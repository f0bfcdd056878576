// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDateTime>
#include <QObject>

#include <functional>

namespace platform {

/// Time and delayed work on the main thread, injectable so that tests step time instead of
/// sleeping.
class Clock
{
public:
    using TimerId = quint64;

    virtual ~Clock() = default;

    /// Monotonic milliseconds.
    virtual qint64 monotonicMs() const = 0;
    virtual QDateTime now() const = 0;

    /// Runs fn once after delayMs on the thread of context, unless cancelled or context is
    /// gone. Ids are never 0, so 0 can stand for "no timer".
    virtual TimerId schedule(int delayMs, QObject *context, std::function<void()> fn) = 0;
    virtual void cancel(TimerId id) = 0;

    /// The real clock, or the one installed with setSystem() by a test.
    static Clock &system();
    static void setSystem(Clock *clock);
};

} // namespace platform
