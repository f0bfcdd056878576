// SPDX-License-Identifier: GPL-3.0-or-later
#include "LocalRequestServer.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QSocketNotifier>
#include <QTimer>

#include <sys/socket.h>
#include <unistd.h>

namespace platform {

namespace {

bool peerIsThisUser(QLocalSocket *socket)
{
    ucred credentials {};
    socklen_t length = sizeof credentials;
    if (::getsockopt(
            int(socket->socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &credentials, &length)
        != 0)
        return false;
    return credentials.uid == ::getuid();
}

} // namespace

LocalRequestServer::LocalRequestServer(QObject *parent)
    : QObject(parent)
{ }

LocalRequestServer::~LocalRequestServer()
{
    Clock &clock = Clock::system();
    clock.cancel(m_retry);
    for (Clock::TimerId id : std::as_const(m_idle))
        clock.cancel(id);
    if (m_server)
        m_server->close();
}

bool LocalRequestServer::listen(const QString &path)
{
    m_path = path;
    delete m_server;
    m_arrivals = nullptr;
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    QLocalServer::removeServer(path);
    if (!m_server->listen(path)) {
        m_error = QStringLiteral("cannot listen on %1: %2").arg(path, m_server->errorString());
        return false;
    }
    m_error.clear();
    connect(m_server, &QLocalServer::newConnection, this, &LocalRequestServer::accept);
    // A child of the server: it goes with the descriptor it watches.
    m_arrivals = new QSocketNotifier(m_server->socketDescriptor(), QSocketNotifier::Read, m_server);
    connect(m_arrivals, &QSocketNotifier::activated, this, [this] {
        if (std::exchange(m_checkPending, true))
            return;
        QTimer::singleShot(0, this, [this] {
            m_checkPending = false;
            checkListening();
        });
    });
    return true;
}

bool LocalRequestServer::isListening() const
{
    return m_server && m_server->isListening();
}

int LocalRequestServer::connectionCount() const
{
    return int(m_open.size());
}

void LocalRequestServer::accept()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        if (!peerIsThisUser(socket)) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        socket->setParent(this); // outlives a server that is opened again
        m_open.removeAll(nullptr);
        while (m_open.size() >= maxConnections)
            drop(m_open.first());
        m_open.append(socket);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { read(socket); });
        connect(socket, &QLocalSocket::disconnected, this, [this, socket] { drop(socket); });
        touch(socket);
        // A client usually sends at once; serve it before later arrivals can push it out.
        if (socket->bytesAvailable() > 0)
            read(socket);
    }
}

void LocalRequestServer::read(QLocalSocket *socket)
{
    const QPointer<QLocalSocket> alive(socket);
    while (
        alive && socket->state() == QLocalSocket::ConnectedState && socket->bytesAvailable() > 0) {
        char byte = 0;
        if (!socket->getChar(&byte))
            break;
        Q_EMIT request(socket, quint8(byte));
        if (alive && socket->bytesToWrite() > maxQueuedBytes) {
            drop(socket);
            return;
        }
    }
    if (alive && m_idle.contains(socket))
        touch(socket);
}

void LocalRequestServer::touch(QLocalSocket *socket)
{
    Clock &clock = Clock::system();
    clock.cancel(m_idle.value(socket));
    m_idle.insert(socket, clock.schedule(idleMs, this, [this, socket] {
        m_idle.remove(socket);
        drop(socket);
    }));
}

void LocalRequestServer::drop(QLocalSocket *socket)
{
    if (!socket)
        return;
    const qsizetype at = m_open.indexOf(socket);
    if (at < 0)
        return;
    m_open.removeAt(at);
    Clock::system().cancel(m_idle.take(socket));
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
}

void LocalRequestServer::checkListening()
{
    if (isListening() || m_retry)
        return;
    // Qt closed its descriptor: the notifier must not watch whatever gets that number next.
    if (m_arrivals)
        m_arrivals->setEnabled(false);
    listenAgainLater();
}

void LocalRequestServer::listenAgainLater()
{
    m_retry = Clock::system().schedule(retryMs, this, [this] {
        m_retry = 0;
        if (!listen(m_path))
            listenAgainLater();
    });
}

} // namespace platform
