// SPDX-License-Identifier: GPL-3.0-or-later
#include "SaveFailureNotice.h"

#include "Defaults.h"

namespace platform {

// Turns the write signals of Defaults into one notice per episode and a retry loop. failed() and
// written() keep the set of failing keys; its change from empty to non-empty shows the notice and
// starts the timer, and the timer chain ends once it finds the set empty.
SaveFailureNotice::SaveFailureNotice(
    Defaults &defaults, std::function<void(const QString &)> show, QObject *parent)
    : SaveFailureNotice(
        defaults,
        [show = std::move(show)](const QString &, const QString &reason) {
            if (show)
                show(reason);
        },
        parent)
{ }

SaveFailureNotice::SaveFailureNotice(
    Defaults &defaults, std::function<void(const QString &, const QString &)> show, QObject *parent)
    : QObject(parent)
    , m_defaults(defaults)
    , m_show(std::move(show))
{
    connect(&m_defaults, &Defaults::writeFailed, this, &SaveFailureNotice::failed);
    connect(&m_defaults, &Defaults::written, this, &SaveFailureNotice::written);
}

SaveFailureNotice::~SaveFailureNotice()
{
    Clock::system().cancel(m_retry);
}

void SaveFailureNotice::failed(const QString &key, const QString &reason)
{
    const bool first = m_failing.isEmpty();
    m_failing.insert(key);
    // Stored before m_show runs, so that isFailing() and reason() already answer for this key
    // inside the callback.
    m_reasons.insert(key, reason);
    if (first) {
        if (m_show)
            m_show(key, reason);
        scheduleRetry();
    }
}

void SaveFailureNotice::written(const QString &key)
{
    m_failing.remove(key);
    // Settings that waited are written together, under whichever key wrote them.
    if (!m_defaults.hasPendingWrites())
        m_failing.remove(QStringLiteral("settings"));
}

void SaveFailureNotice::scheduleRetry()
{
    Clock &clock = Clock::system();
    // An episode can end and a new one begin within the 5 s; the old timer is dropped so that only
    // one chain runs.
    clock.cancel(m_retry);
    m_retry = clock.schedule(retryMs, this, [this] {
        m_retry = 0;
        if (m_failing.isEmpty())
            return;
        m_defaults.writePending();
        // Armed again whatever writePending() achieved: after a success the next firing finds
        // m_failing empty and stops.
        scheduleRetry();
    });
}

} // namespace platform
