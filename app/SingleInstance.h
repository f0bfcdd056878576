// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QString>

#include <memory>

namespace platform {
class FileLock;
class LocalConnection;
class LocalRequestServer;
} // namespace platform

/// What a later launch can ask of the running instance, one byte on the wire.
enum class InstanceMessage : quint8 {
    ShowWindow = 1,
    /// Show the calculator if nothing of it is shown, else hide it (a keyboard shortcut).
    Toggle = 2,
    /// Let the keyboard type into the calculator for good, or stop it (`--set-typing`).
    TypingOn = 3,
    TypingOff = 4,
};

/// One Beadgrid per calculator document: a lock file beside the document, and a local socket
/// in the user's runtime folder. The first launch holds the lock, listens, and writes into the
/// lock file where its socket is; a later one finds the lock taken and sends its request to
/// that socket, whatever runtime folder it would have picked itself. The socket is user-only
/// and every peer's user id is checked, so nobody else can drive someone's calculator.
class SingleInstance : public QObject
{
    Q_OBJECT
public:
    enum class Claim {
        /// This launch holds the lock.
        Claimed,
        /// A running instance holds it.
        Held,
        /// The lock file cannot be used; errorString() says why.
        Failed,
    };

    /// lockFolder holds the lock (the document's folder); socketFolder is where this launch
    /// listens, should it hold the lock; where nothing can be written in lockFolder, the lock
    /// goes there too. An empty socketFolder means the user has no usable runtime folder:
    /// then listen() fails.
    SingleInstance(
        const QString &lockFolder, const QString &socketFolder, QObject *parent = nullptr);
    ~SingleInstance() override;

    /// The user's private runtime directory (see platform::runtimeDirectory()); empty, with
    /// the reason in why, when there is none.
    static QString runtimeDirectory(QString *why = nullptr);

    /// Takes the lock. The lock dies with its holder, so nothing a dead one left behind
    /// blocks a start.
    Claim claim();
    /// Why claim() failed.
    QString errorString() const { return m_error; }
    /// Starts listening and tells later launches where; only after claim() succeeded, and
    /// needs an event loop to serve.
    bool listen();
    /// Stops listening; before the application object goes.
    void close();
    /// Asks the running instance to do message, waiting up to timeoutMs for its answer (it may
    /// still be starting up). Needs a QCoreApplication but no display.
    bool send(InstanceMessage message, int timeoutMs = 5000);

    QString lockPath() const;
    /// Where this launch listens, or would.
    QString socketPath() const;
    /// Where the holder of the lock listens, as it wrote; empty until it listens.
    QString holderSocketPath() const;

Q_SIGNALS:
    void messageReceived(InstanceMessage message);

private:
    void serve(platform::LocalConnection *connection, quint8 byte);

    QString m_lockFolder;
    QString m_socketFolder;
    QString m_lockPath;
    QString m_error;
    std::unique_ptr<platform::FileLock> m_lock;
    std::unique_ptr<platform::LocalRequestServer> m_server;
};
