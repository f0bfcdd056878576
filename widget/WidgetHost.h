// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "AppIntent.h"
#include "Calculator.h"
#include "WidgetPlacements.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QThreadPool>

#include <atomic>
#include <memory>
#include <optional>

class WidgetWindow;

namespace platform {
class Defaults;
class FileLock;
class LocalConnection;
class LocalRequestServer;
} // namespace platform

/// Stands in for the desktop's widget centre: shows every placed widget as its own window,
/// performs the intents of their controls in-process, then reloads and redraws the widgets,
/// and reloads them all when asked over the per-user socket. One per user.
class WidgetHost : public QObject
{
    Q_OBJECT
public:
    /// settings keeps the placements (the host's own domain).
    explicit WidgetHost(platform::Defaults &settings, QObject *parent = nullptr);
    ~WidgetHost() override;

    /// Takes the per-user lock and starts listening; false when another host runs (or the
    /// socket cannot be opened), with the reason in errorString().
    bool start();
    QString errorString() const { return m_error; }

    /// Shows the stored widgets; with none, places one plain widget.
    void showWidgets();

    QList<WidgetWindow *> windows() const;
    /// Places a new widget of kind; nullptr for an unknown kind.
    WidgetWindow *addWidget(const QString &kind);
    void removeWidget(WidgetWindow *window);
    /// Gives a configurable widget a new configuration (the edit sheet's changes), redraws
    /// and keeps it.
    void configure(WidgetWindow *window, const AppearanceConfiguration &configuration);
    /// Reads every widget's timeline anew and redraws it.
    void reloadAllTimelines();
    /// Performs an intent of window's controls, then redraws the widgets from the store. Keys
    /// that change the store are performed in order off the interface thread, which never
    /// waits for the store's lock (another process may hold it); copies wait for the keys
    /// before them.
    void perform(WidgetWindow *window, const AppIntent &intent);
    /// Keys handed to the store's thread and not yet performed.
    int keysInFlight() const { return m_inFlight; }

    /// The most widgets one host places; further stored ones stay stored, unshown.
    static constexpr int maxWidgets = 24;

    void openGallery();
    void openEditSheet(WidgetWindow *window);

    /// The program without arguments: runs the host until it is told to quit.
    static int main(int argc, char **argv);

private:
    WidgetWindow *createWindow(const WidgetPlacement &stored);
    static QList<QRect> screenAreas();
    void bringOnScreen();
    void followScreens();
    QPoint freePosition() const;
    void savePlacements();
    void serve(platform::LocalConnection *connection, quint8 request);
    void performed(const QPointer<WidgetWindow> &window);
    void redraw(WidgetWindow *window);
    /// On standard error and through the desktop's notifications.
    static void tellUser(
        const QString &message, const QString &summary = QStringLiteral("珠格小组件"));

    platform::Defaults *m_settings;
    WidgetPlacements m_placements;
    std::unique_ptr<platform::FileLock> m_lock;
    platform::LocalRequestServer *m_server = nullptr;
    QList<QPointer<WidgetWindow>> m_windows;
    QList<WidgetPlacement> m_unshown; // stored beyond maxWidgets, kept as they are
    QString m_error;
    QThreadPool m_store; // one thread: keys reach the store one after another
    std::atomic<bool> m_reloadQueued = false; // a reload waits for the store's thread
    int m_inFlight = 0;
    /// The calculator as the keys in flight will leave it, when it could be known at once.
    std::optional<Calculator> m_predicted;
    QList<std::pair<QPointer<WidgetWindow>, AppIntent>> m_waitingForKeys;
};
