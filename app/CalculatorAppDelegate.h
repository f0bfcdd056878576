// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Clock.h"
#include "ShellGeometry.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSize>

#include <functional>
#include <memory>
#include <optional>

class AnchoredCalculatorPopover;
class CalculatorSession;
class CalculatorStandaloneWindow;
class QMenu;
class QSystemTrayIcon;

namespace platform {
class Defaults;
class PointerPresses;
class StatusNotifierItem;
class TrayWatcher;
} // namespace platform

/// Everything the user sees of the app: the tray item with its menu, the popover under it and
/// the standalone window, and the moves between them. Owns all window state; the calculator
/// and the presentation around it live in the session.
///
/// Without a system tray the app lives in its window: losing the focus does not hide it,
/// docking minimises it instead, and closing it quits. A tray that appears later is used: the
/// desktop tells when one comes or goes.
class CalculatorAppDelegate : public QObject
{
    Q_OBJECT
public:
    /// How long a tray may be gone before the popover under it closes.
    static constexpr int trayGoneGraceMs = 1000;
    static inline const QString widgetReloadKey = QStringLiteral("lastWidgetReloadVersion");
    static inline const QString toolTip = QStringLiteral("珠格 · 点击计算，右键更多操作");
    static inline const QString showWindowTitle = QStringLiteral("打开独立窗口");
    static inline const QString quitTitle = QStringLiteral("退出珠格");

    /// session is asked for at launch (which creates it).
    CalculatorAppDelegate(platform::Defaults &defaults,
        std::function<CalculatorSession &()> session, QString buildVersion,
        QObject *parent = nullptr);
    ~CalculatorAppDelegate() override;

    /// The launch sequence: the window, then the width-change handler.
    void applicationDidFinishLaunching();
    /// What the launch leaves until the window has been drawn: the tray item and the widget
    /// reload once per build.
    void applicationDidDrawFirstFrame();
    /// Builds the popover and its view, which nothing shows before the tray is clicked (built
    /// when it first opens otherwise); after the first frame.
    void preparePopover();
    /// Loads the history sidebar's faces and sizes, so that its first opening does not wait
    /// for font matching; after the first frame.
    void prepareSidebar();
    /// The app lost the focus to another program: hide what it showed.
    void applicationDidResignActive();
    /// A later launch asked for us: show the window.
    void applicationShouldHandleReopen();

    /// The tray icon's click; clickedAt is where the tray said the click was, if it did.
    void toggleMenuCalculator(std::optional<QRect> clickedAt = std::nullopt);
    /// The keyboard shortcut's action: hides what is shown, else shows the popover under the
    /// icon (where its place is known) or the window.
    void toggleCalculator();
    void showWindow();
    void dockWindow();
    void quit();

    CalculatorStandaloneWindow *window() const { return m_window.get(); }
    /// The icon in an XEmbed tray, or null (none, or the item is a StatusNotifierItem).
    QSystemTrayIcon *statusItem() const { return m_statusItem.get(); }
    platform::StatusNotifierItem *notifierItem() const { return m_notifierItem.get(); }
    std::optional<double> calculatorOriginX() const { return m_calculatorOriginX; }
    bool isUserDragging() const { return m_userDragging; }
    /// Whether a tray shows our icon now; trays can go away under a running app.
    bool hasTray() const;

private:
    void reloadWidgetsOncePerBuild();
    void updateStatusItem();
    /// Whether a tray would show our icon now, from what the desktop last said.
    bool trayAvailable() const;
    /// Follows a tray that came or went: nothing may stay shown that only the tray could
    /// bring back or hide.
    void trayChanged();
    void createStatusItem();
    void createNotifierItem();
    void setStatusItemIcon(const QIcon &icon);
    void buildMenu();
    void registerWindow(CalculatorStandaloneWindow *window);
    void windowMoved();
    void finishSnap();
    void layoutDidChange(double historyWidth, double railWidth);
    void windowCloseRequested();
    void trayActivated(int reason);
    void trayClicked(std::optional<QRect> clickedAt);
    /// A press anywhere on the screen while the popover is open: outside the app's windows it
    /// closes the popover, as a click elsewhere does where it moves the focus.
    void pointerPressed();
    void openPopover(const QRect &icon);
    /// Where the icon is: the tray's report, else the pointer at a click, else the place of
    /// the last click; nothing when it was never clicked and the tray does not say.
    std::optional<QRect> statusItemRect(bool clicked) const;
    bool popoverShown() const;
    void closePopover();
    bool nothingShown() const;
    QRect windowFrameUnderPointer() const;

    platform::Clock &clock() const { return platform::Clock::system(); }

    std::unique_ptr<QSystemTrayIcon> m_statusItem;
    std::unique_ptr<platform::StatusNotifierItem> m_notifierItem;
    std::unique_ptr<platform::PointerPresses> m_pointerPresses;
    /// Null until the first frame is drawn.
    std::unique_ptr<AnchoredCalculatorPopover> m_popover;
    QSize m_popoverContentSize { shell::calculatorWidth, shell::popoverHeight };
    std::unique_ptr<CalculatorStandaloneWindow> m_window;
    QMetaObject::Connection m_moveObserver;
    platform::Clock::TimerId m_snapWork = 0;
    bool m_userDragging = false;
    std::optional<double> m_calculatorOriginX;
    bool m_applyingLayout = false;

    platform::Defaults &m_defaults;
    std::function<CalculatorSession &()> m_sessionProvider;
    CalculatorSession *m_session = nullptr;
    QString m_buildVersion;
    std::unique_ptr<QMenu> m_menu;
    platform::Clock::TimerId m_highlightEnd = 0;
    std::unique_ptr<platform::TrayWatcher> m_trayWatcher;
    platform::Clock::TimerId m_trayCheck = 0;
    platform::Clock::TimerId m_trayGoneCheck = 0;
    /// When a deactivation last hid the popover: a tray click right after it is the click
    /// that took the focus away, and must not open it again.
    std::optional<qint64> m_popoverHiddenByDeactivationMs;
    std::optional<qint64> m_lastTrayToggleMs;
    std::optional<QRect> m_lastIconRect;
    /// The toggle hid the window where there is no tray to bring it back: it stays hidden.
    bool m_hiddenByToggle = false;
};
