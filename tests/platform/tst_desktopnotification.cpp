// SPDX-License-Identifier: GPL-3.0-or-later
// Notices to the user through a stand-in for the desktop's notification service on a private
// session bus (the test runs under dbus-run-session), and the fallback where none answers.
#include "DesktopNotification.h"
#include "FakeNotifications.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QGuiApplication>
#include <QtTest>

namespace {

QStringList described(const FakeNotifications &service)
{
    QStringList texts;
    for (const FakeNotifications::Shown &notice : service.shown)
        texts << notice.app + "|" + notice.icon + "|" + notice.summary + "|" + notice.body + "|"
                + notice.desktopEntry;
    return texts;
}

} // namespace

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
    QVERIFY(service.serveOn(bus));

    int fallbacks = 0;
    platform::notify("珠格无法保存", "磁盘已满", [&] { ++fallbacks; });
    QTRY_COMPARE(described(service),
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
