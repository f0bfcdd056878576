// SPDX-License-Identifier: GPL-3.0-or-later
#include "WidgetHost.h"

#include "AtomicFile.h"
#include "BuildInfo.h"
#include "CalculatorStore.h"
#include "CalculatorWidgets.h"
#include "Defaults.h"
#include "Desktop.h"
#include "DesktopNotification.h"
#include "DisplayOpening.h"
#include "FileLock.h"
#include "LocalRequestServer.h"
#include "Palette.h"
#include "QuietIdle.h"
#include "Resources.h"
#include "SaveFailureNotice.h"
#include "SystemPasteboard.h"
#include "TerminationSignals.h"
#include "WidgetCenter.h"
#include "WidgetEditSheet.h"
#include "WidgetFamily.h"
#include "WidgetGallery.h"
#include "WidgetWindow.h"
#include "cli/ClipboardHandoff.h"

#include <QApplication>
#include <QClipboard>
#include <QIcon>
#include <QScreen>
#include <QUuid>

#include <cstdio>
#include <optional>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {

constexpr int screenMargin = 24;

/// Gives the allocator's free pages back to the system.
void releaseFreedMemory()
{
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

} // namespace

WidgetHost::WidgetHost(platform::Defaults &settings, QObject *parent)
    : QObject(parent)
    , m_settings(&settings)
    , m_placements(settings)
{
    m_store.setMaxThreadCount(1);
    // Its thread waits for the next key rather than ending 30 s after the last one, which
    // would wake the resting host.
    m_store.setExpiryTimeout(-1);
}

WidgetHost::~WidgetHost()
{
    // Keys already pressed are written before the host goes.
    m_store.waitForDone();
    for (const QPointer<WidgetWindow> &window : std::as_const(m_windows))
        delete window.data();
}

bool WidgetHost::start()
{
    QString why;
    const QString lockPath = platform::WidgetCenter::lockPath(&why);
    if (lockPath.isEmpty()) {
        m_error = QStringLiteral("cannot start: there is no private folder for its socket and "
                                 "lock: %1")
                      .arg(why);
        return false;
    }
    // The lock dies with its holder: whatever a host that is gone left behind never blocks.
    m_lock = std::make_unique<platform::FileLock>(lockPath);
    if (!m_lock->tryLock()) {
        m_error = QStringLiteral("the widget host is already running");
        m_lock.reset();
        return false;
    }
    m_server = new platform::LocalRequestServer(this);
    // We hold the lock, so a socket file left behind is from a host that is gone.
    if (!m_server->listen(platform::WidgetCenter::serverName())) {
        m_error = m_server->errorString();
        return false;
    }
    connect(m_server, &platform::LocalRequestServer::request, this, &WidgetHost::serve);
    return true;
}

void WidgetHost::serve(platform::LocalConnection *connection, quint8 request)
{
    if (request == std::uint8_t(platform::WidgetCenter::Message::ReloadAllTimelines)) {
        reloadAllTimelines();
        connection->reply(platform::WidgetCenter::acknowledged);
    } else {
        // Nothing else is spoken here.
        connection->finish();
    }
}

QList<WidgetWindow *> WidgetHost::windows() const
{
    QList<WidgetWindow *> list;
    for (const QPointer<WidgetWindow> &window : m_windows) {
        if (window)
            list << window.data();
    }
    return list;
}

void WidgetHost::showWidgets()
{
    followScreens();
    QList<WidgetPlacement> placements = m_placements.load();
    if (placements.size() > maxWidgets) {
        m_unshown = placements.mid(maxWidgets);
        placements.resize(maxWidgets);
        tellUser(QStringLiteral("%1 widgets are stored; the first %2 are shown and the others "
                                "stay stored")
                     .arg(placements.size() + m_unshown.size())
                     .arg(maxWidgets));
    }
    for (const WidgetPlacement &placement : std::as_const(placements))
        createWindow(placement)->present();
    if (windows().isEmpty())
        addWidget(BeadgridWidget::kindString);
}

QList<QRect> WidgetHost::screenAreas()
{
    QList<QRect> areas;
    for (const QScreen *screen : QGuiApplication::screens())
        areas << screen->availableGeometry();
    return areas;
}

void WidgetHost::bringOnScreen()
{
    const QSize size = WidgetFamilies::size(WidgetFamily::SystemLarge);
    for (WidgetWindow *window : windows()) {
        const QPoint wanted = window->placement().position;
        const QPoint shown = WidgetPlacements::onScreen(wanted, size, screenAreas());
        if (shown != wanted)
            window->place(shown);
    }
}

void WidgetHost::followScreens()
{
    // A place remembered on a screen that is gone, or smaller now, would show a corner at
    // best: every widget is brought wholly onto the nearest screen.
    auto watch = [this](QScreen *screen) {
        connect(screen, &QScreen::availableGeometryChanged, this, &WidgetHost::bringOnScreen,
            Qt::UniqueConnection);
    };
    for (QScreen *screen : QGuiApplication::screens())
        watch(screen);
    connect(qGuiApp, &QGuiApplication::screenAdded, this, watch);
    connect(qGuiApp, &QGuiApplication::screenRemoved, this, &WidgetHost::bringOnScreen,
        Qt::QueuedConnection);
}

WidgetWindow *WidgetHost::createWindow(const WidgetPlacement &stored)
{
    WidgetPlacement placement = stored;
    placement.position = WidgetPlacements::onScreen(
        placement.position, WidgetFamilies::size(WidgetFamily::SystemLarge), screenAreas());
    const CalculatorWidget *widget = CalculatorWidgets::widget(placement.kind);
    auto *window = new WidgetWindow(widget, placement,
        [this](WidgetWindow *w, const AppIntent &intent) { perform(w, intent); });
    window->place(placement.position);
    connect(window, &WidgetWindow::moved, this, [this] { savePlacements(); });
    connect(window, &WidgetWindow::galleryRequested, this, &WidgetHost::openGallery);
    connect(window, &WidgetWindow::editRequested, this, &WidgetHost::openEditSheet);
    connect(window, &WidgetWindow::removeRequested, this, &WidgetHost::removeWidget);
    connect(window, &WidgetWindow::quitRequested, qApp, &QCoreApplication::quit);
    m_windows << window;
    return window;
}

QPoint WidgetHost::freePosition() const
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1280, 800);
    const QSize size = WidgetFamilies::size(WidgetFamily::SystemLarge);
    // The first widget goes to the top-right corner, each further one to the left of it.
    QPoint position(area.right() + 1 - screenMargin - size.width(), area.top() + screenMargin);
    const QList<WidgetWindow *> placed = windows();
    for (int i = 0; i < 16; ++i) {
        const QRect wanted(position, size);
        const bool taken = std::any_of(placed.begin(), placed.end(), [&](WidgetWindow *w) {
            return QRect(w->placement().position, size).intersects(wanted);
        });
        if (!taken)
            break;
        position.rx() -= size.width() + screenMargin;
        if (position.x() < area.left()) {
            position = QPoint(area.right() + 1 - screenMargin - size.width(),
                position.y() + size.height() + screenMargin);
        }
    }
    return position;
}

WidgetWindow *WidgetHost::addWidget(const QString &kind)
{
    if (!CalculatorWidgets::widget(kind))
        return nullptr;
    if (windows().size() >= maxWidgets) {
        tellUser(QStringLiteral("at most %1 widgets can be placed").arg(maxWidgets));
        return nullptr;
    }
    WidgetPlacement placement;
    placement.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    placement.kind = kind;
    placement.position = freePosition();
    WidgetWindow *window = createWindow(placement);
    window->present();
    savePlacements();
    return window;
}

void WidgetHost::removeWidget(WidgetWindow *window)
{
    m_windows.removeAll(window);
    window->hide();
    window->deleteLater();
    savePlacements();
    // Nothing is left to show or to click; the next start places the plain widget again.
    if (windows().isEmpty())
        QCoreApplication::quit();
}

void WidgetHost::configure(WidgetWindow *window, const AppearanceConfiguration &configuration)
{
    if (!window || !window->widget()->isConfigurable())
        return;
    window->setConfiguration(configuration);
    savePlacements();
}

void WidgetHost::savePlacements()
{
    QList<WidgetPlacement> placements;
    for (WidgetWindow *window : windows())
        placements << window->placement();
    m_placements.save(placements + m_unshown);
}

void WidgetHost::reloadAllTimelines()
{
    // Asked for when another process wrote the store: its document is decoded on the store's
    // thread, after the keys before it, and the widgets then redraw from what is kept decoded.
    // Requests that arrive while one waits for the store's thread are answered by that one.
    if (m_reloadQueued.exchange(true))
        return;
    m_store.start([this] {
        m_reloadQueued = false;
        CalculatorStore::widget().load();
        QMetaObject::invokeMethod(this, [this] {
            for (WidgetWindow *window : windows())
                window->reloadTimeline();
            // The widgets have let go of the document that was replaced, which another thread
            // read: its pages would otherwise stay with the allocator, beside the new one's.
            m_store.start(releaseFreedMemory);
        });
    });
}

void WidgetHost::perform(WidgetWindow *window, const AppIntent &intent)
{
    // The activated key shows its pressed look until the widget is redrawn; paint it now, or
    // a quick redraw would clear it before it was ever drawn.
    if (window && window->isVisible())
        window->repaint();
    const auto *calculate = std::get_if<CalculateIntent>(&intent);
    if (!calculate || !calculate->changesStore()) {
        // A copy reads what the keys before it made, and uses the clipboard of this thread.
        if (m_inFlight > 0) {
            m_waitingForKeys.append({ window, intent });
            return;
        }
        ::perform(intent);
        redraw(window);
        return;
    }
    // Drawn at once from the document in memory while it is the one on disk; the store's
    // thread then performs the key for good, under the lock, and the widgets follow what it
    // wrote, whatever another process did in between.
    if (m_inFlight == 0)
        m_predicted = CalculatorStore::widget().current();
    if (m_predicted) {
        calculate->apply(*m_predicted);
        for (WidgetWindow *shown : windows())
            shown->showCalculator(*m_predicted);
    }
    ++m_inFlight;
    const QPointer<WidgetWindow> target(window);
    m_store.start([this, key = *calculate, target] {
        key.perform(); // a failure reaches the user through the domain's notice
        QMetaObject::invokeMethod(this, [this, target] { performed(target); });
    });
}

void WidgetHost::performed(const QPointer<WidgetWindow> &window)
{
    if (--m_inFlight == 0)
        m_predicted.reset();
    redraw(window);
    while (m_inFlight == 0 && !m_waitingForKeys.isEmpty()) {
        const auto [target, intent] = m_waitingForKeys.takeFirst();
        perform(target, intent);
    }
}

void WidgetHost::redraw(WidgetWindow *window)
{
    // The widget that hosted the control first; the others read the same store and would
    // otherwise go on showing the old state.
    if (window)
        window->reloadTimeline();
    for (WidgetWindow *other : windows()) {
        if (other != window)
            other->reloadTimeline();
    }
}

void WidgetHost::tellUser(const QString &message, const QString &summary)
{
    std::fprintf(stderr, "beadgrid-widget: %s\n", qPrintable(message));
    platform::notify(summary, message, {});
}

void WidgetHost::openGallery()
{
    auto *gallery = new WidgetGallery;
    gallery->setAttribute(Qt::WA_DeleteOnClose);
    connect(gallery, &WidgetGallery::addRequested, this,
        [this](const QString &kind) { addWidget(kind); });
    gallery->show();
}

void WidgetHost::openEditSheet(WidgetWindow *window)
{
    if (!window || !window->widget()->isConfigurable())
        return;
    auto *sheet = new WidgetEditSheet(window->placement().configuration);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    const QPointer<WidgetWindow> target(window);
    connect(sheet, &WidgetEditSheet::configurationChanged, this,
        [this, target](const AppearanceConfiguration &configuration) {
            if (!target)
                return;
            target->setConfiguration(configuration);
            savePlacements();
        });
    sheet->show();
}

int WidgetHost::main(int argc, char **argv)
{
    std::optional<platform::DisplayOpening> opening(std::in_place, "beadgrid-widget");
    QApplication app(argc, argv);
    opening.reset();
    platform::quietIdleToolkit();
    platform::SystemPasteboard::install();
    QApplication::setApplicationName(CalculatorStore::widgetDomain);
    // Its windows must not be taken for the app's, in window lists and by the desktop.
    QApplication::setApplicationDisplayName(QStringLiteral("珠格小组件"));
    QGuiApplication::setDesktopFileName(QString::fromLatin1(buildinfo::widgetAppId));
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("beadgrid"),
        QIcon(platform::resourcePath(QStringLiteral("icons/beadgrid.svg")))));
    QApplication::setApplicationVersion(QString::fromUtf8(buildinfo::shortVersion));
    QApplication::setQuitOnLastWindowClosed(false);
    platform::Defaults::setProcessDomain(CalculatorStore::widgetDomain);

    platform::Defaults settings(WidgetPlacements::domain);
    WidgetHost host(settings);
    if (!host.start()) {
        std::fprintf(stderr, "beadgrid-widget: %s\n", qPrintable(host.errorString()));
        // Another host already shows the widgets: bring them up to date and step aside.
        if (platform::WidgetCenter::reloadAllTimelines())
            return 0;
        return 1;
    }
    {
        // Temporary files of writes a kill cut short; the command line writes the calculator
        // only under the store's lock. While another process holds it, they wait for the next
        // start rather than the widgets for that process.
        const CalculatorStore store = CalculatorStore::widget();
        platform::FileLock lock(store.lockPath());
        if (lock.tryLock())
            platform::AtomicFile::removeLeftovers(store.path());
        platform::AtomicFile::removeLeftovers(settings.settingsPath());
    }
    platform::SaveFailureNotice saveNotice(
        platform::Defaults::standard(), [](const QString &reason) {
            tellUser(platform::SaveFailureNotice::widgetBody.arg(reason),
                platform::SaveFailureNotice::summary);
        });
    // Placements that could not be written wait in memory and are tried again.
    platform::SaveFailureNotice placementsNotice(settings, [](const QString &reason) {
        tellUser(platform::SaveFailureNotice::placementsBody.arg(reason),
            platform::SaveFailureNotice::summary);
    });
    host.showWidgets();
    // Menus and dialogs follow the desktop's scheme, as the widgets do.
    const auto followScheme
        = [] { Palette::applyToApplication(platform::Desktop::instance().colorScheme()); };
    followScheme();
    QObject::connect(
        &platform::Desktop::instance(), &platform::Desktop::colorSchemeChanged, &app, followScheme);
    platform::quitOnTerminationSignals(&app);
    // X11 forgets a copied result with its owner: a host that quits, from its menu or on a
    // signal, hands it over first.
    QObject::connect(&app, &QCoreApplication::aboutToQuit, [&settings] {
        // Last try for placements still waiting for room on the disk.
        settings.writePending();
        QClipboard *clipboard = QGuiApplication::clipboard();
        if (clipboard->supportsSelection() && clipboard->ownsClipboard()) {
            ClipboardHandoff handoff;
            handoff.setString(clipboard->text());
        }
    });
    return app.exec();
}
