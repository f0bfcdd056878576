// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDBusConnection>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

/// A stand-in for the desktop's notification service, which keeps what it was asked to show.
class FakeNotifications : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Shown
    {
        QString app;
        QString icon;
        QString summary;
        QString body;
        /// The "desktop-entry" hint.
        QString desktopEntry;
    };
    QList<Shown> shown;

    /// Serves the notifications on bus; false when the path or the name is taken.
    bool serveOn(QDBusConnection bus);

public Q_SLOTS:
    uint Notify(const QString &app, uint replaces, const QString &icon, const QString &summary,
        const QString &body, const QStringList &actions, const QVariantMap &hints, int timeout);
};
