#pragma once

#include <QObject>
#include <QString>

#include <memory>

class QLocalSocket;

namespace platform {
class FileLock;
class LocalRequestServer;
} // namespace platform

/// What a later launch can ask of the running instance, one byte on the wire.
enum class InstanceMessage : quint8 {
    ShowWindow = 1,
    /// Show the calculator if nothing of it is shown, else hide it (a keyboard shortcut).
    Toggle = 2,
};

/// One Beadgrid per user: a lock file and a local socket, both in the user's runtime
/// directory. The first launch holds the lock and listens; a later one finds the lock taken
/// and sends its request instead. The socket is user-only and every peer's user id is
/// checked, so nobody else can drive someone's calculator.
class SingleInstance : public QObject
{
    Q_OBJECT
public:
    /// directory is where lock and socket live; empty means the user has no usable runtime
    /// directory, and then claim() fails.
    explicit SingleInstance(const QString &directory, QObject *parent = nullptr);
    ~SingleInstance() override;

    /// The user's private runtime directory (see platform::runtimeDirectory()); empty, with
    /// the reason in why, when there is none.
    static QString runtimeDirectory(QString *why = nullptr);

    /// Takes the lock; false only when a running instance holds it (or there is no folder for
    /// it). The lock dies with its holder, so nothing a dead one left behind blocks a start.
    bool claim();
    /// Starts listening; only after claim() succeeded, and needs an event loop to serve.
    bool listen();
    /// Asks the running instance to do message, waiting up to timeoutMs for its answer (it may
    /// still be starting up). Needs a QCoreApplication but no display.
    bool send(InstanceMessage message, int timeoutMs = 5000);

    QString lockPath() const;
    QString socketPath() const;

Q_SIGNALS:
    void messageReceived(InstanceMessage message);

private:
    void serve(QLocalSocket *socket, quint8 byte);

    QString m_directory;
    std::unique_ptr<platform::FileLock> m_lock;
    platform::LocalRequestServer *m_server = nullptr;
};
