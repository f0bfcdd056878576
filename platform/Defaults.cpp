// SPDX-License-Identifier: GPL-3.0-or-later
#include "Defaults.h"

#include "AtomicFile.h"
#include "DamagedCopies.h"
#include "RegularFile.h"
#include "RuntimeDirectory.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QLibraryInfo>
#include <QMap>
#include <QMutex>
#include <QPointer>
#include <QSettings>
#include <QStringDecoder>
#include <QVersionNumber>

#include <cerrno>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

namespace platform {

namespace {

QString homeDir()
{
    // Without HOME, Qt would answer "/"; the user's home is still known to the system.
    const QString home = qEnvironmentVariable("HOME");
    if (!home.isEmpty() && QDir::isAbsolutePath(home))
        return QDir::cleanPath(home);
    if (const passwd *entry = ::getpwuid(::getuid()); entry && entry->pw_dir)
        return QFile::decodeName(entry->pw_dir);
    return QDir::homePath();
}

QString xdgDir(const char *variable, const QString &fallback)
{
    // Relative values are invalid by the XDG rules and are ignored.
    const QString value = qEnvironmentVariable(variable);
    if (!value.isEmpty() && QDir::isAbsolutePath(value))
        return QDir::cleanPath(value);
    return homeDir() + fallback;
}

// Every Defaults of a domain hears the writes made through any other one in the process.
QMutex registryMutex;
QList<Defaults *> registry;

QString processDomain = QStringLiteral("beadgrid");

/// Settings changes that could not be written yet, per settings file: a set value, or nothing
/// for a removed key. Reads see them, and every later write of the file carries them along.
using PendingSettings = QMap<QString, std::optional<QVariant>>;
QMutex settingsMutex;
QMap<QString, PendingSettings> pendingSettings;

template <typename Signal, typename... Args>
void announce(const QString &domain, Signal signal, const Args &...args)
{
    QList<QPointer<Defaults>> listeners;
    {
        QMutexLocker lock(&registryMutex);
        for (Defaults *defaults : std::as_const(registry)) {
            if (defaults->domain() == domain)
                listeners.append(defaults);
        }
    }
    for (const QPointer<Defaults> &defaults : std::as_const(listeners)) {
        if (defaults)
            Q_EMIT(defaults->*signal)(args...);
    }
}

// A key names one file inside the domain's folder and nothing else.
bool isFileKey(const QString &key)
{
    return !key.isEmpty() && key != QLatin1String(".") && key != QLatin1String("..")
        && !key.contains(QLatin1Char('/')) && !key.contains(QChar(0));
}

/// Whether bytes read as a settings file the way QSettings writes one: UTF-8 text of sections,
/// "key=value" lines and comments. QSettings reads anything else as keys that no write can
/// reproduce, so that every later write of the domain would fail its check.
bool looksLikeSettings(const QByteArray &bytes)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8(bytes);
    if (utf8.hasError())
        return false;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        const QString trimmed = line.trimmed();
        for (const QChar c : trimmed) {
            if (c.unicode() < 0x20 && c != QLatin1Char('\t'))
                return false;
        }
        if (trimmed.isEmpty() || trimmed.startsWith(QLatin1Char(';'))
            || trimmed.startsWith(QLatin1Char('#')))
            continue;
        const bool section
            = trimmed.startsWith(QLatin1Char('[')) && trimmed.endsWith(QLatin1Char(']'));
        if (!section && trimmed.indexOf(QLatin1Char('=')) <= 0)
            return false;
    }
    return true;
}

/// Which file a path names and how it was last changed.
struct FileVersion
{
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    time_t seconds = 0;
    long nanoseconds = 0;
    friend bool operator==(const FileVersion &, const FileVersion &) = default;
};

FileVersion versionOf(const struct stat &info)
{
    return { info.st_dev, info.st_ino, info.st_size, info.st_mtim.tv_sec, info.st_mtim.tv_nsec };
}

/// The values a settings file held when it was last read, and which version of it that was
/// (none: there was no file).
struct ReadValues
{
    std::optional<FileVersion> version;
    QVariantMap values;
};
QMutex readMutex;
QHash<QString, ReadValues> readValues;

/// Moves a settings file that cannot serve as one out of the way, so that the domain starts
/// from its defaults and can be saved again, as a damaged document is. Each version of the
/// file is read once; after that a read of a setting costs a stat, which never waits.
void setAsideIfUnusable(const QString &path)
{
    static QMutex mutex;
    static QHash<QString, FileVersion> checked;
    const QByteArray name = QFile::encodeName(path);
    struct stat info = {};
    if (::stat(name.constData(), &info) != 0)
        return;
    {
        QMutexLocker lock(&mutex);
        if (S_ISREG(info.st_mode) && checked.value(path) == versionOf(info))
            return;
    }
    const RegularFile::Opened opened = RegularFile::open(path, Defaults::maxSettingsSize);
    if (opened.status == RegularFile::Status::Missing)
        return;
    if (opened.status == RegularFile::Status::Read && ::fstat(opened.file->fd(), &info) == 0) {
        QByteArray bytes;
        if (RegularFile::readAll(opened.file->fd(), opened.size, Defaults::maxSettingsSize, &bytes)
            && looksLikeSettings(bytes)) {
            QMutexLocker lock(&mutex);
            checked.insert(path, versionOf(info));
            return;
        }
    }
    DamagedCopies::moveAside(path);
}

enum class WriteCheck { ReadBack, NotWritten, NotReadBack };

/// Writes values with QSettings to a fresh file beside path and reads it back under a name
/// QSettings has never cached, as checked (which is then the caller's); the file is removed
/// unless every value came back from a file that looksLikeSettings().
WriteCheck writeChecked(const QString &path, const QVariantMap &values, QString *checked)
{
    const QString written = AtomicFile::temporaryName(path);
    *checked = AtomicFile::temporaryName(path);
    // Also the lock QSettings takes beside the file it writes.
    const AtomicFile::PendingTemporary notedWritten(QFile::encodeName(written));
    const AtomicFile::PendingTemporary notedLock(QFile::encodeName(written) + ".lock");
    const AtomicFile::PendingTemporary notedChecked(QFile::encodeName(*checked));
    const auto fail = [&](WriteCheck check) {
        QFile::remove(written);
        QFile::remove(*checked);
        return check;
    };
    {
        QSettings out(written, QSettings::IniFormat);
        for (auto it = values.begin(); it != values.end(); ++it)
            out.setValue(it.key(), it.value());
        out.sync();
        if (out.status() != QSettings::NoError)
            return fail(WriteCheck::NotWritten);
    }
    if (!QFile::rename(written, *checked))
        return fail(WriteCheck::NotWritten);
    // What is kept must also be a file that the next reader takes for settings.
    const RegularFile::Reading bytes = RegularFile::read(*checked, Defaults::maxSettingsSize);
    if (bytes.status != RegularFile::Status::Read || !looksLikeSettings(bytes.bytes))
        return fail(WriteCheck::NotReadBack);
    QSettings back(*checked, QSettings::IniFormat);
    bool whole = back.status() == QSettings::NoError && back.allKeys().size() == values.size();
    for (auto it = values.begin(); whole && it != values.end(); ++it)
        whole = back.value(it.key()).toString() == it.value().toString();
    return whole ? WriteCheck::ReadBack : fail(WriteCheck::NotReadBack);
}

/// Writes values as the whole settings file at path, the way QSettings lays it out. QSettings
/// reports success even when its buffered write was lost on a full disk, so only a file that
/// reads back with every value replaces the old one. notReadBack, when given, tells a file
/// that was written but did not read back whole.
bool writeSettingsFile(
    const QString &path, const QVariantMap &values, QString *error, bool *notReadBack = nullptr)
{
    QString checked;
    const WriteCheck check = writeChecked(path, values, &checked);
    if (notReadBack)
        *notReadBack = check == WriteCheck::NotReadBack;
    if (check != WriteCheck::ReadBack) {
        if (error) {
            *error = check == WriteCheck::NotWritten
                ? QStringLiteral("cannot write %1").arg(path)
                : QStringLiteral("cannot write %1: the disk may be full").arg(path);
        }
        return false;
    }
    const AtomicFile::PendingTemporary noted(QFile::encodeName(checked));
    ::chmod(QFile::encodeName(checked).constData(), 0600);
    Defaults::keepApartFromOld(path, checked);
    if (!AtomicFile::commit(checked, path, error)) {
        QFile::remove(checked);
        return false;
    }
    return true;
}

/// Whether QSettings writes values so that they read back as they are, tried in the runtime
/// folder, which lives in memory: a full disk where the settings live does not decide it. A
/// try that cannot be made counts as yes.
bool survivesRewrite(const QVariantMap &values)
{
    const QString dir = runtimeDirectory();
    if (dir.isEmpty())
        return true;
    QString checked;
    const WriteCheck check
        = writeChecked(dir + QStringLiteral("/beadgrid-settings"), values, &checked);
    if (check == WriteCheck::ReadBack)
        QFile::remove(checked);
    return check != WriteCheck::NotReadBack;
}

} // namespace

class Defaults::Private
{
public:
    QString domain;

    QString settingsPath() const
    {
        return configDir() + QLatin1Char('/') + domain + QStringLiteral(".conf");
    }

    std::unique_ptr<QSettings> settings() const
    {
        // A fresh QSettings re-reads the file when it changed, so another process's write
        // is seen at the next use. QSettings itself would wait for a FIFO's writer.
        setAsideIfUnusable(settingsPath());
        return std::make_unique<QSettings>(settingsPath(), QSettings::IniFormat);
    }

    std::optional<QVariant> value(const QString &key) const
    {
        {
            QMutexLocker lock(&settingsMutex);
            const auto file = pendingSettings.constFind(settingsPath());
            if (file != pendingSettings.cend()) {
                if (const auto it = file->constFind(key); it != file->cend())
                    return *it;
            }
        }
        // The file's values, read again only when the file is another version of it: a read
        // of a setting (the session reads two at each key) then costs a stat, not a
        // QSettings. QSettings' own cache keeps a file by its size and time alone.
        const QString path = settingsPath();
        struct stat info = {};
        const bool present = ::stat(QFile::encodeName(path).constData(), &info) == 0;
        const std::optional<FileVersion> version
            = present ? std::optional(versionOf(info)) : std::nullopt;
        {
            QMutexLocker lock(&readMutex);
            const auto cached = readValues.constFind(path);
            if (cached != readValues.cend() && cached->version == version) {
                const auto it = cached->values.constFind(key);
                if (it == cached->values.cend())
                    return std::nullopt;
                return *it;
            }
        }
        ReadValues read { version, {} };
        {
            const std::unique_ptr<QSettings> current = settings();
            const QStringList keys = current->allKeys();
            for (const QString &k : keys)
                read.values.insert(k, current->value(k));
        }
        const auto it = read.values.constFind(key);
        const std::optional<QVariant> stored
            = it == read.values.cend() || !it->isValid() ? std::nullopt : std::optional(*it);
        QMutexLocker lock(&readMutex);
        readValues.insert(path, std::move(read));
        return stored;
    }

    static void forgetRead(const QString &path)
    {
        QMutexLocker lock(&readMutex);
        readValues.remove(path);
    }

    /// Writes change (key to a value, or nothing to remove it; no key for none) together with
    /// whatever earlier writes of the domain could not save, which stay waiting when this
    /// fails too. Returns the keys now on disk.
    std::optional<QStringList> change(
        const QString &key, const std::optional<QVariant> &value, QString *error)
    {
        QMutexLocker lock(&settingsMutex);
        PendingSettings changes = pendingSettings.value(settingsPath());
        if (!key.isNull())
            changes.insert(key, value);
        if (changes.isEmpty())
            return QStringList();

        QVariantMap values;
        {
            const std::unique_ptr<QSettings> current = settings();
            const QStringList keys = current->allKeys();
            for (const QString &k : keys)
                values.insert(k, current->value(k));
        }
        const QVariantMap before = values;
        for (auto it = changes.begin(); it != changes.end(); ++it) {
            if (it.value())
                values.insert(it.key(), *it.value());
            else
                values.remove(it.key());
        }
        bool unchanged = values.size() == before.size();
        for (auto it = values.begin(); unchanged && it != values.end(); ++it) {
            unchanged
                = before.contains(it.key()) && before[it.key()].toString() == it.value().toString();
        }

        QString why;
        bool saved = unchanged;
        if (!saved && !AtomicFile::makePrivateDir(configDir()))
            why = QStringLiteral("cannot create the folder %1").arg(configDir());
        else if (!saved) {
            bool notReadBack = false;
            saved = writeSettingsFile(settingsPath(), values, &why, &notReadBack);
            if (!saved && notReadBack && !survivesRewrite(values)) {
                // Not the disk: the file held what QSettings reads but cannot write back
                // along with these changes, a damage that still parsed. It goes aside, and
                // the domain goes on from its defaults and the changes.
                DamagedCopies::moveAside(settingsPath());
                values.clear();
                for (auto it = changes.begin(); it != changes.end(); ++it) {
                    if (it.value())
                        values.insert(it.key(), *it.value());
                }
                saved = writeSettingsFile(settingsPath(), values, &why);
            }
        }
        if (!saved) {
            pendingSettings.insert(settingsPath(), changes);
            if (error)
                *error = why;
            return std::nullopt;
        }
        pendingSettings.remove(settingsPath());
        forgetRead(settingsPath());
        return changes.keys();
    }

    bool hasPending() const
    {
        QMutexLocker lock(&settingsMutex);
        return !pendingSettings.value(settingsPath()).isEmpty();
    }
};

Defaults::Defaults(const QString &domain, QObject *parent)
    : QObject(parent)
    , d(std::make_unique<Private>())
{
    d->domain = domain;
    QMutexLocker lock(&registryMutex);
    registry.append(this);
}

Defaults::~Defaults()
{
    {
        QMutexLocker lock(&registryMutex);
        registry.removeOne(this);
    }
}

Defaults &Defaults::standard()
{
    static Defaults instance(processDomain);
    return instance;
}

void Defaults::setProcessDomain(const QString &domain)
{
    processDomain = domain;
    standard().d->domain = domain;
}

bool Defaults::isSettingsCacheKnown()
{
    const QVersionNumber qt = QLibraryInfo::version();
    return qt.majorVersion() == 6 && qt.minorVersion() == 4;
}

bool Defaults::keepApartFromOld(const QString &oldPath, const QString &freshPath)
{
    // Qt 6.4's QConfFile cache takes a settings file of the same size and modification time
    // (to the millisecond) for the one it read, so a same-length rewrite within one tick of
    // the clock would read back as the text before it: the fresh file is made a tick younger.
    if (!isSettingsCacheKnown())
        return false;
    struct stat before = {};
    struct stat after = {};
    const QByteArray old = QFile::encodeName(oldPath);
    const QByteArray fresh = QFile::encodeName(freshPath);
    if (::stat(old.constData(), &before) != 0 || ::stat(fresh.constData(), &after) != 0)
        return false;
    const auto ms = [](const timespec &t) { return qint64(t.tv_sec) * 1000 + t.tv_nsec / 1000000; };
    if (ms(after.st_mtim) > ms(before.st_mtim))
        return false;
    const qint64 next = ms(before.st_mtim) + 1;
    timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = time_t(next / 1000);
    times[1].tv_nsec = long(next % 1000) * 1000000;
    return ::utimensat(AT_FDCWD, fresh.constData(), times, 0) == 0;
}

QString Defaults::domain() const
{
    return d->domain;
}

bool Defaults::boolValue(const QString &key, bool fallback) const
{
    const std::optional<QVariant> value = d->value(key);
    return value ? value->toBool() : fallback;
}

bool Defaults::setBool(const QString &key, bool value)
{
    return write(key, QVariant(value));
}

std::optional<QString> Defaults::text(const QString &key) const
{
    const std::optional<QVariant> value = d->value(key);
    if (!value)
        return std::nullopt;
    return value->toString();
}

bool Defaults::setText(const QString &key, const QString &value)
{
    return write(key, QVariant(value));
}

bool Defaults::remove(const QString &key)
{
    bool removed = write(key, std::nullopt);
    if (isFileKey(key)) {
        QFile file(dataPath(key));
        if (file.exists() && !file.remove()) {
            removed = false;
            announce(d->domain, &Defaults::writeFailed, key,
                QStringLiteral("cannot remove %1: %2").arg(file.fileName(), file.errorString()));
        }
    }
    return removed;
}

bool Defaults::write(const QString &key, const std::optional<QVariant> &value)
{
    QString error;
    const std::optional<QStringList> written = d->change(key, value, &error);
    // Readers see the new value either way; it is written with the next change that works.
    if (!key.isNull())
        announce(d->domain, &Defaults::changed, key);
    if (!written) {
        announce(d->domain, &Defaults::writeFailed, key.isNull() ? QStringLiteral("settings") : key,
            error);
        return false;
    }
    for (const QString &k : *written)
        announce(d->domain, &Defaults::written, k);
    return true;
}

bool Defaults::writePending()
{
    return !d->hasPending() || write(QString(), std::nullopt);
}

bool Defaults::hasPendingWrites() const
{
    return d->hasPending();
}

std::optional<QByteArray> Defaults::data(
    const QString &key, std::shared_ptr<const AtomicFile::OpenFile> *opened) const
{
    if (!isFileKey(key))
        return std::nullopt;
    RegularFile::Reading reading = RegularFile::read(dataPath(key), maxDataSize);
    if (reading.status != RegularFile::Status::Read)
        return std::nullopt;
    if (opened)
        *opened = std::move(reading.file);
    return std::move(reading.bytes);
}

bool Defaults::setData(const QString &key, const QByteArray &bytes, QString *error)
{
    return setData(key, QList<QByteArrayView> { bytes }, error);
}

bool Defaults::setData(const QString &key, const QList<QByteArrayView> &parts, QString *error)
{
    return setData(
        key, [&](int fd) { return AtomicFile::writeAll(fd, parts); }, error);
}

bool Defaults::setData(const QString &key, const AtomicFile::Writer &write, QString *error,
    std::shared_ptr<const AtomicFile::OpenFile> *written)
{
    QString why;
    const QString dir = dataDir(d->domain);
    bool saved = false;
    bool abandoned = false;
    if (!isFileKey(key))
        why = QStringLiteral("\"%1\" cannot name a file").arg(key);
    else if (!AtomicFile::makePrivateDir(dir))
        why = QStringLiteral("cannot create the folder %1").arg(dir);
    else {
        saved = AtomicFile::replace(
            dataPath(key),
            [&](int fd) {
                const bool done = write(fd);
                abandoned = !done && errno == ECANCELED;
                return done;
            },
            &why, written);
    }
    // The writer chose to write nothing: the old value stays, and nothing failed.
    if (abandoned)
        return false;
    if (!saved) {
        if (error)
            *error = why;
        announce(d->domain, &Defaults::writeFailed, key, why);
        return false;
    }
    announce(d->domain, &Defaults::changed, key);
    announce(d->domain, &Defaults::written, key);
    return true;
}

QString Defaults::settingsPath() const
{
    return d->settingsPath();
}

QString Defaults::dataPath(const QString &key) const
{
    return dataDir(d->domain) + QLatin1Char('/') + key + QStringLiteral(".json");
}

void Defaults::reportWriteFailure(const QString &domain, const QString &key, const QString &reason)
{
    announce(domain, &Defaults::writeFailed, key, reason);
}

QString Defaults::configDir()
{
    return xdgDir("XDG_CONFIG_HOME", QStringLiteral("/.config")) + QStringLiteral("/beadgrid");
}

QString Defaults::dataDir(const QString &domain)
{
    return xdgDir("XDG_DATA_HOME", QStringLiteral("/.local/share")) + QLatin1Char('/') + domain;
}

} // namespace platform
