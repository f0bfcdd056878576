// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QIcon>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QString>

#include <memory>
#include <optional>

class QDBusServiceWatcher;
#include <QMenu>

namespace platform {

class DBusMenuExporter;

/// The app's item in the trays that host StatusNotifierItems over the session bus (KDE
/// Plasma, GNOME's AppIndicator extension, Xfce, LXQt): its icon and tooltip, its menu, which
/// the host draws from com.canonical.dbusmenu, and the host's activations with the place it
/// gives for them. Qt 6.4's own item drops that place, and it is all the popover has to go by
/// where the pointer is invisible to the app (XWayland under a shell's top bar).
class StatusNotifierItem : public QObject
{
    Q_OBJECT
public:
    static inline const QString watcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
    static inline const QString objectPath = QStringLiteral("/StatusNotifierItem");

    /// Whether a host shows items on the session bus now: a watcher that has a host.
    static bool isHostAvailable();
    /// A point the host gave in native pixels of the X screen, in Qt's screen coordinates
    /// (device-independent pixels of the screen it lies on).
    static QPoint fromNativePixels(QPoint native);

    /// id names the item to the host (its "Id"); the item registers once shown.
    explicit StatusNotifierItem(const QString &id, QObject *parent = nullptr);
    ~StatusNotifierItem() override;

    void setIcon(const QIcon &icon);
    QIcon icon() const { return m_icon; }
    void setToolTip(const QString &toolTip);
    QString toolTip() const { return m_toolTip; }
    void setTitle(const QString &title);
    QString title() const { return m_title; }
    QString id() const { return m_id; }
    /// The menu the host shows; it stays the caller's.
    void setContextMenu(QMenu *menu);
    QMenu *contextMenu() const { return m_menu; }

    /// Registers with the watcher, and again whenever a watcher takes its name.
    void show();
    /// The watcher has taken the item; false again once the watcher is gone.
    bool isRegistered() const { return m_registered; }
    /// The item's name on the bus.
    QString serviceName() const { return m_serviceName; }

Q_SIGNALS:
    /// The host's primary activation (a left click in Plasma, a double click in GNOME), at the
    /// place the host gave in Qt's screen coordinates, or nowhere when it gave none.
    void activated(std::optional<QPoint> at);
    void registeredChanged(bool registered);

private:
    friend class StatusNotifierItemAdaptor;
    void registerWithWatcher();
    void hostActivated(int x, int y);
    void hostAskedForMenu(int x, int y);

    QString m_id;
    QString m_title;
    QString m_toolTip;
    QIcon m_icon;
    QPointer<QMenu> m_menu;
    QString m_serviceName;
    bool m_exported = false;
    bool m_registered = false;
    std::unique_ptr<DBusMenuExporter> m_menuExporter;
    std::unique_ptr<QDBusServiceWatcher> m_watcher;
};

} // namespace platform
