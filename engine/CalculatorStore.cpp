#include "CalculatorStore.h"

#include "CalculatorDocument.h"
#include "DamagedCopies.h"
#include "Defaults.h"
#include "RuntimeDirectory.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <mutex>

#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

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
    std::lock_guard lock(cache.mutex);
    if (!identity || cache.path != path || cache.identity != *identity)
        return std::nullopt;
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

// Across processes, what a writer knows of the document it wrote: that it is sound and
// where its record lists lie. The next process that keeps the records then reads only what
// lies around them. Kept in the user's runtime folder with the CRC-32 of the document's
// bytes; a lost or stale note only costs a full check.
QString notePath(const QString &path)
{
    const QString dir = platform::runtimeDirectory();
    if (dir.isEmpty())
        return QString();
    const QByteArray name = QCryptographicHash::hash(path.toUtf8(), QCryptographicHash::Sha1);
    return dir + QStringLiteral("/beadgrid-checked-") + QString::fromLatin1(name.toHex().left(16));
}

quint32 crcOf(QByteArrayView bytes)
{
    return quint32(crc32_z(0, reinterpret_cast<const Bytef *>(bytes.data()), size_t(bytes.size())));
}

quint32 joined(quint32 crc, quint32 next, qsizetype nextSize)
{
    return quint32(crc32_combine64(crc, next, z_off64_t(nextSize)));
}

QByteArray noteText(qsizetype size, quint32 crc, const CalculatorDocument::Layout &layout)
{
    return QByteArray::number(size) + ' ' + QByteArray::number(crc, 16) + ' '
        + QByteArray::number(layout.recordsBegin) + ' ' + QByteArray::number(layout.recordsEnd)
        + ' ' + QByteArray::number(layout.clearedBegin) + ' '
        + QByteArray::number(layout.clearedEnd) + '\n';
}

// Bytes written as they were read, whose CRC is known from the reading.
struct KnownPart
{
    QByteArrayView bytes;
    quint32 crc = 0;
};

void noteWritten(const QString &path, const CalculatorDocument::Document &document,
    const QList<KnownPart> &known = {})
{
    const QString note = notePath(path);
    if (note.isEmpty())
        return;
    quint32 crc = 0;
    qsizetype size = 0;
    for (const QByteArrayView part : document.parts()) {
        const auto same = std::find_if(known.begin(), known.end(), [&](const KnownPart &k) {
            return k.bytes.data() == part.data() && k.bytes.size() == part.size();
        });
        crc = joined(crc, same != known.end() ? same->crc : crcOf(part), part.size());
        size += part.size();
    }
    // Replaced whole, so that a reader never sees half a note.
    const QByteArray name = QFile::encodeName(note);
    const QByteArray next = name + ".new";
    QFile file(QFile::decodeName(next));
    const QByteArray text = noteText(size, crc, document.layout);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text) != text.size()
        || !file.flush())
        return;
    file.close();
    if (::rename(next.constData(), name.constData()) != 0)
        ::unlink(name.constData());
}

// The layout noted for these very bytes, if any, with the CRC of each list's elements.
struct Noted
{
    CalculatorDocument::Layout layout;
    quint32 recordsCrc = 0;
    quint32 clearedCrc = 0;
};

std::optional<Noted> notedFor(const QString &path, QByteArrayView bytes)
{
    const QString note = notePath(path);
    QFile file(note);
    if (note.isEmpty() || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray text = file.read(256);
    const QList<QByteArray> fields = text.trimmed().split(' ');
    if (fields.size() != 6 || fields[0] != QByteArray::number(bytes.size()))
        return std::nullopt;
    qsizetype values[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        values[i] = fields[2 + i].toLongLong(&ok);
        if (!ok)
            return std::nullopt;
    }
    Noted noted { { values[0], values[1], values[2], values[3] } };
    const CalculatorDocument::Layout &l = noted.layout;
    // The writer puts the records first; any other layout is no note of ours.
    const bool hasRecords = l.recordsBegin >= 0;
    const bool hasCleared = l.clearedBegin >= 0;
    const qsizetype recordsEnd = hasRecords ? l.recordsEnd : 0;
    if ((hasRecords && (l.recordsEnd < l.recordsBegin || l.recordsEnd > bytes.size()))
        || (hasCleared
            && (l.clearedBegin < recordsEnd || l.clearedEnd < l.clearedBegin
                || l.clearedEnd > bytes.size())))
        return std::nullopt;

    // One pass over the bytes, in the pieces the next write reuses.
    quint32 crc = 0;
    qsizetype at = 0;
    const auto add = [&](qsizetype end, quint32 *kept) {
        const quint32 part = crcOf(bytes.sliced(at, end - at));
        crc = joined(crc, part, end - at);
        if (kept)
            *kept = part;
        at = end;
    };
    if (hasRecords) {
        add(l.recordsBegin, nullptr);
        add(l.recordsEnd, &noted.recordsCrc);
    }
    if (hasCleared) {
        add(l.clearedBegin, nullptr);
        add(l.clearedEnd, &noted.clearedCrc);
    }
    add(bytes.size(), nullptr);
    if (noteText(bytes.size(), crc, l) != text)
        return std::nullopt;
    return noted;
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
    const std::optional<FileIdentity> identity = identityOf(file);
    if (std::optional<Calculator> calculator = cached(file, identity))
        return std::move(*calculator);
    const std::optional<QByteArray> bytes = m_defaults->data(m_key);
    if (!bytes) {
        if (QFileInfo::exists(path()))
            platform::DamagedCopies::moveAside(path());
        return Calculator();
    }
    if (std::optional<Calculator> calculator = CalculatorDocument::decode(*bytes)) {
        // Replaced while it was read, the bytes may be the new file's: remembered under the
        // old identity, they are never found again.
        remember(file, identity, *calculator);
        return std::move(*calculator);
    }
    if (!bytes->isEmpty())
        platform::DamagedCopies::keep(path(), *bytes);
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
    noteWritten(path(), *document);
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
        std::optional<Noted> noted;
        if (bytes && (noted = notedFor(file, *bytes)))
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
            QList<KnownPart> known;
            if (noted) {
                known = { { stored->recordElements, noted->recordsCrc },
                    { stored->clearedRecordElements, noted->clearedCrc } };
            }
            noteWritten(file, *document, known);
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
