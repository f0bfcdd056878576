// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Calculator.h"
#include "CalculatorDocument.h"
#include "DocumentNote.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUuid>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

/// Writes the app's calculator document on a worker thread so that a key never waits for
/// the disk, however long the history. The newest state waits in a one-place queue: a burst
/// of keys costs one write of the latest state, writes happen one after another in the order
/// of the states, and each replaces the document atomically. A crash loses at most the
/// states not yet written, never the document already on disk. A state that cannot be
/// written (full disk, read-only folder) stays waiting and is tried again, less often each
/// time, until it or a newer one is written, and once more when the saver is flushed or
/// ends; the failures reach the domain's defaults objects as writeFailed().
///
/// The history is kept encoded between keys: a key that leaves it alone reuses the encoded
/// records, "=" adds the one new record in front, and only other changes encode it again
/// (on the worker). So the worker never holds the interface thread's list while it changes
/// it, and the engine never has to copy a long history for the writer's sake. Once written,
/// the encoded records are not kept in memory: each later document copies them from the
/// last one, checked against their CRC as they are copied. Should something have changed
/// that file in place, nothing is written from it: recordsLost runs (on the worker) and the
/// next state submitted encodes the records again.
class CalculatorSaver
{
public:
    /// Writes under key of the defaults domain, through a defaults object of the worker's
    /// own (the same files as the process's one).
    CalculatorSaver(
        const QString &domain, const QString &key, std::function<void()> recordsLost = {});
    /// Writes what is still waiting, then ends the worker.
    ~CalculatorSaver();

    CalculatorSaver(const CalculatorSaver &) = delete;
    CalculatorSaver &operator=(const CalculatorSaver &) = delete;

    /// Queues calculator as the next state to write, replacing a state still waiting.
    void submit(const Calculator &calculator);
    /// Takes stored as the encoded form of records, the list the next states hold: the
    /// elements of a records array exactly as the engine encodes them (such as a document's,
    /// read back with the note of the saver that wrote it). The history read at launch is
    /// then never encoded again.
    void adopt(const QList<CalculationRecord> &records, DocumentNote::FileSpan stored);
    /// Blocks until every state submitted so far has been written (or has failed); a latest
    /// state that failed before is tried once more first.
    void flush();
    /// True when the latest submitted state is on disk.
    bool isSaved() const;
    /// True when the records to write were lost from the file they were kept in: the latest
    /// state is written only once submitted again.
    bool lostRecords() const;

    /// States submitted and states settled (written, failed or superseded), for tests and
    /// benchmarks.
    quint64 submittedCount() const;
    quint64 settledCount() const;
    /// Writes that failed (encoding or disk); failures are otherwise silent.
    quint64 failedCount() const;

    /// The document of calculator assembled from encoded parts as the worker writes it; the
    /// same bytes as CalculatorDocument::encode(). Nothing when it has no JSON form.
    static std::optional<QByteArray> assemble(const Calculator &calculator);

private:
    /// The records array's elements encoded: waiting for the worker when source is set, in
    /// memory until a document holds them, then where the last document written holds them.
    /// Only the worker reads or changes them once submitted.
    struct EncodedRecords
    {
        std::optional<QList<CalculationRecord>> source;
        std::optional<QByteArray> json;
        DocumentNote::FileSpan stored; // crc also for json, for the note of each document
        bool lost = false; // the file no longer holds them
    };
    struct Job
    {
        Calculator rest; // everything but the records
        bool hasRecords = false;
        std::shared_ptr<EncodedRecords> base;
        QList<QByteArray> newer; // records added in front of base, newest first
    };

    void run();
    /// The document of job, whose parts point into job; records kept in a file stand there as
    /// the view storedRecords().
    static std::optional<CalculatorDocument::Document> write(const Job &job);
    static QByteArrayView storedRecords(const EncodedRecords &base);
    static std::optional<QByteArray> encodeRecords(const QList<CalculationRecord> &records);

    const QString m_domain;
    const QString m_key;
    const std::function<void()> m_recordsLost;

    // Interface thread only: what the last submitted state's records were.
    QList<QUuid> m_ids;
    const CalculationRecord *m_data = nullptr;
    std::shared_ptr<EncodedRecords> m_base;
    QList<QByteArray> m_newer;

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_settledChanged;
    std::optional<Job> m_waiting;
    std::optional<Job> m_unsaved; // the newest state whose write failed
    bool m_retryNow = false;
    bool m_lost = false; // the latest state's records were lost
    quint64 m_submitted = 0;
    quint64 m_settled = 0;
    quint64 m_failed = 0;
    bool m_stopping = false;
    std::thread m_worker;
};
