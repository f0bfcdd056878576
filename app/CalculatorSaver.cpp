// SPDX-License-Identifier: GPL-3.0-or-later
#include "CalculatorSaver.h"

#include "CalculatorDocument.h"
#include "CalculatorStore.h"
#include "Defaults.h"
#include "DocumentNote.h"

#include <algorithm>
#include <cerrno>
#include <sys/resource.h>
#include <unistd.h>
#include <utility>

namespace {

constexpr std::chrono::milliseconds firstRetryDelay { 1000 };
constexpr std::chrono::milliseconds lastRetryDelay { 30000 };

} // namespace

CalculatorSaver::CalculatorSaver(
    const QString &domain, const QString &key, std::function<void()> recordsLost)
    : m_domain(domain)
    , m_key(key)
    , m_recordsLost(std::move(recordsLost))
{
    m_worker = std::thread([this] { run(); });
}

CalculatorSaver::~CalculatorSaver()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        m_retryNow = m_unsaved.has_value();
    }
    m_wake.notify_all();
    m_worker.join();
}

std::optional<QByteArray> CalculatorSaver::encodeRecords(const QList<CalculationRecord> &records)
{
    return CalculatorDocument::encodeRecordElements(records);
}

void CalculatorSaver::submit(const Calculator &calculator)
{
    Job job;
    job.rest = calculator;
    job.rest.records.reset();
    job.hasRecords = calculator.records.has_value();

    if (job.hasRecords) {
        {
            // Lost from their file: encoded again from this list.
            std::lock_guard lock(m_mutex);
            if (std::exchange(m_lost, false))
                m_base.reset();
        }
        const QList<CalculationRecord> &records = *calculator.records;
        const qsizetype n = records.size();
        auto sameFrom = [&](qsizetype offset) {
            for (qsizetype i = 0; i < m_ids.size(); ++i) {
                if (records[i + offset].id != m_ids[i])
                    return false;
            }
            return true;
        };
        // Records never change once made, so equal identities mean equal records. The list
        // is only ever changed here on the interface thread, so an unmoved buffer of the
        // same length (or one grown by a record in front) is checked at its ends only.
        const bool unmoved = records.constData() == m_data && n == m_ids.size()
            && (n == 0
                || (records.first().id == m_ids.first() && records.last().id == m_ids.last()));
        const bool grownInPlace = n > 1 && records.constData() + 1 == m_data
            && n == m_ids.size() + 1 && records[1].id == m_ids.first()
            && records.last().id == m_ids.last();
        if (m_base && (unmoved || (n == m_ids.size() && sameFrom(0)))) {
            // unchanged: reuse everything
        } else if (m_base && (grownInPlace || (n == m_ids.size() + 1 && sameFrom(1)))) {
            std::optional<QByteArray> record = encodeRecords({ records.first() });
            if (record) {
                m_newer.prepend(*record);
                m_ids.prepend(records.first().id);
            } else {
                m_base.reset(); // encoded again below, and failing there as it should
            }
        } else {
            m_base.reset();
        }
        if (!m_base) {
            m_base = std::make_shared<EncodedRecords>();
            m_base->source = records;
            m_newer.clear();
            m_ids.clear();
            m_ids.reserve(n);
            for (const CalculationRecord &record : records)
                m_ids.append(record.id);
        }
        m_data = records.constData();
        job.base = m_base;
        job.newer = m_newer;
    } else {
        m_base.reset();
        m_newer.clear();
        m_ids.clear();
        m_data = nullptr;
    }

    {
        std::lock_guard lock(m_mutex);
        m_waiting = std::move(job);
        ++m_submitted;
    }
    m_wake.notify_one();
}

void CalculatorSaver::adopt(const QList<CalculationRecord> &records, DocumentNote::FileSpan stored)
{
    m_base = std::make_shared<EncodedRecords>();
    m_base->stored = std::move(stored);
    m_newer.clear();
    m_ids.clear();
    m_ids.reserve(records.size());
    for (const CalculationRecord &record : records)
        m_ids.append(record.id);
    m_data = records.constData();
}

void CalculatorSaver::flush()
{
    std::unique_lock lock(m_mutex);
    if (m_unsaved && !m_waiting) {
        // The latest state failed before: one more try now, as the caller may be quitting.
        m_retryNow = true;
        m_wake.notify_one();
        const quint64 failed = m_failed;
        m_settledChanged.wait(lock, [&] { return !m_unsaved || m_failed != failed; });
    }
    const quint64 target = m_submitted;
    m_settledChanged.wait(lock, [&] { return m_settled >= target; });
}

bool CalculatorSaver::isSaved() const
{
    std::lock_guard lock(m_mutex);
    return !m_unsaved && m_settled >= m_submitted;
}

bool CalculatorSaver::lostRecords() const
{
    std::lock_guard lock(m_mutex);
    return m_lost;
}

quint64 CalculatorSaver::submittedCount() const
{
    std::lock_guard lock(m_mutex);
    return m_submitted;
}

quint64 CalculatorSaver::settledCount() const
{
    std::lock_guard lock(m_mutex);
    return m_settled;
}

quint64 CalculatorSaver::failedCount() const
{
    std::lock_guard lock(m_mutex);
    return m_failed;
}

std::optional<CalculatorDocument::Document> CalculatorSaver::write(const Job &job)
{
    if (!job.hasRecords) {
        std::optional<QByteArray> bytes = CalculatorDocument::encode(job.rest);
        if (!bytes)
            return std::nullopt;
        return CalculatorDocument::Document { std::move(*bytes), {}, {} };
    }
    // Records that did not encode have no document.
    if (!job.base || (!job.base->json && !job.base->stored.file))
        return std::nullopt;

    QList<QByteArrayView> pieces;
    pieces.reserve(job.newer.size() + 1);
    for (const QByteArray &record : job.newer)
        pieces.append(record);
    pieces.append(storedRecords(*job.base));
    return CalculatorDocument::encodeWithRecords(job.rest, pieces);
}

QByteArrayView CalculatorSaver::storedRecords(const EncodedRecords &base)
{
    if (base.json)
        return *base.json;
    // Of the records' length, so that the document is laid out around them; never read, as
    // the writer copies them from their file in its place.
    static const char inFile = 0;
    return QByteArrayView(&inFile, base.stored.length);
}

std::optional<QByteArray> CalculatorSaver::assemble(const Calculator &calculator)
{
    Job job;
    job.rest = calculator;
    job.rest.records.reset();
    job.hasRecords = calculator.records.has_value();
    if (job.hasRecords) {
        job.base = std::make_shared<EncodedRecords>();
        job.base->json = encodeRecords(*calculator.records);
    }
    const std::optional<CalculatorDocument::Document> document = write(job);
    if (!document)
        return std::nullopt;
    return document->joined();
}

void CalculatorSaver::run()
{
    // Background work: on two cores a long history's save must not take the processor from
    // drawing (the history's first frame is drawn while its button's save is written).
    setpriority(PRIO_PROCESS, id_t(gettid()), 10);
    // A defaults object of this thread's own: the process's one lives on the interface
    // thread. Its failures and successes reach every defaults object of the domain.
    platform::Defaults defaults(m_domain);

    std::unique_lock lock(m_mutex);
    std::chrono::milliseconds retryDelay = firstRetryDelay;
    for (;;) {
        const auto ready = [&] { return m_waiting.has_value() || m_stopping || m_retryNow; };
        if (m_unsaved)
            m_wake.wait_for(lock, retryDelay, ready);
        else
            m_wake.wait(lock, ready);
        m_retryNow = false;
        if (!m_waiting && !m_unsaved) {
            if (m_stopping)
                return; // stopping with nothing left to write
            // A retry asked for while the failed state's successor was being written, which
            // has left nothing to retry: that is no reason to stop.
            continue;
        }
        // The newest state, else the one that could not be written, tried again less often
        // each time.
        const bool newest = m_waiting.has_value();
        Job job = newest ? std::move(*m_waiting) : *m_unsaved;
        quint64 sequence = m_settled;
        if (newest) {
            m_waiting.reset();
            sequence = m_submitted;
            retryDelay = firstRetryDelay;
        } else {
            retryDelay = std::min(retryDelay * 2, lastRetryDelay);
        }
        const bool stopping = m_stopping;
        // Encoding a changed history happens here, once; the list goes as soon as it is
        // encoded, so that the interface thread is again its only holder.
        std::optional<QList<CalculationRecord>> source;
        if (job.base && job.base->source)
            source.swap(job.base->source);
        lock.unlock();

        if (source) {
            std::optional<QByteArray> json = encodeRecords(*source);
            source.reset();
            const quint32 crc = json ? DocumentNote::crc(*json) : 0;
            lock.lock();
            job.base->json = std::move(json);
            job.base->stored.crc = crc;
            lock.unlock();
        }
        EncodedRecords *const base = job.hasRecords ? job.base.get() : nullptr;
        // Records kept in the last document's file are copied from there and checked as they
        // pass: a change made to it in place must not reach the next one.
        const bool inFile = base && !base->json && base->stored.file;
        bool lost = inFile && base->lost;
        std::optional<CalculatorDocument::Document> document;
        bool saved = false;
        std::shared_ptr<const platform::AtomicFile::OpenFile> written;
        const QByteArrayView records = base ? storedRecords(*base) : QByteArrayView();
        if (!lost) {
            // In parts: the encoded records go to disk as they are kept, not copied again.
            document = write(job);
            const auto writeParts = [&](int fd) {
                for (const QByteArrayView part : document->parts()) {
                    if (inFile && part.data() == records.data()) {
                        if (!DocumentNote::copyChecked(base->stored, fd)) {
                            lost = errno == ECANCELED;
                            return false;
                        }
                    } else if (!platform::AtomicFile::writeAll(fd, part)) {
                        return false;
                    }
                }
                return true;
            };
            saved = document
                && defaults.setData(m_key, writeParts, nullptr, base ? &written : nullptr);
        }
        const bool newlyLost = lost && !base->lost;
        if (saved) {
            // The next launch reads only what lies around the records before its first frame.
            QList<DocumentNote::KnownPart> known;
            if (base)
                known.append({ records, base->stored.crc });
            DocumentNote::written(defaults.dataPath(m_key), *document, known);
            if (base) {
                // From now on the records are copied from this document, not kept in memory:
                // they end its records array, after the ones added in front. Outside the lock,
                // as only this thread reads a submitted base: letting go of the file replaced
                // frees its pages, which takes a while for a long history.
                base->stored = { std::move(written), document->layout.recordsEnd - records.size(),
                    records.size(), base->stored.crc };
                base->json.reset();
            }
        }

        lock.lock();
        if (saved) {
            m_unsaved.reset();
            m_lost = false;
        } else {
            ++m_failed;
            if (lost) {
                base->lost = true;
                m_lost = true;
            }
            // Only a state with a JSON form can ever be written; keep it for the next try.
            if (document || lost)
                m_unsaved = std::move(job);
        }
        m_settled = sequence;
        m_settledChanged.notify_all();
        if (newlyLost && m_recordsLost) {
            lock.unlock();
            m_recordsLost();
            lock.lock();
        }
        // Quitting tries an unsaved state once more, then gives up.
        if (stopping && !m_waiting)
            return;
    }
}
