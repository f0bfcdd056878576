#include "Defaults.h"

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QPointer>
#include <QSaveFile>
#include <QSettings>

#include <fcntl.h>
#include <unistd.h>

#include <memory>

namespace platform {

namespace {

QString xdgDir(const char *variable, const QString &fallback)
{
    // Relative values are invalid by the XDG rules and are ignored.
    const QString value = qEnvironmentVariable(variable);
    if (!value.isEmpty() && QDir::isAbsolutePath(value))
        return QDir::cleanPath(value);
    return QDir::homePath() + fallback;
}

bool makePrivateDir(const QString &path)
{
    QDir dir(path);
    if (dir.exists())
        return true;
    if (!QDir().mkpath(path))
        return false;
    // Only the leaf is ours; parents such as ~/.local/share keep what mkpath gave them.
    QFile::setPermissions(
        path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return true;
}

void syncDirectory(const QString &path)
{
    // The rename of a save is durable only once the directory entry is on disk.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// Every Defaults of a domain hears the writes made through any other one in the process.
QMutex registryMutex;
QList<Defaults *> registry;

QString processDomain = QStringLiteral("beadgrid");

void announce(const QString &domain, const QString &key)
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
            Q_EMIT defaults->changed(key);
    }
}

// A key names one file inside the domain's folder and nothing else.
bool isFileKey(const QString &key)
{
    return !key.isEmpty() && key != QLatin1String(".") && key != QLatin1String("..")
        && !key.contains(QLatin1Char('/')) && !key.contains(QChar(0));
}

} // namespace

class Defaults::Private
{
public:
    QString domain;

    std::unique_ptr<QSettings> settings() const
    {
        // A fresh QSettings re-reads the file when it changed, so another process's write
        // is seen at the next use.
        return std::make_unique<QSettings>(
            configDir() + QLatin1Char('/') + domain + QStringLiteral(".conf"),
            QSettings::IniFormat);
    }
};

Defaults::Defaults(const QString &domain, QObject *parent)
    : QObject(parent)
    , d(new Private)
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
    delete d;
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

QString Defaults::domain() const
{
    return d->domain;
}

bool Defaults::boolValue(const QString &key, bool fallback) const
{
    const QVariant value = d->settings()->value(key);
    return value.isValid() ? value.toBool() : fallback;
}

void Defaults::setBool(const QString &key, bool value)
{
    auto settings = d->settings();
    settings->setValue(key, value);
    settings->sync();
    announce(d->domain, key);
}

std::optional<QString> Defaults::text(const QString &key) const
{
    const QVariant value = d->settings()->value(key);
    if (!value.isValid())
        return std::nullopt;
    return value.toString();
}

void Defaults::setText(const QString &key, const QString &value)
{
    auto settings = d->settings();
    settings->setValue(key, value);
    settings->sync();
    announce(d->domain, key);
}

void Defaults::remove(const QString &key)
{
    auto settings = d->settings();
    settings->remove(key);
    settings->sync();
    if (isFileKey(key))
        QFile::remove(dataPath(key));
    announce(d->domain, key);
}

std::optional<QByteArray> Defaults::data(const QString &key) const
{
    if (!isFileKey(key))
        return std::nullopt;
    QFile file(dataPath(key));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return bytes;
}

bool Defaults::setData(const QString &key, const QByteArray &bytes)
{
    const QString dir = dataDir(d->domain);
    if (!isFileKey(key) || !makePrivateDir(dir))
        return false;
    // QSaveFile writes a temporary file, fsyncs it and renames it over the old one, so a
    // crash leaves either document whole.
    QSaveFile file(dataPath(key));
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    if (!file.commit())
        return false;
    syncDirectory(dir);
    announce(d->domain, key);
    return true;
}

QString Defaults::dataPath(const QString &key) const
{
    return dataDir(d->domain) + QLatin1Char('/') + key + QStringLiteral(".json");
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
