// SPDX-License-Identifier: GPL-3.0-or-later
// Desktop against a stand-in for the XDG desktop portal on a private session bus (the test
// runs under dbus-run-session): the first reading, and changes signalled afterwards.
#include "Desktop.h"
#include "TestEnvironment.h"

#include <QDBusConnection>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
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
    void renderWaitsForThePortal_data();
    void renderWaitsForThePortal();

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
    // Signals of one sender arrive in order: once a later one is heard, so was that one.
    Q_EMIT m_portal.SettingChanged(
        "org.gnome.desktop.interface", "enable-animations", QDBusVariant(false));
    QTRY_VERIFY(desktop.reduceMotion());
    QCOMPARE(desktop.colorScheme(), ColorScheme::Light);
    Q_EMIT m_portal.SettingChanged(
        "org.gnome.desktop.interface", "enable-animations", QDBusVariant(true));
    QTRY_VERIFY(!desktop.reduceMotion());
    // The environment overrides the desktop.
    qputenv("BEADGRID_REDUCE_MOTION", "1");
    QVERIFY(desktop.reduceMotion());
    qputenv("BEADGRID_REDUCE_MOTION", "");
}

void TestDesktopPortal::renderWaitsForThePortal_data()
{
    QTest::addColumn<uint>("scheme");
    QTest::addColumn<QColor>("card");
    QTest::newRow("dark") << 1u << QColor(28, 28, 31, 245);
    QTest::newRow("light") << 2u << QColor(255, 255, 255, 245);
}

void TestDesktopPortal::renderWaitsForThePortal()
{
    QFETCH(uint, scheme);
    QFETCH(QColor, card);
    m_portal.scheme = scheme;
    TestEnvironment environment;
    QVERIFY(environment.isValid());
    const QString out = environment.root() + QStringLiteral("/widget.png");
    QProcess render;
    render.start(QStringLiteral(BEADGRID_WIDGET_PROGRAM),
        { "render", "--kind", "BeadgridThemedWidget", "--appearance", "system", "--out", out });
    // The portal answers from this process: keep its event loop running meanwhile.
    QTRY_VERIFY_WITH_TIMEOUT(render.state() == QProcess::NotRunning, 60000);
    QCOMPARE(render.exitCode(), 0);
    const QColor shown = QImage(out).pixelColor(6, 190);
    QVERIFY2(std::abs(shown.red() - card.red()) <= 2 && shown.alpha() == card.alpha(),
        qPrintable(shown.name(QColor::HexArgb)));
}

QTEST_MAIN(TestDesktopPortal)
#include "tst_desktopportal.moc"
