#pragma once

#include "Calculator.h"

#include <QString>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

/// Writes the app's calculator document on a worker thread so that a key never waits for
/// the disk, however long the history. The newest state waits in a one-place queue: a burst
/// of keys costs one write of the latest state, writes happen one after another in the order
/// of the states, and each replaces the document atomically. A crash loses at most the
/// states not yet written, never the document already on disk.
class CalculatorSaver
{
public:
    /// Writes under key of the defaults domain, through a defaults object of the worker's
    /// own (the same files as the process's one).
    CalculatorSaver(const QString &domain, const QString &key);
    /// Writes what is still waiting, then ends the worker.
    ~CalculatorSaver();

    CalculatorSaver(const CalculatorSaver &) = delete;
    CalculatorSaver &operator=(const CalculatorSaver &) = delete;

    /// Queues calculator as the next state to write, replacing a state still waiting.
    /// Costs a copy of the value, which shares its lists with the caller's.
    void submit(const Calculator &calculator);
    /// Blocks until every state submitted so far has been written (or has failed).
    void flush();

    /// States submitted and states settled (written, failed or superseded), for tests and
    /// benchmarks.
    quint64 submittedCount() const;
    quint64 settledCount() const;
    /// Writes that failed (encoding or disk); failures are otherwise silent.
    quint64 failedCount() const;

private:
    void run();

    const QString m_domain;
    const QString m_key;

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_settledChanged;
    std::optional<Calculator> m_waiting;
    quint64 m_submitted = 0;
    quint64 m_settled = 0;
    quint64 m_failed = 0;
    bool m_stopping = false;
    std::thread m_worker;
};
