// SPDX-License-Identifier: GPL-3.0-or-later
#include "HistoryLoader.h"

#include "CalculatorDocument.h"
#include "Defaults.h"
#include "DocumentNote.h"
#include "RegularFile.h"

#include <utility>

namespace {

// The state without the records, read from around them where the document's note places
// them, or where a scan through a small buffer finds them (the runtime folder, and the note
// with it, is new after a reboot); nothing when the bytes around them do not read.
std::optional<Calculator> firstLook(const QString &path)
{
    const platform::RegularFile::Opened file
        = platform::RegularFile::open(path, platform::Defaults::maxDataSize);
    if (file.status != platform::RegularFile::Status::Read)
        return std::nullopt;
    const qint64 size = file.size;
    std::optional<CalculatorDocument::Layout> layout = DocumentNote::layoutForSize(path, size);
    if (!layout) {
        CalculatorDocument::LayoutScanner scanner;
        if (!platform::AtomicFile::readRange(file.file->fd(), 0, size, [&](QByteArrayView part) {
                scanner.feed(part);
                return true;
            }))
            return std::nullopt;
        layout = scanner.layout();
    }
    if (!layout)
        return std::nullopt;
    const std::optional<QList<CalculatorDocument::ListSpan>> lists
        = CalculatorDocument::listSpans(*layout, size);
    if (!lists)
        return std::nullopt;
    QByteArray around;
    qint64 at = 0;
    // The bytes from at up to end; a file that changed meanwhile reads short.
    const auto readUpTo = [&](qint64 end) {
        if (end < at)
            return false;
        return platform::AtomicFile::readRange(
            file.file->fd(), at, end - at, [&around](QByteArrayView part) {
                around.append(part);
                return true;
            });
    };
    for (const CalculatorDocument::ListSpan &list : *lists) {
        if (!readUpTo(list.begin))
            return std::nullopt;
        at = list.end;
    }
    if (!readUpTo(size))
        return std::nullopt;
    return CalculatorDocument::decodeAround(around, *layout, size);
}

} // namespace

HistoryLoader::HistoryLoader(const QString &domain, const QString &key, bool waitToDecode)
    : m_domain(domain)
    , m_key(key)
    , m_proceed(!waitToDecode)
    , m_state(m_statePromise.get_future())
    , m_whole(m_wholePromise.get_future())
{
    m_worker = std::thread([this, domain, key] {
        // A defaults object of this thread's own: the process's one lives on the interface
        // thread.
        const platform::Defaults defaults(domain);
        // Written by the app, the document's note says where the records lie: the first
        // frame then waits for what lies around them alone, and the rest is read after it.
        std::optional<QByteArray> bytes;
        std::shared_ptr<const platform::AtomicFile::OpenFile> file; // that bytes were read from
        std::optional<Calculator> state = firstLook(defaults.dataPath(key));
        if (!state) {
            bytes = defaults.data(key, &file);
            if (bytes)
                state = CalculatorDocument::decodeWithoutRecords(*bytes);
        }
        const bool any = state.has_value();
        m_statePromise.set_value(std::move(state));
        if (any) {
            std::unique_lock lock(m_mutex);
            m_proceedChanged.wait(lock, [this] { return m_proceed; });
        }
        if (any && !bytes)
            bytes = defaults.data(key, &file);
        std::optional<Calculator> whole;
        QByteArrayView elements;
        // The records as the engine encodes them are copied from this file by the saver
        // instead of being encoded again, and held in memory, at the first key. The note of
        // the saver that wrote them vouches for them; without one that fits (a new login),
        // they are compared with that encoding, which needs the text after decoding. With
        // one, the text goes as it is decoded. A document that does not decode is read
        // again by the session, to be kept aside.
        std::optional<DocumentNote::Noted> noted;
        if (any && bytes && file)
            noted = DocumentNote::forBytes(defaults.dataPath(key), *bytes);
        if (any && bytes) {
            whole = noted ? CalculatorDocument::decodeReleasing(*bytes, &elements)
                          : CalculatorDocument::decode(*bytes, &elements);
        }
        if (whole && whole->records && file) {
            if (noted && noted->layout.recordsBegin >= 0) {
                m_stored = DocumentNote::FileSpan { std::move(file), noted->layout.recordsBegin,
                    noted->layout.recordsEnd - noted->layout.recordsBegin, noted->recordsCrc };
            } else if (!noted && CalculatorDocument::encodesAs(*whole->records, elements)) {
                m_stored = DocumentNote::FileSpan { std::move(file),
                    elements.data() - bytes->constData(), elements.size(),
                    DocumentNote::crc(elements) };
            }
        }
        bytes.reset();
        m_wholePromise.set_value(std::move(whole));
        std::function<void()> ready;
        {
            std::lock_guard lock(m_mutex);
            m_wholeDone = true;
            ready = std::move(m_ready);
        }
        if (ready)
            ready();
    });
}

HistoryLoader::~HistoryLoader()
{
    // A worker still waiting for the go-ahead would never end, and join() would hang.
    proceed();
    m_worker.join();
}

void HistoryLoader::proceed()
{
    {
        std::lock_guard lock(m_mutex);
        m_proceed = true;
    }
    m_proceedChanged.notify_all();
}

std::optional<Calculator> HistoryLoader::state()
{
    // get() uses the future up, so a second call returns nothing.
    return m_state.valid() ? m_state.get() : std::nullopt;
}

std::optional<Calculator> HistoryLoader::whole()
{
    proceed();
    return m_whole.valid() ? m_whole.get() : std::nullopt;
}

std::optional<DocumentNote::FileSpan> HistoryLoader::takeStoredRecords()
{
    return std::exchange(m_stored, std::nullopt);
}

void HistoryLoader::whenWhole(std::function<void()> ready)
{
    {
        std::lock_guard lock(m_mutex);
        if (!m_wholeDone) {
            m_ready = std::move(ready);
            return;
        }
    }
    ready();
}
