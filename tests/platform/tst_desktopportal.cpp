// Desktop against a stand-in for the XDG desktop portal on a private session bus (the test
// runs under dbus-run-session): the first reading, and changes signalled afterwards.
#include "Desktop.h"

#include <QDBusConnection>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QtTest>

using platform::ColorScheme;

class FakePortal : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    uint scheme = 1;
    bool animations = false;

public Q_SLOTS:
    QDBusVariant Read(const QString &group, const QString &key)
    {
        QVariant value;
        if (group == "org.freedesktop.appearance" && key == "color-scheme")
            value = scheme;
        else if (group == "org.gnome.desktop.interface" && key == "enable-animations")
            value = animations;
        // Read() answers a variant holding the variant, as the real portal does.
        return QDBusVariant(QVariant::fromValue(QDBusVariant(value)));
    }

Q_SIGNALS:
    void SettingChanged(const QString &group, const QString &key, const QDBusVariant &value);
};

class TestDesktopPortal : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void readsThePortalAndFollowsIt();

private:
    FakePortal m_portal;
};

void TestDesktopPortal::initTestCase()
{
    if (!QDBusConnection::sessionBus().isConnected())
        QSKIP("no session bus (run under dbus-run-session)");
    // A connection of its own, as the portal is another peer on the bus.
    QDBusConnection bus
        = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("portal"));
    QVERIFY(bus.isConnected());
    QVERIFY(bus.registerObject("/org/freedesktop/portal/desktop", &m_portal,
        QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals));
    QVERIFY(bus.registerService("org.freedesktop.portal.Desktop"));
}

void TestDesktopPortal::readsThePortalAndFollowsIt()
{
    qputenv("BEADGRID_REDUCE_MOTION", "");
    platform::Desktop &desktop = platform::Desktop::instance();
    QSignalSpy schemes(&desktop, &platform::Desktop::colorSchemeChanged);
    QSignalSpy motion(&desktop, &platform::Desktop::reduceMotionChanged);
    // The palette says light; the portal's dark preference wins once it has answered.
    QTRY_COMPARE(desktop.colorScheme(), ColorScheme::Dark);
    QTRY_VERIFY(desktop.reduceMotion());
    QCOMPARE(schemes.size(), 1);
    QCOMPARE(motion.size(), 1);

    Q_EMIT m_portal.SettingChanged(
        "org.freedesktop.appearance", "color-scheme", QDBusVariant(uint(2)));
    QTRY_COMPARE(desktop.colorScheme(), ColorScheme::Light);
    QCOMPARE(schemes.last().first().value<ColorScheme>(), ColorScheme::Light);
    Q_EMIT m_portal.SettingChanged(
        "org.gnome.desktop.interface", "enable-animations", QDBusVariant(true));
    QTRY_VERIFY(!desktop.reduceMotion());
    // Settings of other groups are none of ours.
    Q_EMIT m_portal.SettingChanged("org.example", "color-scheme", QDBusVariant(uint(1)));
    QTest::qWait(50);
    QCOMPARE(desktop.colorScheme(), ColorScheme::Light);
    // The environment overrides the desktop.
    qputenv("BEADGRID_REDUCE_MOTION", "1");
    QVERIFY(desktop.reduceMotion());
    qputenv("BEADGRID_REDUCE_MOTION", "");
}

QTEST_MAIN(TestDesktopPortal)
#include "tst_desktopportal.moc"
