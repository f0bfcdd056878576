// SPDX-License-Identifier: GPL-3.0-or-later
#include "SingleInstance.h"

#include "FileLock.h"
#include "LocalRequestServer.h"
#include "RuntimeDirectory.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The note in the lock file is one path; anything longer is not ours.
constexpr qsizetype maxNote = 4096;

bool isKnown(quint8 byte)
{
    return byte >= quint8(InstanceMessage::ShowWindow)
        && byte <= quint8(InstanceMessage::TypingOff);
}

/// The content of the regular file at path, up to maxNote bytes; opened without following a
/// link or blocking on a FIFO put in its place.
QByteArray readNote(const QString &path)
{
    const int fd = ::open(
        QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return {};
    QByteArray note;
    struct stat status = {};
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_uid == ::getuid()) {
        note.resize(maxNote);
        const ssize_t size = ::read(fd, note.data(), size_t(note.size()));
        note.resize(size > 0 ? qsizetype(size) : 0);
    }
    ::close(fd);
    return note;
}

/// Whether path is a socket of this user: a note can only send us to one of our own.
bool isOwnSocket(const QString &path)
{
    struct stat status = {};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 && S_ISSOCK(status.st_mode)
        && status.st_uid == ::getuid();
}

} // namespace

SingleInstance::SingleInstance(
    const QString &lockFolder, const QString &socketFolder, QObject *parent)
    : QObject(parent)
    , m_lockFolder(lockFolder)
    , m_socketFolder(socketFolder)
{ }

SingleInstance::~SingleInstance()
{
    close();
}

QString SingleInstance::runtimeDirectory(QString *why)
{
    return platform::runtimeDirectory(why);
}

QString SingleInstance::lockPath() const
{
    return m_lockPath.isEmpty() ? m_lockFolder + QStringLiteral("/beadgrid.lock") : m_lockPath;
}

QString SingleInstance::socketPath() const
{
    if (m_socketFolder.isEmpty())
        return QString();
    // Instances of other documents (another XDG_DATA_HOME) may share the runtime folder.
    const QByteArray folder
        = QCryptographicHash::hash(QFile::encodeName(m_lockFolder), QCryptographicHash::Sha1)
              .toHex()
              .left(16);
    return m_socketFolder + QStringLiteral("/beadgrid-%1.socket").arg(QString::fromLatin1(folder));
}

QString SingleInstance::holderSocketPath() const
{
    const QString path = QString::fromUtf8(readNote(lockPath())).trimmed();
    return path.startsWith(QLatin1Char('/')) ? path : QString();
}

SingleInstance::Claim SingleInstance::claim()
{
    m_error.clear();
    if (m_lockFolder.isEmpty()) {
        m_error = QStringLiteral("there is no folder for its lock");
        return Claim::Failed;
    }
    m_lockPath = m_lockFolder + QStringLiteral("/beadgrid.lock");
    m_lock = std::make_unique<platform::FileLock>(m_lockPath);
    bool locked = m_lock->tryLock();
    const int error = m_lock->error();
    if (!locked && !m_socketFolder.isEmpty() && (error == EROFS || error == EACCES)
        && !QFileInfo::exists(m_lockPath)) {
        // A folder nothing can be saved in: two instances cannot overwrite each other's
        // history there, and one lock per runtime folder still keeps a session's launches
        // together.
        m_lockPath = m_socketFolder + QStringLiteral("/beadgrid.lock");
        m_lock = std::make_unique<platform::FileLock>(m_lockPath);
        locked = m_lock->tryLock();
    }
    if (locked) {
        // What a dead holder noted is no longer true.
        m_lock->setContent({});
        return Claim::Claimed;
    }
    m_error = m_lock->errorString();
    m_lock.reset();
    return m_error.isEmpty() ? Claim::Held : Claim::Failed;
}

bool SingleInstance::listen()
{
    if (!m_lock || m_server)
        return m_server != nullptr;
    if (m_socketFolder.isEmpty())
        return false;
    m_server = std::make_unique<platform::LocalRequestServer>();
    // We hold the lock, so a socket file left behind belongs to a dead instance.
    if (!m_server->listen(socketPath())) {
        qWarning("beadgrid: %s", qPrintable(m_server->errorString()));
        m_server.reset();
        return false;
    }
    connect(m_server.get(), &platform::LocalRequestServer::request, this, &SingleInstance::serve);
    if (!m_lock->setContent(QFile::encodeName(socketPath()) + '\n'))
        qWarning("beadgrid: cannot note the socket in %s; a later launch will not find it",
            qPrintable(lockPath()));
    return true;
}

void SingleInstance::close()
{
    if (!m_server)
        return;
    if (m_lock)
        m_lock->setContent({});
    m_server.reset();
}

void SingleInstance::serve(platform::LocalConnection *connection, quint8 byte)
{
    if (isKnown(byte)) {
        // Answer first: the sender is waiting and showing a window may take a while.
        connection->reply(byte);
        Q_EMIT messageReceived(InstanceMessage(byte));
    }
    connection->finish();
}

bool SingleInstance::send(InstanceMessage message, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        // Asked again on each try: the holder notes its socket once it listens.
        const QString path = holderSocketPath();
        const platform::LocalRequestServer::Answer answer = !path.isEmpty() && isOwnSocket(path)
            ? platform::LocalRequestServer::ask(path, quint8(message), deadline)
            : platform::LocalRequestServer::Answer {};
        if (!answer.connected) {
            // The running instance may hold the lock but not listen yet.
            QThread::msleep(50);
            continue;
        }
        return answer.byte == quint8(message);
    }
    return false;
}
