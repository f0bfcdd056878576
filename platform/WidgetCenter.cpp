// SPDX-License-Identifier: GPL-3.0-or-later
#include "WidgetCenter.h"

#include "LocalRequestServer.h"
#include "RuntimeDirectory.h"

#include <QDeadlineTimer>
#include <QDir>

namespace platform {

// Builds the socket and lock paths in the user's runtime directory and sends the reload request as
// one byte to that socket, reporting success when the acknowledgement byte comes back.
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
    // No usable runtime directory means no socket to ask, so this returns at once.
    if (name.isEmpty())
        return false;
    return LocalRequestServer::ask(
               name, quint8(Message::ReloadAllTimelines), QDeadlineTimer(timeoutMs))
               .byte
        == acknowledged;
}

} // namespace platform
