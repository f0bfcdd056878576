/*
 * Reports failing writes once and retries them until none is left. A failure adds its key to a set
 * and a success removes it. When the set stops being empty, the notice is shown and a timer
 * starts, which rearms itself while any key remains.
 */
#include "SaveFailureNotice.h"

#include "Defaults.h"

SaveFailureNotice::SaveFailureNotice(platform::Defaults &defaults,
    std::function<void(const QString &, const QString &)> show, QObject *parent)
    : QObject(parent)
    , m_defaults(defaults)
    , m_show(std::move(show))
{
    connect(&m_defaults, &platform::Defaults::writeFailed, this, &SaveFailureNotice::failed);
    connect(&m_defaults, &platform::Defaults::written, this, &SaveFailureNotice::written);
}

SaveFailureNotice::~SaveFailureNotice()
{
    platform::Clock::system().cancel(m_retry);
}

void SaveFailureNotice::failed(const QString &key, const QString &reason)
{
    // Later failures, those of a retry included, join the set silently; once it has emptied, the
    // next failure is shown again.
    const bool first = m_failing.isEmpty();
    m_failing.insert(key);
    if (first) {
        if (m_show)
            m_show(summary, body.arg(reason));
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
    platform::Clock &clock = platform::Clock::system();
    // A timer from an earlier run of failures may still be pending; cancelling it keeps a single
    // retry chain.
    clock.cancel(m_retry);
    m_retry = clock.schedule(retryMs, this, [this] {
        m_retry = 0;
        if (m_failing.isEmpty())
            return;
        m_defaults.writePending();
        scheduleRetry();
    });
}
