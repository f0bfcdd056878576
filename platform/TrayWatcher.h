// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>

#include <cstdint>

class QDBusServiceWatcher;

namespace platform {

/// Hears a system tray come and go on the desktop, without looking for one on a timer: the
/// owner of the XEmbed tray's manager selection (_NET_SYSTEM_TRAY_S<screen>), through the X
/// server's XFixes selection events, and the owner of the StatusNotifierWatcher's name on the
/// session bus. Needs a QGuiApplication; off X11 only the bus is watched.
class TrayWatcher : public QObject, public QAbstractNativeEventFilter
{
    Q_OBJECT
public:
    static inline const QString notifierWatcher = QStringLiteral("org.kde.StatusNotifierWatcher");

    explicit TrayWatcher(QObject *parent = nullptr);
    ~TrayWatcher() override;

    /// Whether an XEmbed tray or a StatusNotifierWatcher is there, as last heard.
    bool present() const { return m_xembedOwner != 0 || m_notifierWatcher; }

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

Q_SIGNALS:
    /// A tray came, went or was replaced by another.
    void changed();

private:
    void watchXEmbed();
    void watchBus();

    uint32_t m_selection = 0;
    uint8_t m_selectionEvent = 0;
    uint32_t m_xembedOwner = 0;
    bool m_notifierWatcher = false;
    QDBusServiceWatcher *m_busWatcher = nullptr;
};

} // namespace platform
