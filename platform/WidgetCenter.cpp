#include "WidgetCenter.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QLocalSocket>
#include <QStandardPaths>

namespace platform {

namespace {

QString runtimeDirectory()
{
    // Honours XDG_RUNTIME_DIR and falls back to a user-only folder of Qt's own.
    QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty())
        dir = QDir::tempPath();
    return dir;
}

} // namespace

QString WidgetCenter::serverName()
{
    return runtimeDirectory() + QStringLiteral("/beadgrid-widget-host.socket");
}

QString WidgetCenter::lockPath()
{
    return runtimeDirectory() + QStringLiteral("/beadgrid-widget-host.lock");
}

bool WidgetCenter::reloadAllTimelines(int timeoutMs)
{
    QLocalSocket socket;
    socket.connectToServer(serverName());
    const QDeadlineTimer deadline(timeoutMs);
    if (!socket.waitForConnected(int(deadline.remainingTime())))
        return false;
    const char request = char(Message::ReloadAllTimelines);
    socket.write(&request, 1);
    if (!socket.waitForBytesWritten(int(deadline.remainingTime())))
        return false;
    while (socket.bytesAvailable() < 1) {
        if (deadline.hasExpired() || !socket.waitForReadyRead(int(deadline.remainingTime())))
            return false;
    }
    char answer = 0;
    socket.read(&answer, 1);
    return std::uint8_t(answer) == acknowledged;
}

} // namespace platform
