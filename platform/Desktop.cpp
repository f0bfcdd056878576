// SPDX-License-Identifier: GPL-3.0-or-later
#include "Desktop.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QPalette>
#include <QPointer>
#include <QTimer>

#include <utility>

namespace platform {

namespace {

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString portalSettings = QStringLiteral("org.freedesktop.portal.Settings");
const QString appearanceGroup = QStringLiteral("org.freedesktop.appearance");
const QString schemeKey = QStringLiteral("color-scheme");
const QString gnomeInterfaceGroup = QStringLiteral("org.gnome.desktop.interface");
const QString animationsKey = QStringLiteral("enable-animations");

// Peels the D-Bus wrapping off one layer at a time; a value that is not wrapped comes back
// unchanged, and one nested deeper than four layers comes back still wrapped.
QVariant unwrap(QVariant value)
{
    // Read() wraps the value in a variant of a variant; ReadOne() and the signal in one.
    for (int depth = 0; depth < 4 && value.metaType() == QMetaType::fromType<QDBusVariant>();
         ++depth)
        value = value.value<QDBusVariant>().variant();
    return value;
}

} // namespace

Desktop &Desktop::instance()
{
    // Owned by the application object, so a test that makes a new one gets a new instance.
    static QPointer<Desktop> desktop;
    // The QPointer turns null once the application object has deleted its child, so the next call
    // builds a new instance instead of using a dangling one.
    if (!desktop)
        desktop = new Desktop(qApp);
    return *desktop;
}

// The session connection is shared across the process, so after this call connectPortal() finds it
// already open.
void Desktop::connectBus()
{
    // A bus launched on demand (dbus-launch) takes milliseconds to answer.
    QDBusConnection::sessionBus();
}

Desktop::Desktop(QObject *parent)
    : QObject(parent)
{
    qRegisterMetaType<ColorScheme>();
    // Both baselines are taken before any portal answer can arrive, so they rest on the palette
    // and the environment alone. Later signals fire only on a difference from them.
    m_lastScheme = colorScheme();
    m_lastReduceMotion = reduceMotion();
    if (qApp)
        qApp->installEventFilter(this);
    connectPortal();
}

// Maps 1 to dark and 2 to light. Any other number, such as 0, or a value that is no number gives
// nothing, which leaves the choice to the palette.
std::optional<ColorScheme> Desktop::schemeFromPortal(const QVariant &value)
{
    const QVariant plain = unwrap(value);
    bool ok = false;
    const uint scheme = plain.toUInt(&ok);
    if (!ok)
        return std::nullopt;
    if (scheme == 1)
        return ColorScheme::Dark;
    if (scheme == 2)
        return ColorScheme::Light;
    return std::nullopt;
}

std::optional<bool> Desktop::reduceMotionFromPortal(const QVariant &value)
{
    const QVariant plain = unwrap(value);
    // Only a real boolean counts, since toBool() would also turn numbers and strings into an
    // answer. The setting says whether animations are on, so false becomes true here.
    if (plain.metaType() != QMetaType::fromType<bool>())
        return std::nullopt;
    return !plain.toBool();
}

std::optional<bool> Desktop::reduceMotionFromEnvironment()
{
    // Surrounding blanks are dropped, so " 1 " forces reduced motion, while "true" or an unset
    // variable forces nothing.
    const QByteArray forced = qgetenv("BEADGRID_REDUCE_MOTION").trimmed();
    if (forced == "1")
        return true;
    if (forced == "0")
        return false;
    return std::nullopt;
}

bool Desktop::reduceMotion() const
{
    if (const auto forced = reduceMotionFromEnvironment())
        return *forced;
    return m_portalReduceMotion.value_or(false);
}

ColorScheme Desktop::colorScheme() const
{
    // A scheme from the portal outranks the palette; while one is held, palette changes do not
    // alter this result.
    return m_portalScheme.value_or(paletteScheme());
}

ColorScheme Desktop::paletteScheme() const
{
    if (!qGuiApp)
        return ColorScheme::Light;
    // While the application has its own palette, the saved desktop one is judged instead, so the
    // application's colours never pass for the desktop's preference.
    const QColor window
        = m_desktopPalette.value_or(QGuiApplication::palette()).color(QPalette::Window);
    // A window colour of #202020 has a lightness of about 0.13 and counts as dark; exactly 0.5
    // counts as light.
    return window.lightnessF() < 0.5 ? ColorScheme::Dark : ColorScheme::Light;
}

void Desktop::setApplicationPalette(const std::optional<QPalette> &palette)
{
    if (!qGuiApp || (!palette && !m_desktopPalette))
        return;
    if (!palette) {
        // The desktop's palette again, and read live from here on.
        const QPalette desktop = *std::exchange(m_desktopPalette, std::nullopt);
        QGuiApplication::setPalette(desktop);
        return;
    }
    // Saved only on the first override: a second one would otherwise store the application's own
    // palette as the desktop's. It must also happen before setPalette() replaces what palette()
    // returns.
    if (!m_desktopPalette)
        m_desktopPalette = QGuiApplication::palette();
    QGuiApplication::setPalette(*palette);
}

bool Desktop::eventFilter(QObject *watched, QEvent *event)
{
    // A filter on the application object sees the events of every object in its thread, hence the
    // check on watched.
    if (watched == qApp && event->type() == QEvent::ApplicationPaletteChange) {
        const ColorScheme scheme = colorScheme();
        if (scheme != m_lastScheme) {
            m_lastScheme = scheme;
            Q_EMIT colorSchemeChanged(scheme);
        }
    }
    return QObject::eventFilter(watched, event);
}

void Desktop::connectPortal()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    // QtDBus offers only the string-based connect for bus signals; a message slot avoids
    // depending on QDBusVariant being registered by name before the first call.
    bus.connect(portalService, portalPath, portalSettings, QStringLiteral("SettingChanged"), this,
        SLOT(portalSettingChanged(QDBusMessage)));
    // The reads follow the subscription, so a change made between the two is not missed.
    readPortal(appearanceGroup, schemeKey);
    readPortal(gnomeInterfaceGroup, animationsKey);
}

void Desktop::readPortal(const QString &group, const QString &key)
{
    QDBusMessage call = QDBusMessage::createMethodCall(
        portalService, portalPath, portalSettings, QStringLiteral("Read"));
    call << group << key;
    // Asynchronous: a slow or absent portal must not hold up the first window.
    auto *watcher
        = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call, 2000), this);
    // connectPortal() starts both reads before the event loop can deliver an answer, so the count
    // goes 2, 1, 0 and portalRead() comes once.
    ++m_pendingReads;
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
        [this, group, key](QDBusPendingCallWatcher *w) {
            QDBusPendingReply<QVariant> reply = *w;
            // A failed or timed-out read leaves the setting as it was but still counts as
            // finished, so a waiter is released. The value is applied before the count drops, so
            // whoever hears portalRead() finds it in place.
            if (!reply.isError())
                applySetting(group, key, reply.value());
            w->deleteLater();
            if (--m_pendingReads == 0)
                Q_EMIT portalRead();
        });
}

void Desktop::waitForPortal(int timeoutMs)
{
    if (m_pendingReads == 0)
        return;
    // Other events are handled while this loop runs, so slots may run before the call returns. The
    // timer is bound to the loop and dies with it, so a late timeout does nothing.
    QEventLoop loop;
    connect(this, &Desktop::portalRead, &loop, &QEventLoop::quit);
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
}

void Desktop::portalSettingChanged(const QDBusMessage &message)
{
    const QList<QVariant> arguments = message.arguments();
    if (arguments.size() < 3)
        return;
    applySetting(arguments.at(0).toString(), arguments.at(1).toString(), arguments.at(2));
}

// Read answers and change signals both end here; the portal announces other settings too, and
// those are dropped.
void Desktop::applySetting(const QString &group, const QString &key, const QVariant &value)
{
    if (group == appearanceGroup && key == schemeKey)
        setPortalScheme(schemeFromPortal(value));
    else if (group == gnomeInterfaceGroup && key == animationsKey)
        setPortalReduceMotion(reduceMotionFromPortal(value));
}

void Desktop::setPortalScheme(std::optional<ColorScheme> scheme)
{
    // Nothing clears the preference: going from 1 to 0 over a light palette turns dark into light
    // and emits once.
    m_portalScheme = scheme;
    const ColorScheme now = colorScheme();
    if (now != m_lastScheme) {
        // Stored before the signal, so a slot that leads back here compares against the new
        // scheme.
        m_lastScheme = now;
        Q_EMIT colorSchemeChanged(now);
    }
}

void Desktop::setPortalReduceMotion(std::optional<bool> reduce)
{
    // Kept even while the environment forces a value; reduceMotion() then does not move, so no
    // signal follows.
    m_portalReduceMotion = reduce;
    const bool now = reduceMotion();
    if (now != m_lastReduceMotion) {
        m_lastReduceMotion = now;
        Q_EMIT reduceMotionChanged(now);
    }
}

} // namespace platform
