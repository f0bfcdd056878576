// SPDX-License-Identifier: GPL-3.0-or-later
#include "WidgetCenter.h"

#include "RuntimeDirectory.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QLocalSocket>

namespace platform {

QString WidgetCenter::serverName(QString *why)
{
    const QString dir = runtimeDirectory(why);
    return dir.isEmpty() ? QString() : dir + QStringLiteral("/beadgrid-widget-host.socket");
}

QString WidgetCenter::lockPath(QString *why)
{
    const QString dir = runtimeDirectory(why);
    return dir.isEmpty() ? QString() : dir + QStringLiteral("/beadgrid-widget-host.lock");
}

bool WidgetCenter::reloadAllTimelines(int timeoutMs)
{
    const QString name = serverName();
    if (name.isEmpty())
        return false;
    QLocalSocket socket;
    socket.connectToServer(name);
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
