#pragma once

#include "Clock.h"

#include <QDeadlineTimer>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>
#include <sys/types.h>

class QSocketNotifier;

namespace platform {

/// One client of a LocalRequestServer, open until it hangs up, falls idle or is closed.
class LocalConnection : public QObject
{
    Q_OBJECT
public:
    /// Sends one byte back; a peer that no longer listens is dropped.
    void answer(quint8 byte);
    /// Hangs up on the peer.
    void close();

Q_SIGNALS:
    void closed();

private:
    friend class LocalRequestServer;
    LocalConnection(int fd, QObject *parent);
    ~LocalConnection() override;

    int m_fd;
    QSocketNotifier *m_readable;
    Clock::TimerId m_idle = 0;
};

/// A user-only Unix socket that serves one-byte requests of this user's processes. Peers of
/// other users are refused. A connection that sends nothing for idleMs is closed, and no more
/// than maxConnections are kept open (the oldest goes first), so idle or stuck clients cannot
/// use up the process's descriptors. When the socket file is gone or replaced (a cleaner of
/// the runtime folder), or accepting failed for want of descriptors, it listens anew.
class LocalRequestServer : public QObject
{
    Q_OBJECT
public:
    static constexpr int maxConnections = 16;
    static constexpr int idleMs = 3000;
    static constexpr int watchMs = 2000;

    explicit LocalRequestServer(QObject *parent = nullptr);
    ~LocalRequestServer() override;

    /// Listens at path, replacing a socket file left there (the caller holds the lock that
    /// makes it ours). False with the reason in errorString().
    bool listen(const QString &path);
    bool isListening() const;
    QString errorString() const { return m_error; }
    /// Connections open right now.
    int connectionCount() const;

    /// The client's side: connects to the socket at path, sends byte and waits for one byte
    /// back until deadline. Nothing when no server listens there (reached is then false), or
    /// when it hung up or did not answer in time.
    static std::optional<quint8> ask(
        const QString &path, quint8 byte, QDeadlineTimer deadline, bool *reached = nullptr);

Q_SIGNALS:
    /// A peer of this user sent byte. Answer on connection, or close it; the connection
    /// stays open for further requests otherwise.
    void request(platform::LocalConnection *connection, quint8 byte);

private:
    void stopListening();
    void accept();
    void read(LocalConnection *connection);
    void touch(LocalConnection *connection);
    void drop(LocalConnection *connection);
    void watch();

    int m_fd = -1;
    ino_t m_inode = 0;
    QSocketNotifier *m_acceptable = nullptr;
    QString m_path;
    QString m_error;
    QList<QPointer<LocalConnection>> m_open; // oldest first
    Clock::TimerId m_watch = 0;
};

} // namespace platform
