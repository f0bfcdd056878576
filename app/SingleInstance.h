#pragma once

#include <QObject>
#include <QString>

#include <memory>

class QLocalServer;
class QLocalSocket;
class QLockFile;

/// What a later launch can ask of the running instance, one byte on the wire.
enum class InstanceMessage : quint8 {
    ShowWindow = 1,
};

/// One Beadgrid per user: a lock file and a local socket, both in the user's runtime
/// directory. The first launch holds the lock and listens; a later one finds the lock taken
/// and sends its request instead. The socket is user-only and every peer's user id is
/// checked, so nobody else can drive someone's calculator.
class SingleInstance : public QObject
{
    Q_OBJECT
public:
    explicit SingleInstance(
        const QString &directory = runtimeDirectory(), QObject *parent = nullptr);
    ~SingleInstance() override;

    /// $XDG_RUNTIME_DIR, or the private folder Qt makes for the user when it is unset.
    static QString runtimeDirectory();

    /// Takes the lock (a lock left by a process that died is taken over); false when a running
    /// instance holds it.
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
    void serve(QLocalSocket *socket);

    QString m_directory;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer *m_server = nullptr;
};
