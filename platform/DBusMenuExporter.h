// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QObject>
#include <QPointer>
#include <QString>

class QAction;
#include <QMenu>

namespace platform {

/// A QMenu offered over the session bus as com.canonical.dbusmenu, the menu protocol of
/// StatusNotifierItem hosts: they draw the menu themselves and report the item chosen, which
/// triggers its action here. Its items are the menu's actions, separators included; the host
/// is told when they change.
class DBusMenuExporter : public QObject, protected QDBusContext
{
    Q_OBJECT
public:
    static inline const QString objectPath = QStringLiteral("/MenuBar");

    /// Exports menu at objectPath on bus; the menu stays the caller's.
    DBusMenuExporter(QMenu *menu, const QDBusConnection &bus, QObject *parent = nullptr);
    ~DBusMenuExporter() override;

    QMenu *menu() const { return m_menu; }
    /// The menu's layout revision, raised with every change of its items.
    uint revision() const { return m_revision; }
    /// The action of an item id (1 for the first action), or null.
    QAction *action(int id) const;

Q_SIGNALS:
    void layoutChanged(uint revision);

protected:
    // QtDBus keeps the context of an adaptor's call on the object it adapts.
    friend class DBusMenuAdaptor;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<QMenu> m_menu;
    QString m_service;
    uint m_revision = 1;
};

} // namespace platform
