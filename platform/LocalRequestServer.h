// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Clock.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>

class QSocketNotifier;

namespace platform {

class LocalRequestServer;

/// One client's connection to a LocalRequestServer. Plain Unix sockets rather than Qt
/// Network's: a launch would otherwise load Qt Network and the ten libraries behind it
/// (Kerberos, the proxy resolver) for one local socket.
class LocalConnection : public QObject
{
    Q_OBJECT
public:
    /// Sends byte, now or as soon as the client takes it.
    void reply(quint8 byte);
    /// Closes the connection once what was replied has been sent.
    void finish();
    /// Replied bytes the client has not taken yet.
    qint64 bytesToWrite() const { return m_out.size(); }

private:
    friend class LocalRequestServer;
    LocalConnection(int fd, LocalRequestServer *server);
    ~LocalConnection() override;
    void readAll();
    void flush();

    int m_fd;
    LocalRequestServer *m_server;
    QSocketNotifier *m_readable;
    QSocketNotifier *m_writable;
    QByteArray m_out;
    bool m_finishing = false;
    Clock::TimerId m_idle = 0;
};

/// A user-only local socket that serves one-byte requests of this user's processes. Peers of
/// other users are refused. A connection that sends nothing for idleMs is closed, and no more
/// than maxConnections are kept open (the oldest goes first), so idle or stuck clients cannot
/// use up the process's descriptors. A client that sends requests but never reads the
/// answers is dropped once maxQueuedBytes of them wait for it, so that it can neither hold
/// the process up nor make it grow. When a connection cannot be taken (out of descriptors,
/// say) the socket is closed, since the waiting connection would wake it for ever, and opened
/// again retryMs later, and again every retryMs until it opens; nothing is checked on a timer
/// while it listens.
class LocalRequestServer : public QObject
{
    Q_OBJECT
public:
    static constexpr int maxConnections = 16;
    static constexpr int idleMs = 3000;
    static constexpr int retryMs = 2000;
    /// Answers waiting in the process for one client (beyond what the system's socket buffer
    /// holds) before it is dropped.
    static constexpr qint64 maxQueuedBytes = 64 * 1024;

    explicit LocalRequestServer(QObject *parent = nullptr);
    ~LocalRequestServer() override;

    /// Listens at path, replacing a socket file left there (the caller holds the lock that
    /// makes it ours). False with the reason in errorString().
    bool listen(const QString &path);
    bool isListening() const { return m_fd >= 0; }
    QString errorString() const { return m_error; }
    /// Connections open right now.
    int connectionCount() const;

    /// What a client got for one request: whether it reached a server, and its answer.
    struct Answer
    {
        bool connected = false;
        std::optional<quint8> byte;
    };
    /// Connects to the server at path, sends byte and waits for one byte back, all before
    /// deadline.
    static Answer ask(const QString &path, quint8 byte, QDeadlineTimer deadline);

Q_SIGNALS:
    /// A peer of this user sent byte. Reply on connection, or finish it; the connection
    /// stays open for further requests otherwise.
    void request(platform::LocalConnection *connection, quint8 byte);

private:
    friend class LocalConnection;
    void close();
    void accept();
    void touch(LocalConnection *connection);
    void drop(LocalConnection *connection);
    void listenAgainLater();

    int m_fd = -1;
    QSocketNotifier *m_arrivals = nullptr;
    QString m_path;
    QString m_error;
    QList<QPointer<LocalConnection>> m_open; // oldest first
    Clock::TimerId m_retry = 0;
};

} // namespace platform
