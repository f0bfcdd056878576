// SPDX-License-Identifier: GPL-3.0-or-later
// Notices to the user through a stand-in for the desktop's notification service on a private
// session bus (the test runs under dbus-run-session), and the fallback where none answers.
#include "DesktopNotification.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QGuiApplication>
#include <QtTest>

class FakeNotifications : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    QStringList shown;

public Q_SLOTS:
    uint Notify(const QString &app, uint replaces, const QString &icon, const QString &summary,
        const QString &body, const QStringList &actions, const QVariantMap &hints, int timeout)
    {
        Q_UNUSED(replaces)
        Q_UNUSED(actions)
        Q_UNUSED(timeout)
        shown << app + "|" + icon + "|" + summary + "|" + body + "|"
                + hints.value("desktop-entry").toString();
        return uint(shown.size());
    }
};

class DesktopNotificationTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void serviceShowsItElseTheFallback();
};

void DesktopNotificationTest::serviceShowsItElseTheFallback()
{
    if (!QDBusConnection::sessionBus().isConnected())
        QSKIP("no session bus (run under dbus-run-session)");
    QCoreApplication::setApplicationName("beadgrid");
    QGuiApplication::setDesktopFileName("io.github.beadgrid.Beadgrid");
    FakeNotifications service;
    QDBusConnection bus = QDBusConnection::connectToBus(
        QDBusConnection::SessionBus, QStringLiteral("notifications"));
    QVERIFY(bus.registerObject(
        "/org/freedesktop/Notifications", &service, QDBusConnection::ExportAllSlots));
    QVERIFY(bus.registerService("org.freedesktop.Notifications"));

    int fallbacks = 0;
    platform::notify("珠格无法保存", "磁盘已满", [&] { ++fallbacks; });
    QTRY_COMPARE(service.shown,
        QStringList { "beadgrid|beadgrid|珠格无法保存|磁盘已满|io.github.beadgrid.Beadgrid" });
    QCOMPARE(fallbacks, 0);

    // No service on the bus: the fallback says it instead.
    QVERIFY(bus.unregisterService("org.freedesktop.Notifications"));
    platform::notify("珠格无法保存", "磁盘已满", [&] { ++fallbacks; });
    QTRY_COMPARE(fallbacks, 1);
    QCOMPARE(service.shown.size(), 1);
}

QTEST_GUILESS_MAIN(DesktopNotificationTest)
#include "tst_desktopnotification.moc"
