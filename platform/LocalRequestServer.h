// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Clock.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

class QLocalServer;
class QLocalSocket;
class QSocketNotifier;

namespace platform {

/// A user-only local socket that serves one-byte requests of this user's processes. Peers of
/// other users are refused. A connection that sends nothing for idleMs is closed, and no more
/// than maxConnections are kept open (the oldest goes first), so idle or stuck clients cannot
/// use up the process's descriptors. A client that sends requests but never reads the
/// answers is dropped once maxQueuedBytes of them wait for it, so that it can neither hold
/// the process up nor make it grow. When Qt stops listening (it does so for good after a
/// failed accept, out of descriptors say), the socket is opened again retryMs later, and
/// again every retryMs until it opens; nothing is checked on a timer while it listens.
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
    bool isListening() const;
    QString errorString() const { return m_error; }
    /// Connections open right now.
    int connectionCount() const;

Q_SIGNALS:
    /// A peer of this user sent byte. Answer on socket, or disconnect it; the connection
    /// stays open for further requests otherwise.
    void request(QLocalSocket *socket, quint8 byte);

private:
    void accept();
    void read(QLocalSocket *socket);
    void touch(QLocalSocket *socket);
    void drop(QLocalSocket *socket);
    /// After a connection arrived: whether Qt still listens, once it has taken it.
    void checkListening();
    void listenAgainLater();

    QLocalServer *m_server = nullptr;
    QString m_path;
    QString m_error;
    QList<QPointer<QLocalSocket>> m_open; // oldest first
    QHash<QLocalSocket *, Clock::TimerId> m_idle;
    /// Hears connections arrive beside Qt, which says nothing when it gives up on one.
    QPointer<QSocketNotifier> m_arrivals;
    bool m_checkPending = false;
    Clock::TimerId m_retry = 0;
};

} // namespace platform
