// SPDX-License-Identifier: GPL-3.0-or-later
#include "CalculatorAppDelegate.h"

#include "AnchoredCalculatorPopover.h"
#include "CalculatorFloatingPanel.h"
#include "CalculatorPanel.h"
#include "CalculatorSession.h"
#include "CalculatorStandaloneWindow.h"
#include "Defaults.h"
#include "MainView.h"
#include "MenuBarIcon.h"
#include "MenuCalculatorView.h"
#include "NativeCard.h"
#include "NativeHistorySidebar.h"
#include "NativeWorkspace.h"
#include "PointerPresses.h"
#include "ShellGeometry.h"
#include "StatusNotifierItem.h"
#include "TrayWatcher.h"
#include "WidgetCenter.h"

#include "BuildInfo.h"

#include <QApplication>
#include <QCursor>
#include <QMenu>
#include <QScreen>
#include <QSystemTrayIcon>

#include <algorithm>

namespace {

// A tray click that arrives this soon after the popover lost the focus is that same click.
constexpr qint64 clickAfterDeactivationMs = 300;

} // namespace

CalculatorAppDelegate::CalculatorAppDelegate(platform::Defaults &defaults,
    std::function<CalculatorSession &()> session, QString buildVersion, QObject *parent)
    : QObject(parent)
    , m_defaults(defaults)
    , m_sessionProvider(std::move(session))
    , m_buildVersion(std::move(buildVersion))
{ }

CalculatorAppDelegate::~CalculatorAppDelegate()
{
    clock().cancel(m_snapWork);
    clock().cancel(m_highlightEnd);
    clock().cancel(m_trayCheck);
    clock().cancel(m_trayGoneCheck);
    if (m_session)
        m_session->setLayoutDidChange({});
    disconnect(m_moveObserver);
}

void CalculatorAppDelegate::applicationDidFinishLaunching()
{
    m_session = &m_sessionProvider();
    m_pointerPresses = std::make_unique<platform::PointerPresses>();
    connect(m_pointerPresses.get(), &platform::PointerPresses::pressed, this,
        &CalculatorAppDelegate::pointerPressed);
    showWindow();

    QPointer<CalculatorAppDelegate> self(this);
    m_session->setLayoutDidChange([self](double historyWidth, double railWidth) {
        if (self)
            self->layoutDidChange(historyWidth, railWidth);
    });
    connect(
        qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            // Qt reports the state before it updates the active window: decide once the
            // focus change has been handled.
            if (state != Qt::ApplicationActive)
                clock().schedule(0, this, [this] { applicationDidResignActive(); });
        });
}

void CalculatorAppDelegate::applicationDidDrawFirstFrame()
{
    // The tray is asked for (a round trip to the X server or the session bus) and its icon made
    // once the window is on screen.
    updateStatusItem();
    reloadWidgetsOncePerBuild();
}

void CalculatorAppDelegate::prepareSidebar()
{
    NativeHistorySidebar::prepareFonts();
}

void CalculatorAppDelegate::preparePopover()
{
    // Made once the window is on screen: the first frame does not wait for a window it does
    // not show.
    if (!m_session || m_popover)
        return;
    m_popover = std::make_unique<AnchoredCalculatorPopover>();
    m_popover->setSession(m_session);
    m_popover->setContentSize(m_popoverContentSize);
    connect(m_popover->panel(), &CalculatorFloatingPanel::deactivated, this,
        [this] { applicationDidResignActive(); });
    QPointer<CalculatorAppDelegate> self(this);
    auto *view = new MenuCalculatorView(*m_session, [self] {
        if (self)
            self->showWindow();
    });
    // Escape closes the popover; the tray icon opens it again.
    view->card()->workspace()->panel()->setDismiss([self] {
        if (!self || !self->popoverShown())
            return false;
        self->m_popover->close();
        return true;
    });
    m_popover->setContentView(view);
}

void CalculatorAppDelegate::reloadWidgetsOncePerBuild()
{
    if (m_defaults.text(widgetReloadKey) == m_buildVersion)
        return;
    platform::WidgetCenter::reloadAllTimelines();
    m_defaults.setText(widgetReloadKey, m_buildVersion);
}

bool CalculatorAppDelegate::trayAvailable() const
{
    // Qt learns that an XEmbed tray went only from its window's destruction, which the X
    // server may send after the selection's release: the watcher has heard it first.
    return (!m_trayWatcher || m_trayWatcher->present()) && QSystemTrayIcon::isSystemTrayAvailable();
}

void CalculatorAppDelegate::updateStatusItem()
{
    if (!m_trayWatcher) {
        // Trays come and go (a panel restarts, starts after us). A change is looked at once
        // the events that came with it are handled, so Qt has heard of it too.
        m_trayWatcher = std::make_unique<platform::TrayWatcher>();
        connect(m_trayWatcher.get(), &platform::TrayWatcher::changed, this, [this] {
            clock().cancel(m_trayCheck);
            m_trayCheck = clock().schedule(0, this, [this] {
                m_trayCheck = 0;
                updateStatusItem();
            });
        });
    }
    // A StatusNotifierItem host is told by an item of our own, which learns where the host
    // was clicked; XEmbed trays get Qt's icon, which knows its place.
    if (!m_statusItem && !m_notifierItem) {
        if (platform::StatusNotifierItem::isHostAvailable())
            createNotifierItem();
        else if (trayAvailable())
            createStatusItem();
    }
    trayChanged();
}

void CalculatorAppDelegate::trayChanged()
{
    const bool available = hasTray();
    // The tray went away under the popover: unless it is back at once (a panel restarts when
    // a compositor comes, say), the popover closes and the window, the only way back left,
    // shows.
    clock().cancel(m_trayGoneCheck);
    m_trayGoneCheck = 0;
    if (!available && popoverShown()) {
        m_trayGoneCheck = clock().schedule(trayGoneGraceMs, this, [this] {
            m_trayGoneCheck = 0;
            if (hasTray())
                return;
            closePopover();
            if (m_window && nothingShown())
                showWindow();
        });
    }
    // Gone while nothing was shown: the window comes back by itself, unless the toggle hid
    // it, which brings it back.
    if (!available && m_window && nothingShown() && !m_hiddenByToggle)
        showWindow();
    if (m_session)
        m_session->setDocksToTray(available);
}

void CalculatorAppDelegate::createStatusItem()
{
    m_statusItem = std::make_unique<QSystemTrayIcon>();
    m_statusItem->setIcon(MenuBarIcon::icon());
    m_statusItem->setToolTip(toolTip);
    m_menu = std::make_unique<QMenu>();
    // Named for window rules and tests, as the windows are by their roles.
    m_menu->setWindowRole(QStringLiteral("menu"));
    buildMenu();
    m_statusItem->setContextMenu(m_menu.get());
    connect(m_statusItem.get(), &QSystemTrayIcon::activated, this,
        [this](QSystemTrayIcon::ActivationReason reason) { trayActivated(reason); });
    m_statusItem->show();
}

void CalculatorAppDelegate::createNotifierItem()
{
    m_notifierItem
        = std::make_unique<platform::StatusNotifierItem>(QString::fromLatin1(buildinfo::appId));
    m_notifierItem->setIcon(MenuBarIcon::icon());
    m_notifierItem->setToolTip(toolTip);
    m_menu = std::make_unique<QMenu>();
    // Built once: its items never change, and a host that is told the menu changed while it
    // opens it may show nothing.
    buildMenu();
    m_notifierItem->setContextMenu(m_menu.get());
    connect(m_notifierItem.get(), &platform::StatusNotifierItem::activated, this,
        [this](std::optional<QPoint> at) {
            trayClicked(at ? std::optional(QRect(*at, QSize(1, 1))) : std::nullopt);
        });
    connect(m_notifierItem.get(), &platform::StatusNotifierItem::registeredChanged, this,
        &CalculatorAppDelegate::trayChanged);
    m_notifierItem->show();
}

void CalculatorAppDelegate::setStatusItemIcon(const QIcon &icon)
{
    if (m_statusItem)
        m_statusItem->setIcon(icon);
    if (m_notifierItem)
        m_notifierItem->setIcon(icon);
}

void CalculatorAppDelegate::buildMenu()
{
    m_menu->addAction(showWindowTitle, this, &CalculatorAppDelegate::showWindow);
    m_menu->addSeparator();
    m_menu->addAction(quitTitle, this, &CalculatorAppDelegate::quit);
}

void CalculatorAppDelegate::trayActivated(int reason)
{
    // The menu shows itself on the context click. XEmbed trays report the second press of a
    // double click as DoubleClick.
    if (reason == QSystemTrayIcon::Trigger)
        trayClicked(std::nullopt);
}

void CalculatorAppDelegate::trayClicked(std::optional<QRect> clickedAt)
{
    // A double click is one toggle, as the user means it: some hosts send a second activation.
    const qint64 now = clock().monotonicMs();
    if (m_lastTrayToggleMs && now - *m_lastTrayToggleMs < qApp->doubleClickInterval())
        return;
    m_lastTrayToggleMs = now;
    toggleMenuCalculator(clickedAt);
}

std::optional<QRect> CalculatorAppDelegate::statusItemRect(bool clicked) const
{
    // XEmbed trays report the icon's place; StatusNotifierItem hosts and some others report
    // nothing or nonsense. The pointer is on the icon at the click, so anchor to it then.
    const QRect icon = m_statusItem ? m_statusItem->geometry() : QRect();
    if (icon.isValid() && !icon.isEmpty() && QGuiApplication::screenAt(icon.center()))
        return icon;
    if (clicked)
        return QRect(QCursor::pos(), QSize(1, 1));
    return m_lastIconRect;
}

bool CalculatorAppDelegate::hasTray() const
{
    if (m_notifierItem)
        return m_notifierItem->isRegistered();
    return m_statusItem && trayAvailable();
}

bool CalculatorAppDelegate::popoverShown() const
{
    return m_popover && m_popover->isShown();
}

void CalculatorAppDelegate::closePopover()
{
    if (m_popover)
        m_popover->close();
}

bool CalculatorAppDelegate::nothingShown() const
{
    // A minimised window is still there: the taskbar brings it back.
    return !popoverShown() && !(m_window && m_window->isVisible());
}

void CalculatorAppDelegate::toggleMenuCalculator(std::optional<QRect> clickedAt)
{
    if (!m_session)
        return;
    if (popoverShown()) {
        closePopover();
        return;
    }
    if (m_popoverHiddenByDeactivationMs
        && clock().monotonicMs() - *m_popoverHiddenByDeactivationMs < clickAfterDeactivationMs) {
        m_popoverHiddenByDeactivationMs.reset();
        return;
    }
    openPopover(clickedAt ? *clickedAt : *statusItemRect(true));
}

void CalculatorAppDelegate::toggleCalculator()
{
    if (!m_session)
        return;
    if (popoverShown()) {
        closePopover();
        return;
    }
    if (m_window && m_window->isVisible() && !m_window->isMinimized()) {
        // Without a tray docking minimises, which only shows where the window system tells
        // it; elsewhere the window would stay, still "shown", at every toggle.
        if (!hasTray() && !platform::FramelessSurface::tellsMinimised()) {
            closePopover();
            m_window->hide();
            m_hiddenByToggle = true;
        } else {
            dockWindow();
        }
        return;
    }
    const std::optional<QRect> icon = hasTray() ? statusItemRect(false) : std::nullopt;
    if (icon)
        openPopover(*icon);
    else
        showWindow();
}

void CalculatorAppDelegate::openPopover(const QRect &icon)
{
    m_hiddenByToggle = false;
    if (m_window)
        m_window->hide();
    m_session->resetPresentation();
    m_lastIconRect = icon;
    preparePopover();
    m_popover->show(icon);
    // A panel that takes no focus (xfce4-panel) moves none when it is clicked.
    if (m_pointerPresses)
        m_pointerPresses->setEnabled(true);
}

void CalculatorAppDelegate::pointerPressed()
{
    const QPoint at = QCursor::pos();
    // A press on the icon is the tray's to report, as a toggle: in an XEmbed tray the icon is
    // a window of ours, in a StatusNotifierItem host it is about where the last activation was.
    const int iconReach = 16;
    const bool onIcon = (m_statusItem && m_statusItem->geometry().contains(at))
        || (m_notifierItem && m_lastIconRect
            && QRect(m_lastIconRect->center() - QPoint(iconReach, iconReach),
                QSize(2 * iconReach, 2 * iconReach))
                   .contains(at));
    // Our windows as the server sees them, and by the geometry Qt gave them, which a mask or a
    // compositor can keep from the server's view.
    const QWidgetList ours = QApplication::topLevelWidgets();
    const bool onOurs = QGuiApplication::topLevelAt(at)
        || std::any_of(ours.begin(), ours.end(), [&](const QWidget *window) {
               return window->isVisible() && window->geometry().contains(at);
           });
    if (popoverShown() && !onIcon && !onOurs) {
        m_popover->close();
        m_popoverHiddenByDeactivationMs = clock().monotonicMs();
    }
    if (!popoverShown())
        m_pointerPresses->setEnabled(false);
}

void CalculatorAppDelegate::applicationDidResignActive()
{
    // Only what held the focus can lose it; a window the window manager never focused stays.
    if (popoverShown() && m_popover->panel()->wasActivated()
        && !m_popover->panel()->isActiveWindow()) {
        m_popover->close();
        m_popoverHiddenByDeactivationMs = clock().monotonicMs();
    }
    // Our own popup (the tray menu, the calendar) or a window of ours taking the focus is not
    // the app losing it.
    if (m_window && m_window->isVisible() && m_window->wasActivated() && !m_window->isActiveWindow()
        && QApplication::activeWindow() == nullptr && !QApplication::activePopupWidget()
        && QGuiApplication::applicationState() != Qt::ApplicationActive && hasTray())
        m_window->hide();
}

void CalculatorAppDelegate::applicationShouldHandleReopen()
{
    showWindow();
}

QRect CalculatorAppDelegate::windowFrameUnderPointer() const
{
    const QSize size(shell::calculatorWidth, shell::windowHeight);
    QList<QRect> screenFrames;
    const QList<QScreen *> screens = QGuiApplication::screens();
    for (const QScreen *screen : screens)
        screenFrames << screen->geometry();
    const qsizetype index = shell::screenIndexAt(screenFrames, QCursor::pos());
    const QScreen *screen = index >= 0 ? screens.at(index) : nullptr;
    if (!screen && m_window)
        screen = m_window->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    QRect frame(m_window ? m_window->frame().topLeft() : QPoint(), size);
    if (screen)
        frame.moveTopLeft(shell::centredOrigin(screen->availableGeometry(), size));
    return frame;
}

void CalculatorAppDelegate::showWindow()
{
    if (!m_session)
        return;
    m_hiddenByToggle = false;
    closePopover();
    m_session->resetPresentation();
    if (!m_window) {
        QPointer<CalculatorAppDelegate> self(this);
        auto *view = new MainView(*m_session, [self] {
            if (self)
                self->dockWindow();
        });
        // Escape docks the window where a tray brings it back; without one it stays.
        view->card()->workspace()->panel()->setDismiss([self] {
            if (!self || !self->hasTray())
                return false;
            self->dockWindow();
            return true;
        });
        registerWindow(new CalculatorStandaloneWindow(view));
    }
    const QRect frame = windowFrameUnderPointer();
    // frame is the calculator's; the window may keep the sidebar's room to its left.
    const bool kept = platform::FramelessSurface::keepsRoom();
    m_applyingLayout = true;
    m_window->place(shell::resizedWindowFrame(frame, frame.x(), 0, 0, kept),
        shell::contentRect(0, 0, frame.height(), kept));
    m_applyingLayout = false;
    m_calculatorOriginX = frame.x();
    m_window->present();
}

void CalculatorAppDelegate::registerWindow(CalculatorStandaloneWindow *window)
{
    if (m_window.get() == window)
        return;
    disconnect(m_moveObserver);
    m_window.reset(window);
    QPointer<CalculatorAppDelegate> self(this);
    m_moveObserver = connect(window, &CalculatorStandaloneWindow::moved, this, [self] {
        if (self)
            self->windowMoved();
    });
    connect(window, &CalculatorStandaloneWindow::closeRequested, this,
        &CalculatorAppDelegate::windowCloseRequested);
}

void CalculatorAppDelegate::windowMoved()
{
    if (!m_window || !m_window->isVisible() || m_applyingLayout)
        return;
    // Our own moves are reported after the fact, so "the button is down" alone would take a
    // width change during a click for a drag; the window knows when it is being dragged.
    if (m_window->isDragging()) {
        m_userDragging = true;
        m_calculatorOriginX = m_window->frame().x() + m_window->contentRect().x()
            + (m_session ? m_session->historyWidth() : 0);
    }
    if (!m_userDragging)
        return;
    clock().cancel(m_snapWork);
    QPointer<CalculatorAppDelegate> self(this);
    m_snapWork = clock().schedule(shell::settleDelayMs, this, [self] {
        if (self)
            self->finishSnap();
    });
}

void CalculatorAppDelegate::finishSnap()
{
    m_snapWork = 0;
    if (!m_window || !m_userDragging)
        return;
    if (m_window->isDragging()) {
        QPointer<CalculatorAppDelegate> self(this);
        m_snapWork = clock().schedule(shell::recheckDelayMs, this, [self] {
            if (self)
                self->finishSnap();
        });
        return;
    }
    m_userDragging = false;
    const QRect frame = m_window->frame();
    const QScreen *screen = QGuiApplication::screenAt(frame.center());
    if (!screen)
        screen = m_window->screen();
    if (screen && shell::inDockZone(frame, screen->availableGeometry()))
        dockWindow();
}

void CalculatorAppDelegate::dockWindow()
{
    closePopover();
    // Without a tray there is nothing to dock into: the taskbar keeps the window then.
    const bool tray = hasTray();
    if (m_window) {
        if (tray)
            m_window->hide();
        else
            m_window->showMinimized();
    }
    if (!tray)
        return;
    setStatusItemIcon(MenuBarIcon::icon(true));
    clock().cancel(m_highlightEnd);
    QPointer<CalculatorAppDelegate> self(this);
    m_highlightEnd = clock().schedule(shell::dockHighlightMs, this, [self] {
        if (self)
            self->setStatusItemIcon(MenuBarIcon::icon());
    });
}

void CalculatorAppDelegate::windowCloseRequested()
{
    // With a tray the app lives on behind its icon; without one (or with one that went away)
    // nothing could bring the window back, so closing it ends the app.
    if (hasTray())
        m_window->hide();
    else
        quit();
}

void CalculatorAppDelegate::quit()
{
    QCoreApplication::quit();
}

void CalculatorAppDelegate::layoutDidChange(double historyWidth, double railWidth)
{
    m_applyingLayout = true;
    const int width = shell::roundPoints(shell::calculatorWidth + historyWidth + railWidth);
    if (m_window && m_calculatorOriginX) {
        const bool kept = platform::FramelessSurface::keepsRoom();
        const QRect frame = m_window->frame();
        const QRect resized
            = shell::resizedWindowFrame(frame, *m_calculatorOriginX, historyWidth, railWidth, kept);
        m_window->place(resized, shell::contentRect(historyWidth, railWidth, frame.height(), kept));
    }
    m_popoverContentSize = QSize(width, shell::popoverHeight);
    if (m_popover)
        m_popover->setContentSize(m_popoverContentSize);
    m_applyingLayout = false;
}
