// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDBusMessage>
#include <QHash>
#include <QObject>

#include <functional>
#include <memory>
#include <optional>

class QThread;

namespace platform {

/// Whether a screen reader follows the session: the accessibility bus says one is enabled
/// ("ScreenReaderEnabled" of org.a11y.Status, which GNOME sets when it starts Orca), or a
/// client of the accessibility bus listens for focus events, as a screen reader must (Orca
/// started by hand sets nothing). Read asynchronously at the first use, then followed through
/// the buses' signals; false without a session bus.
class ScreenReaderStatus : public QObject
{
    Q_OBJECT
public:
    /// The process-wide instance, created on first use.
    static ScreenReaderStatus &instance();
    ~ScreenReaderStatus() override;

    bool isRunning() const { return m_enabled || !m_focusListeners.isEmpty(); }

    /// The value of a PropertiesChanged message of org.a11y.Status, or nothing when the
    /// message does not change "ScreenReaderEnabled".
    static std::optional<bool> enabledFromChange(const QDBusMessage &message);
    /// Whether an event name a client registers with the registry (its spelling varies:
    /// "focus:", "Focus::", "object:state-changed:focused") follows the focus.
    static bool followsFocus(const QString &event);

Q_SIGNALS:
    void runningChanged(bool running);

private Q_SLOTS:
    void propertiesChanged(const QDBusMessage &message);
    void listenerRegistered(const QDBusMessage &message);
    void listenerDeregistered(const QDBusMessage &message);

private:
    explicit ScreenReaderStatus(QObject *parent = nullptr);
    void connectRegistry(const QString &address);
    void listenToRegistry();
    void update(const std::function<void()> &change);

    bool m_enabled = false;
    /// The clients listening for focus events, with how many such events each listens for.
    QHash<QString, int> m_focusListeners;
    /// Opens the connection to the accessibility bus, whose handshake the main thread does not
    /// wait for.
    std::unique_ptr<QThread> m_connecting;
};

} // namespace platform
