// SPDX-License-Identifier: GPL-3.0-or-later
#include "ScreenReaderStatus.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QTest>

// What tells the app that a screen reader follows the session, as the buses spell it.
class TestScreenReaderStatus : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void followsFocus_data();
    void followsFocus();
    void enabledFromChange_data();
    void enabledFromChange();
};

void TestScreenReaderStatus::followsFocus_data()
{
    QTest::addColumn<QString>("event");
    QTest::addColumn<bool>("follows");
    // The registry keeps what clients registered, in the spelling each used.
    QTest::newRow("pyatspi") << "focus:" << true;
    QTest::newRow("registry's own") << "Focus::" << true;
    QTest::newRow("focused state") << "Object:StateChanged:Focused" << true;
    QTest::newRow("focused state, pyatspi") << "object:state-changed:focused" << true;
    // Without a detail this takes in changes of the focused state too, yet it is not counted as
    // following focus.
    QTest::newRow("all state changes") << "object:state-changed" << false;
    QTest::newRow("names") << "Object:PropertyChange:AccessibleName" << false;
    QTest::newRow("window") << "window:activate" << false;
}

void TestScreenReaderStatus::followsFocus()
{
    QFETCH(QString, event);
    QFETCH(bool, follows);
    QCOMPARE(platform::ScreenReaderStatus::followsFocus(event), follows);
}

void TestScreenReaderStatus::enabledFromChange_data()
{
    QTest::addColumn<QString>("interface");
    QTest::addColumn<QVariantMap>("changed");
    // Three outcomes in one number: 1 for on, 0 for off, and -1 when the signal says nothing about
    // the screen reader.
    QTest::addColumn<int>("enabled");
    QTest::newRow("on") << "org.a11y.Status" << QVariantMap { { "ScreenReaderEnabled", true } }
                        << 1;
    // The second entry is true on purpose: a reader that took the wrong property would report on.
    QTest::newRow("off") << "org.a11y.Status"
                         << QVariantMap { { "ScreenReaderEnabled", false }, { "IsEnabled", true } }
                         << 0;
    QTest::newRow("only the toolkit's")
        << "org.a11y.Status" << QVariantMap { { "IsEnabled", true } } << -1;
    QTest::newRow("another interface")
        << "org.example.Other" << QVariantMap { { "ScreenReaderEnabled", true } } << -1;
}

void TestScreenReaderStatus::enabledFromChange()
{
    QFETCH(QString, interface);
    QFETCH(QVariantMap, changed);
    QFETCH(int, enabled);
    // The message is only built and handed over, never sent, so the test needs no bus.
    QDBusMessage message = QDBusMessage::createSignal(
        "/org/a11y/bus", "org.freedesktop.DBus.Properties", "PropertiesChanged");
    // The arguments of PropertiesChanged in their fixed order: the interface, the changed values,
    // and the names of properties that were invalidated without a value, here none.
    message << interface << changed << QStringList();
    const std::optional<bool> read = platform::ScreenReaderStatus::enabledFromChange(message);
    // Presence is checked first. The value is then read only if there is one, as an empty optional
    // must not be dereferenced.
    QCOMPARE(read.has_value(), enabled >= 0);
    if (read)
        QCOMPARE(*read, enabled == 1);
}

QTEST_GUILESS_MAIN(TestScreenReaderStatus)
#include "tst_screenreaderstatus.moc"
