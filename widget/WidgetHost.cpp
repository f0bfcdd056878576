#include "WidgetHost.h"

#include "BuildInfo.h"
#include "CalculatorStore.h"
#include "CalculatorWidgets.h"
#include "Defaults.h"
#include "WidgetCenter.h"
#include "WidgetEditSheet.h"
#include "WidgetFamily.h"
#include "WidgetGallery.h"
#include "WidgetWindow.h"
#include "cli/ClipboardHandoff.h"

#include <QApplication>
#include <QClipboard>
#include <QLocalServer>
#include <QLocalSocket>
#include <QScreen>
#include <QUuid>

#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int screenMargin = 24;

// Only processes of this user may reach the host (the socket is user-only as well).
bool peerIsThisUser(QLocalSocket *socket)
{
    ucred credentials {};
    socklen_t length = sizeof credentials;
    if (::getsockopt(
            int(socket->socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &credentials, &length)
        != 0)
        return false;
    return credentials.uid == ::getuid();
}

} // namespace

WidgetHost::WidgetHost(platform::Defaults &settings, QObject *parent)
    : QObject(parent)
    , m_settings(&settings)
    , m_placements(settings)
{ }

WidgetHost::~WidgetHost()
{
    for (const QPointer<WidgetWindow> &window : std::as_const(m_windows))
        delete window.data();
}

bool WidgetHost::start()
{
    m_lock = std::make_unique<QLockFile>(platform::WidgetCenter::lockPath());
    // A lock left by a host that died is taken over; a live one is not.
    m_lock->setStaleLockTime(0);
    if (!m_lock->tryLock(100)) {
        m_error = m_lock->error() == QLockFile::LockFailedError
            ? QStringLiteral("the widget host is already running")
            : QStringLiteral("cannot create the lock %1").arg(platform::WidgetCenter::lockPath());
        m_lock.reset();
        return false;
    }
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    const QString name = platform::WidgetCenter::serverName();
    // We hold the lock, so a socket file left behind is from a host that is gone.
    QLocalServer::removeServer(name);
    if (!m_server->listen(name)) {
        m_error = QStringLiteral("cannot listen on %1: %2").arg(name, m_server->errorString());
        return false;
    }
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *socket = m_server->nextPendingConnection())
            serve(socket);
    });
    return true;
}

void WidgetHost::serve(QLocalSocket *socket)
{
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    if (!peerIsThisUser(socket)) {
        socket->abort();
        return;
    }
    auto handle = [this, socket] {
        while (socket->bytesAvailable() > 0) {
            char request = 0;
            socket->read(&request, 1);
            if (std::uint8_t(request)
                == std::uint8_t(platform::WidgetCenter::Message::ReloadAllTimelines)) {
                reloadAllTimelines();
                const char answer = char(platform::WidgetCenter::acknowledged);
                socket->write(&answer, 1);
            } else {
                // Nothing else is spoken here.
                socket->disconnectFromServer();
                return;
            }
        }
    };
    connect(socket, &QLocalSocket::readyRead, this, handle);
    if (socket->bytesAvailable() > 0)
        handle();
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
    const QList<WidgetPlacement> placements = m_placements.load();
    for (const WidgetPlacement &placement : placements)
        createWindow(placement)->present();
    if (windows().isEmpty())
        addWidget(BeadgridWidget::kindString);
}

WidgetWindow *WidgetHost::createWindow(const WidgetPlacement &placement)
{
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
    m_placements.save(placements);
}

void WidgetHost::reloadAllTimelines()
{
    for (WidgetWindow *window : windows())
        window->reloadTimeline();
}

void WidgetHost::perform(WidgetWindow *window, const AppIntent &intent)
{
    ::perform(intent);
    // The widget that hosted the control first; the others read the same store and would
    // otherwise go on showing the old state.
    if (window)
        window->reloadTimeline();
    for (WidgetWindow *other : windows()) {
        if (other != window)
            other->reloadTimeline();
    }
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
    QApplication app(argc, argv);
    QApplication::setApplicationName(CalculatorStore::widgetDomain);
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
    host.showWidgets();
    // X11 forgets a copied result with its owner: a host told to quit hands it over first.
    QObject::connect(&app, &QCoreApplication::aboutToQuit, [] {
        QClipboard *clipboard = QGuiApplication::clipboard();
        if (clipboard->supportsSelection() && clipboard->ownsClipboard()) {
            ClipboardHandoff handoff;
            handoff.setString(clipboard->text());
        }
    });
    return app.exec();
}
