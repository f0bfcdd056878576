// SPDX-License-Identifier: GPL-3.0-or-later
#include "CalculatorStore.h"

#include "CalculatorDocument.h"
#include "DamagedCopies.h"
#include "Defaults.h"
#include "DocumentNote.h"

#include <QFile>
#include <QFileInfo>

#include <mutex>

#include <sys/stat.h>

namespace {

// Which file a path names and how it was last changed. Documents are replaced whole by a
// rename, so any write by anyone gives the path a new identity.
struct FileIdentity
{
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    time_t seconds = 0;
    long nanoseconds = 0;
    friend bool operator==(const FileIdentity &, const FileIdentity &) = default;
};

std::optional<FileIdentity> identityOf(const QString &path)
{
    struct stat info;
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    return FileIdentity { info.st_dev, info.st_ino, info.st_size, info.st_mtim.tv_sec,
        info.st_mtim.tv_nsec };
}

// The last document this process read or wrote, decoded: a long history is read once, and
// reading it again costs a stat while no one has replaced the file.
struct DecodedCache
{
    std::mutex mutex;
    QString path;
    FileIdentity identity;
    Calculator calculator;
};

DecodedCache &decoded()
{
    static DecodedCache cache;
    return cache;
}

std::optional<Calculator> cached(const QString &path, const std::optional<FileIdentity> &identity)
{
    DecodedCache &cache = decoded();
    Calculator stale;
    std::unique_lock lock(cache.mutex);
    if (!identity || cache.path != path || cache.identity != *identity) {
        // Never returned again: let it go before the caller reads the new document, so that
        // a long history is not held twice. Freed outside the lock, which takes a while.
        if (!cache.path.isEmpty()) {
            cache.path.clear();
            std::swap(stale, cache.calculator);
        }
        lock.unlock();
        return std::nullopt;
    }
    return cache.calculator;
}

void remember(
    const QString &path, const std::optional<FileIdentity> &identity, const Calculator &calculator)
{
    DecodedCache &cache = decoded();
    std::lock_guard lock(cache.mutex);
    if (!identity) {
        cache.path.clear();
        return;
    }
    cache.path = path;
    cache.identity = *identity;
    cache.calculator = calculator;
}

} // namespace

CalculatorStore::CalculatorStore(platform::Defaults &defaults, const QString &key)
    : m_defaults(&defaults)
    , m_key(key)
{ }

CalculatorStore CalculatorStore::widget()
{
    static platform::Defaults defaults(widgetDomain);
    return CalculatorStore(defaults, widgetKey);
}

Calculator CalculatorStore::read()
{
    return widget().load();
}

void CalculatorStore::write(const Calculator &calculator)
{
    widget().save(calculator);
}

Calculator CalculatorStore::load() const
{
    const QString file = path();
    // The text goes as it is decoded, so a document that does not decode is read a second
    // time to be kept aside, as it then stands.
    for (bool first : { true, false }) {
        const std::optional<FileIdentity> identity = identityOf(file);
        if (std::optional<Calculator> calculator = cached(file, identity))
            return std::move(*calculator);
        std::optional<QByteArray> bytes = m_defaults->data(m_key);
        if (!bytes) {
            if (QFileInfo::exists(path()))
                platform::DamagedCopies::moveAside(path());
            return Calculator();
        }
        std::optional<Calculator> calculator = first
            ? CalculatorDocument::decodeReleasing(*bytes, nullptr)
            : CalculatorDocument::decode(*bytes);
        if (calculator) {
            // Replaced while it was read, the bytes may be the new file's: remembered under
            // the old identity, they are never found again.
            remember(file, identity, *calculator);
            return std::move(*calculator);
        }
        if (!first && !bytes->isEmpty())
            platform::DamagedCopies::keep(path(), *bytes);
    }
    return Calculator();
}

bool CalculatorStore::save(const Calculator &calculator) const
{
    // A value without a JSON form leaves the stored document as it is.
    const std::optional<CalculatorDocument::Document> document
        = CalculatorDocument::encodeDocument(calculator);
    if (!document || !m_defaults->setData(m_key, document->parts()))
        return false;
    remember(path(), identityOf(path()), calculator);
    DocumentNote::written(path(), *document);
    return true;
}

bool CalculatorStore::update(
    const std::function<void(Calculator &)> &change, bool keepsRecords) const
{
    if (keepsRecords && !current()) {
        const QString file = path();
        const std::optional<QByteArray> bytes = m_defaults->data(m_key);
        std::optional<CalculatorDocument::StoredRecords> stored;
        // Written by one of us as it is now: its records need no second check.
        std::optional<DocumentNote::Noted> noted;
        if (bytes && (noted = DocumentNote::forBytes(file, *bytes)))
            stored = CalculatorDocument::decodeKeepingRecords(*bytes, noted->layout);
        if (!stored)
            noted.reset();
        if (bytes && !stored)
            stored = CalculatorDocument::decodeKeepingRecords(*bytes);
        if (stored) {
            change(stored->rest);
            const std::optional<CalculatorDocument::Document> document
                = CalculatorDocument::encodeWithStoredRecords(stored->rest, *stored);
            if (!document || !m_defaults->setData(m_key, document->parts()))
                return false;
            QList<DocumentNote::KnownPart> known;
            if (noted) {
                known = { { stored->recordElements, noted->recordsCrc },
                    { stored->clearedRecordElements, noted->clearedCrc } };
            }
            DocumentNote::written(file, *document, known);
            return true;
        }
        // Missing or undecodable: load() below makes a fresh one and keeps the bytes aside.
    }
    Calculator calculator = load();
    change(calculator);
    return save(calculator);
}

std::optional<Calculator> CalculatorStore::current() const
{
    const QString file = path();
    return cached(file, identityOf(file));
}

QString CalculatorStore::path() const
{
    return m_defaults->dataPath(m_key);
}

QString CalculatorStore::lockPath() const
{
    return path() + QStringLiteral(".lock");
}

QString CalculatorStore::damagedPath() const
{
    return platform::DamagedCopies::latest(path());
}
