/*
 * Lets one process own a runtime directory and lets later launches hand it a one-byte request over
 * a local socket. claim() must succeed before listen() can create the server. The listening side
 * echoes a known byte, then emits messageReceived; send() counts only that echo as success. Both
 * sides find each other because they build the same file names from the same directory.
 */
#include "SingleInstance.h"

#include "FileLock.h"
#include "LocalRequestServer.h"
#include "RuntimeDirectory.h"

#include <QDeadlineTimer>
#include <QLocalSocket>
#include <QThread>

namespace {

// A byte outside the enum gets no echo, so the sender's send() ends in false.
bool isKnown(quint8 byte)
{
    return byte == quint8(InstanceMessage::ShowWindow) || byte == quint8(InstanceMessage::Toggle);
}

} // namespace

SingleInstance::SingleInstance(const QString &directory, QObject *parent)
    : QObject(parent)
    , m_directory(directory)
{ }

SingleInstance::~SingleInstance() = default;

QString SingleInstance::runtimeDirectory(QString *why)
{
    return platform::runtimeDirectory(why);
}

QString SingleInstance::lockPath() const
{
    return m_directory + QStringLiteral("/beadgrid.lock");
}

QString SingleInstance::socketPath() const
{
    return m_directory + QStringLiteral("/beadgrid.socket");
}

bool SingleInstance::claim()
{
    if (m_directory.isEmpty())
        return false;
    m_lock = std::make_unique<platform::FileLock>(lockPath());
    if (m_lock->tryLock())
        return true;
    // listen() takes a non-null m_lock as proof of ownership, so a failed attempt must not leave
    // one behind.
    m_lock.reset();
    return false;
}

bool SingleInstance::listen()
{
    if (!m_lock || m_server)
        return m_server != nullptr;
    m_server = new platform::LocalRequestServer(this);
    // We hold the lock, so a socket file left behind belongs to a dead instance.
    if (!m_server->listen(socketPath())) {
        qWarning("beadgrid: %s", qPrintable(m_server->errorString()));
        return false;
    }
    connect(m_server, &platform::LocalRequestServer::request, this, &SingleInstance::serve);
    return true;
}

void SingleInstance::serve(QLocalSocket *socket, quint8 byte)
{
    if (isKnown(byte)) {
        // Answer first: the sender is waiting and showing a window may take a while.
        socket->putChar(char(byte));
        // putChar() only buffers. Without the flush the echo could wait for the event loop, which
        // the slots of messageReceived hold up.
        socket->flush();
        Q_EMIT messageReceived(InstanceMessage(byte));
    }
    // Pending bytes are still written before the socket closes, so the echo is not cut off.
    socket->disconnectFromServer();
}

bool SingleInstance::send(InstanceMessage message, int timeoutMs)
{
    if (m_directory.isEmpty())
        return false;
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        QLocalSocket socket;
        socket.connectToServer(socketPath());
        // The deadline can run out between the loop test and this call; the floor keeps the wait
        // at 1 ms or more.
        if (!socket.waitForConnected(int(qMax<qint64>(1, deadline.remainingTime())))) {
            // The running instance may hold the lock but not listen yet.
            QThread::msleep(50);
            continue;
        }
        const char byte = char(message);
        socket.putChar(byte);
        // Once connected, nothing is retried: the byte may already have been acted on, and a
        // second Toggle would undo the first.
        if (!socket.waitForBytesWritten(int(qMax<qint64>(1, deadline.remainingTime()))))
            return false;
        while (socket.bytesAvailable() < 1) {
            if (!socket.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime()))))
                return false;
        }
        char answer = 0;
        return socket.getChar(&answer) && answer == byte;
    }
    return false;
}
