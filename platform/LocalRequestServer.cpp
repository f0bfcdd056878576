// SPDX-License-Identifier: GPL-3.0-or-later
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

/// What one wake-up of a connection reads at most, so that a client that keeps sending
/// cannot hold the event loop.
constexpr qsizetype readAtMost = 4096;

// Compares the user id the kernel holds for the other end, which the client does not send itself.
// A failed query counts as another user.
bool peerIsThisUser(int fd)
{
    ucred credentials {};
    socklen_t length = sizeof credentials;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0)
        return false;
    return credentials.uid == ::getuid();
}

std::optional<sockaddr_un> socketAddress(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    sockaddr_un address {};
    // Counts encoded bytes, not characters, and leaves room for the terminating zero that the
    // zeroed address supplies: with Linux's 108-byte sun_path, 107 bytes fit.
    if (name.isEmpty() || size_t(name.size()) >= sizeof address.sun_path)
        return std::nullopt;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
    return address;
}

/// Waits until fd is ready for events, or the deadline passes.
bool waitFor(int fd, short events, const QDeadlineTimer &deadline)
{
    for (;;) {
        pollfd watched { fd, events, 0 };
        // The remaining time is worked out afresh each round, so a signal that interrupts poll()
        // does not extend the deadline. A deadline already past gives 0: one look without waiting.
        const int ready = ::poll(&watched, 1,
            deadline.isForever() ? -1 : int(qMax<qint64>(0, deadline.remainingTime())));
        // Also true for a hang-up or an error on fd; the caller's next send or recv finds out
        // which.
        if (ready > 0)
            return true;
        if (ready == 0 || errno != EINTR)
            return false;
    }
}

// Reads errno, so call it before anything else, such as closing the descriptor, can overwrite it.
QString systemError(const QString &what, const QString &path)
{
    return QStringLiteral("cannot listen on %1: %2: %3")
        .arg(path, what, QString::fromLocal8Bit(std::strerror(errno)));
}

} // namespace

LocalConnection::LocalConnection(int fd, LocalRequestServer *server)
    : QObject(server)
    , m_fd(fd)
    , m_server(server)
    , m_readable(new QSocketNotifier(fd, QSocketNotifier::Read, this))
    , m_writable(new QSocketNotifier(fd, QSocketNotifier::Write, this))
{
    // A socket with room to send is ready for writing nearly all the time, so this stays off until
    // flush() has bytes the socket would not take.
    m_writable->setEnabled(false);
    connect(m_readable, &QSocketNotifier::activated, this, &LocalConnection::readAll);
    connect(m_writable, &QSocketNotifier::activated, this, &LocalConnection::flush);
}

LocalConnection::~LocalConnection()
{
    Clock::system().cancel(m_idle);
    // The notifiers go before the descriptor closes, so neither watches a number the system may
    // already have given to another file.
    delete m_readable;
    delete m_writable;
    if (m_fd >= 0)
        ::close(m_fd);
}

// Goes through the queue even when the socket has room, so that bytes leave in the order of the
// calls. The flush may drop the connection; later calls then do nothing.
void LocalConnection::reply(quint8 byte)
{
    if (m_fd < 0)
        return;
    m_out.append(char(byte));
    flush();
}

// With nothing queued, flush() drops the connection within this call. Otherwise the last
// successful flush does, and readAll() takes no more requests meanwhile.
void LocalConnection::finish()
{
    if (m_fd < 0)
        return;
    m_finishing = true;
    flush();
}

// Sends from the front of the queue and removes just what the socket took: of 5 bytes with 3
// taken, 2 stay. When the socket is full, the write notifier calls this again.
void LocalConnection::flush()
{
    while (m_fd >= 0 && !m_out.isEmpty()) {
        const ssize_t sent
            = ::send(m_fd, m_out.constData(), size_t(m_out.size()), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent > 0) {
            m_out.remove(0, sent);
            continue;
        }
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            m_writable->setEnabled(true);
            return;
        }
        m_server->drop(this);
        return;
    }
    if (m_fd < 0)
        return;
    m_writable->setEnabled(false);
    if (m_finishing)
        m_server->drop(this);
}

void LocalConnection::readAll()
{
    char bytes[256];
    qsizetype taken = 0;
    // Sixteen full reads of 256 bytes reach the limit. What is left in the socket makes the read
    // notifier fire again, after other events have had their turn.
    while (m_fd >= 0 && !m_finishing && taken < readAtMost) {
        const ssize_t got = ::recv(m_fd, bytes, sizeof bytes, MSG_DONTWAIT);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        if (got <= 0) {
            // The client hung up, or the connection broke.
            m_server->drop(this);
            return;
        }
        taken += got;
        for (ssize_t i = 0; i < got; ++i) {
            Q_EMIT m_server->request(this, quint8(bytes[i]));
            // The handler may have replied or finished, and either can drop the connection. The
            // object itself is still there, as drop() deletes it later; requests left in bytes are
            // discarded.
            if (m_fd < 0 || m_finishing)
                return;
            // Checked after each request rather than each read, as one read can bring 256
            // requests. Exactly 65536 waiting bytes are still allowed.
            if (bytesToWrite() > LocalRequestServer::maxQueuedBytes) {
                m_server->drop(this);
                return;
            }
        }
    }
    if (m_fd >= 0)
        m_server->touch(this);
}

LocalRequestServer::LocalRequestServer(QObject *parent)
    : QObject(parent)
{ }

LocalRequestServer::~LocalRequestServer()
{
    Clock::system().cancel(m_retry);
    close();
    // The connections are children: each closes its descriptor and timer as it goes.
}

bool LocalRequestServer::listen(const QString &path)
{
    // Must come before m_path changes, since it removes the socket file at the old path. m_path is
    // then set ahead of every failure, so listenAgainLater() has it to try again.
    close();
    m_path = path;
    const std::optional<sockaddr_un> address = socketAddress(path);
    if (!address) {
        m_error = QStringLiteral("cannot listen on %1: the path is empty or too long").arg(path);
        return false;
    }
    // Non-blocking, so that the loop in accept() ends with EAGAIN instead of hanging once no
    // client waits.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        m_error = systemError(QStringLiteral("socket"), path);
        return false;
    }
    ::unlink(address->sun_path);
    // User-only before it listens: until then no one can connect.
    if (::bind(fd, reinterpret_cast<const sockaddr *>(&*address), sizeof *address) != 0
        || ::chmod(address->sun_path, S_IRUSR | S_IWUSR) != 0 || ::listen(fd, SOMAXCONN) != 0) {
        m_error = systemError(QStringLiteral("cannot open the socket"), path);
        ::close(fd);
        return false;
    }
    m_fd = fd;
    m_error.clear();
    m_arrivals = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(m_arrivals, &QSocketNotifier::activated, this, &LocalRequestServer::accept);
    return true;
}

int LocalRequestServer::connectionCount() const
{
    int open = 0;
    for (const QPointer<LocalConnection> &connection : m_open)
        open += connection && connection->m_fd >= 0 ? 1 : 0;
    return open;
}

// Stops taking new clients; connections already open carry on. Without a listening socket it
// returns before the unlink, so a server that never opened its path does not delete a file there.
void LocalRequestServer::close()
{
    delete m_arrivals;
    m_arrivals = nullptr;
    if (m_fd < 0)
        return;
    ::close(m_fd);
    m_fd = -1;
    if (const std::optional<sockaddr_un> address = socketAddress(m_path))
        ::unlink(address->sun_path);
}

void LocalRequestServer::accept()
{
    while (m_fd >= 0) {
        const int fd = ::accept4(m_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                return;
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            // Out of descriptors or memory: the waiting connection would wake this up for
            // ever, so the socket closes and opens again later.
            close();
            listenAgainLater();
            return;
        }
        if (!peerIsThisUser(fd)) {
            ::close(fd);
            continue;
        }
        // Entries of deleted connections have turned null and would count towards the limit.
        m_open.removeAll(nullptr);
        // At 16 open the first is dropped, leaving 15 and room for the new one. The loop relies on
        // drop() taking the entry out of m_open at once.
        while (m_open.size() >= maxConnections)
            drop(m_open.first());
        auto *connection = new LocalConnection(fd, this);
        m_open.append(connection);
        touch(connection);
        // A client usually sends at once; serve it before later arrivals can push it out.
        connection->readAll();
    }
}

void LocalRequestServer::touch(LocalConnection *connection)
{
    Clock &clock = Clock::system();
    clock.cancel(connection->m_idle);
    connection->m_idle = clock.schedule(idleMs, connection, [this, connection] {
        // This timer has just fired, so its id is cleared before drop() would cancel it.
        connection->m_idle = 0;
        drop(connection);
    });
}

// Frees the descriptor and the place in m_open at once, but the object later. m_fd at -1 marks it
// as dropped, which makes a second call harmless and stops loops still running in its methods.
void LocalRequestServer::drop(LocalConnection *connection)
{
    if (!connection || connection->m_fd < 0)
        return;
    m_open.removeAll(connection);
    Clock::system().cancel(std::exchange(connection->m_idle, 0));
    connection->m_readable->setEnabled(false);
    connection->m_writable->setEnabled(false);
    ::close(std::exchange(connection->m_fd, -1));
    // It may be serving a request further up the stack.
    connection->deleteLater();
}

// Each failed attempt schedules the next, so tries come about 2, 4 and 6 seconds after the socket
// closed, until one succeeds.
void LocalRequestServer::listenAgainLater()
{
    m_retry = Clock::system().schedule(retryMs, this, [this] {
        m_retry = 0;
        if (!listen(m_path))
            listenAgainLater();
    });
}

// Blocks the calling thread until the answer, a failure or the deadline. connected without a byte
// means that a server was reached but gave no answer in time or hung up.
LocalRequestServer::Answer LocalRequestServer::ask(
    const QString &path, quint8 byte, QDeadlineTimer deadline)
{
    Answer answer;
    const std::optional<sockaddr_un> address = socketAddress(path);
    if (!address)
        return answer;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return answer;
    // A local connect completes at once, or fails (no server, or its queue is full).
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&*address), sizeof *address) != 0) {
        ::close(fd);
        return answer;
    }
    answer.connected = true;
    const char request = char(byte);
    for (;;) {
        const ssize_t sent = ::send(fd, &request, 1, MSG_NOSIGNAL);
        if (sent == 1)
            break;
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && waitFor(fd, POLLOUT, deadline))
            continue;
        ::close(fd);
        return answer;
    }
    while (waitFor(fd, POLLIN, deadline)) {
        char got = 0;
        const ssize_t read = ::recv(fd, &got, 1, 0);
        // Nothing to read after all: wait again, against the same deadline.
        if (read < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
            continue;
        if (read == 1)
            answer.byte = quint8(got);
        break;
    }
    ::close(fd);
    return answer;
}

} // namespace platform
