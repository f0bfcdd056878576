#pragma once

#include "AppIntent.h"
#include "WidgetPlacements.h"

#include <QList>
#include <QObject>
#include <QPointer>

#include <memory>

class QLocalSocket;
class WidgetWindow;

namespace platform {
class Defaults;
class FileLock;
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
    /// Performs an intent of window's controls, then redraws the widgets from the store.
    void perform(WidgetWindow *window, const AppIntent &intent);

    void openGallery();
    void openEditSheet(WidgetWindow *window);

    /// The program without arguments: runs the host until it is told to quit.
    static int main(int argc, char **argv);

private:
    WidgetWindow *createWindow(const WidgetPlacement &placement);
    QPoint freePosition() const;
    void savePlacements();
    void serve(QLocalSocket *socket, quint8 request);

    platform::Defaults *m_settings;
    WidgetPlacements m_placements;
    std::unique_ptr<platform::FileLock> m_lock;
    platform::LocalRequestServer *m_server = nullptr;
    QList<QPointer<WidgetWindow>> m_windows;
    QString m_error;
};
