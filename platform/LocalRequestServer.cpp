#include "LocalRequestServer.h"

#include <QFile>
#include <QSocketNotifier>

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace platform {

namespace {

/// The socket address of path; false when it is too long for one.
bool addressOf(const QString &path, sockaddr_un &address)
{
    const QByteArray name = QFile::encodeName(path);
    address = {};
    address.sun_family = AF_UNIX;
    if (name.isEmpty() || std::size_t(name.size()) >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, name.constData(), std::size_t(name.size()));
    return true;
}

bool peerIsThisUser(int fd)
{
    ucred credentials {};
    socklen_t length = sizeof credentials;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0)
        return false;
    return credentials.uid == ::getuid();
}

QString systemError(const char *what, const QString &path)
{
    return QStringLiteral("cannot %1 %2: %3")
        .arg(QLatin1String(what), path, QString::fromLocal8Bit(std::strerror(errno)));
}

} // namespace

LocalConnection::LocalConnection(int fd, QObject *parent)
    : QObject(parent)
    , m_fd(fd)
    , m_readable(new QSocketNotifier(qintptr(fd), QSocketNotifier::Read, this))
{ }

LocalConnection::~LocalConnection()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

void LocalConnection::answer(quint8 byte)
{
    if (m_fd < 0)
        return;
    const char data = char(byte);
    ssize_t sent = 0;
    do
        sent = ::send(m_fd, &data, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
    while (sent < 0 && errno == EINTR);
    if (sent != 1)
        close();
}

void LocalConnection::close()
{
    if (m_fd >= 0)
        Q_EMIT closed();
}

LocalRequestServer::LocalRequestServer(QObject *parent)
    : QObject(parent)
{ }

LocalRequestServer::~LocalRequestServer()
{
    Clock::system().cancel(m_watch);
    while (!m_open.isEmpty())
        drop(m_open.takeLast());
    stopListening();
}

bool LocalRequestServer::listen(const QString &path)
{
    stopListening();
    m_path = path;
    // Bound under a name of its own, made user-only and then moved over the old one, so the
    // socket is never reachable by others and never missing for a client of ours.
    const QString fresh = path + QStringLiteral(".new");
    sockaddr_un address;
    sockaddr_un freshAddress;
    if (!addressOf(path, address) || !addressOf(fresh, freshAddress)) {
        m_error
            = QStringLiteral("cannot listen on %1: the path is too long for a socket").arg(path);
        return false;
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        m_error = systemError("open a socket for", path);
        return false;
    }
    ::unlink(freshAddress.sun_path);
    struct stat status
    {
    };
    const bool ready
        = ::bind(fd, reinterpret_cast<const sockaddr *>(&freshAddress), sizeof freshAddress) == 0
        && ::chmod(freshAddress.sun_path, S_IRUSR | S_IWUSR) == 0 && ::listen(fd, SOMAXCONN) == 0
        && ::rename(freshAddress.sun_path, address.sun_path) == 0
        && ::stat(address.sun_path, &status) == 0;
    if (!ready) {
        m_error = systemError("listen on", path);
        ::unlink(freshAddress.sun_path);
        ::close(fd);
        return false;
    }
    m_fd = fd;
    m_inode = status.st_ino;
    m_acceptable = new QSocketNotifier(qintptr(fd), QSocketNotifier::Read, this);
    connect(m_acceptable, &QSocketNotifier::activated, this, &LocalRequestServer::accept);
    m_error.clear();
    if (!m_watch)
        watch();
    return true;
}

void LocalRequestServer::stopListening()
{
    if (m_fd < 0)
        return;
    delete m_acceptable;
    m_acceptable = nullptr;
    // The file goes with the server, unless someone else's has taken its place.
    const QByteArray name = QFile::encodeName(m_path);
    struct stat status
    {
    };
    if (::stat(name.constData(), &status) == 0 && status.st_ino == m_inode)
        ::unlink(name.constData());
    ::close(m_fd);
    m_fd = -1;
    m_inode = 0;
}

bool LocalRequestServer::isListening() const
{
    return m_fd >= 0;
}

int LocalRequestServer::connectionCount() const
{
    return int(m_open.size());
}

void LocalRequestServer::accept()
{
    while (m_fd >= 0) {
        const int fd = ::accept4(m_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            // Out of descriptors: the pending client stays queued, and the watch tries again
            // rather than the notifier firing without end.
            if (errno != EAGAIN && errno != EWOULDBLOCK && m_acceptable)
                m_acceptable->setEnabled(false);
            return;
        }
        if (!peerIsThisUser(fd)) {
            ::close(fd);
            continue;
        }
        m_open.removeAll(nullptr);
        while (m_open.size() >= maxConnections)
            drop(m_open.first());
        auto *connection = new LocalConnection(fd, this);
        m_open.append(connection);
        connect(connection->m_readable, &QSocketNotifier::activated, this,
            [this, connection] { read(connection); });
        connect(
            connection, &LocalConnection::closed, this, [this, connection] { drop(connection); });
        touch(connection);
        // A client usually sends at once; serve it before later arrivals can push it out.
        read(connection);
    }
}

void LocalRequestServer::read(LocalConnection *connection)
{
    const QPointer<LocalConnection> alive(connection);
    char buffer[64];
    for (;;) {
        const ssize_t n = ::recv(connection->m_fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        if (n <= 0) { // hung up, or broken
            drop(connection);
            return;
        }
        for (ssize_t i = 0; i < n; ++i) {
            Q_EMIT request(connection, quint8(buffer[i]));
            if (!alive || connection->m_fd < 0)
                return;
        }
    }
    touch(connection);
}

void LocalRequestServer::touch(LocalConnection *connection)
{
    Clock &clock = Clock::system();
    clock.cancel(connection->m_idle);
    connection->m_idle = clock.schedule(idleMs, connection, [this, connection] {
        connection->m_idle = 0;
        drop(connection);
    });
}

void LocalRequestServer::drop(LocalConnection *connection)
{
    if (!connection || connection->m_fd < 0)
        return;
    m_open.removeAll(connection);
    Clock::system().cancel(connection->m_idle);
    connection->m_idle = 0;
    connection->m_readable->setEnabled(false);
    ::close(connection->m_fd);
    connection->m_fd = -1;
    connection->deleteLater();
}

void LocalRequestServer::watch()
{
    // Scheduled first: listening again below must not start a second watch.
    m_watch = Clock::system().schedule(watchMs, this, [this] {
        m_watch = 0;
        watch();
    });
    if (!m_path.isEmpty()) {
        struct stat status
        {
        };
        const bool ours = m_fd >= 0 && ::stat(QFile::encodeName(m_path).constData(), &status) == 0
            && status.st_ino == m_inode;
        if (!ours) {
            listen(m_path);
        } else if (m_acceptable && !m_acceptable->isEnabled()) {
            m_acceptable->setEnabled(true);
            accept();
        }
    }
}

std::optional<quint8> LocalRequestServer::ask(
    const QString &path, quint8 byte, QDeadlineTimer deadline, bool *reached)
{
    if (reached)
        *reached = false;
    sockaddr_un address;
    if (!addressOf(path, address))
        return std::nullopt;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return std::nullopt;
    std::optional<quint8> answer;
    // A Unix socket connects at once, or not at all (nobody listens, or its queue is full).
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0) {
        if (reached)
            *reached = true;
        const char data = char(byte);
        if (::send(fd, &data, 1, MSG_NOSIGNAL) == 1) {
            for (;;) {
                pollfd wait { fd, POLLIN, 0 };
                const qint64 left = deadline.remainingTime();
                const int ready = ::poll(&wait, 1, left < 0 ? -1 : int(qMin<qint64>(left, 60000)));
                if (ready < 0 && errno == EINTR)
                    continue;
                if (ready <= 0) {
                    if (ready == 0 && !deadline.hasExpired())
                        continue;
                    break;
                }
                char got = 0;
                const ssize_t n = ::recv(fd, &got, 1, 0);
                if (n < 0 && (errno == EINTR || errno == EAGAIN))
                    continue;
                if (n == 1)
                    answer = quint8(got);
                break;
            }
        }
    }
    ::close(fd);
    return answer;
}

} // namespace platform
