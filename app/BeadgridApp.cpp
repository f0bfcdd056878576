// SPDX-License-Identifier: GPL-3.0-or-later
#include "BeadgridApp.h"

#include "AppSettings.h"
#include "AtomicFile.h"
#include "AudioPlayer.h"
#include "BuildInfo.h"
#include "CalculatorAppDelegate.h"
#include "CalculatorAudio.h"
#include "CalculatorPanel.h"
#include "CalculatorSaver.h"
#include "CalculatorSession.h"
#include "CalculatorStandaloneWindow.h"
#include "Defaults.h"
#include "Desktop.h"
#include "DesktopNotification.h"
#include "DisplayOpening.h"
#include "FontConfiguration.h"
#include "NativeCard.h"
#include "Palette.h"
#include "PanelFont.h"
#include "QuietIdle.h"
#include "Resources.h"
#include "SaveFailureNotice.h"
#include "SingleInstance.h"
#include "StartupTask.h"
#include "SymbolIcons.h"
#include "SystemPasteboard.h"
#include "TerminationSignals.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QFileInfo>
#include <QIcon>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWindow>

#include <cstdio>
#include <functional>
#include <optional>
#include <utility>
#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {

// A portal answers within milliseconds; one started only now may take longer.
constexpr int portalWaitMs = 500;

/// Runs steps once a window has been drawn for the first time, each in a turn of the event loop
/// of its own, so that a click waiting meanwhile is answered between two of them.
class FirstFrameWatcher : public QObject
{
public:
    FirstFrameWatcher(QList<std::function<void()>> steps, QObject *parent)
        : QObject(parent)
        , m_steps(std::move(steps))
    {
        // What is left undone at a quit stays undone: the event loops that the teardown still
        // runs (a sound output's, say) must not run it on what is being destroyed.
        connect(qApp, &QCoreApplication::aboutToQuit, this, [this] {
            m_fired = true;
            m_steps.clear();
        });
    }

    void fire()
    {
        if (m_fired)
            return;
        m_fired = true;
        next();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The first expose is painted and flushed before control returns to the event loop.
        if (event->type() == QEvent::Expose && !m_fired)
            QTimer::singleShot(0, this, &FirstFrameWatcher::fire);
        return QObject::eventFilter(watched, event);
    }

private:
    void next()
    {
        if (m_steps.isEmpty()) {
            deleteLater();
            return;
        }
        m_steps.takeFirst()();
        QTimer::singleShot(0, this, [this] { next(); });
    }

    QList<std::function<void()>> m_steps;
    bool m_fired = false;
};

/// Menus, tooltips and dialogs, which Qt draws, take the app's appearance too.
void followAppearance(QObject *context)
{
    const auto apply = [] {
        Palette::applyToApplication(NativeCard::schemeForAppearance(NativeCard::appearance())
                                        .value_or(platform::Desktop::instance().colorScheme()));
    };
    apply();
    QObject::connect(
        &platform::Desktop::instance(), &platform::Desktop::colorSchemeChanged, context, apply);
    QObject::connect(&platform::Defaults::standard(), &platform::Defaults::changed, context,
        [apply](const QString &key) {
            if (key == AppSettings::appearance)
                apply();
        });
}

/// Runs steps once the window has been drawn for the first time (or after a second at the
/// latest), so that the first frame does not wait for them.
void afterFirstFrame(QWindow *window, QObject *context, QList<std::function<void()>> steps)
{
    auto *watcher = new FirstFrameWatcher(std::move(steps), context);
    if (window)
        window->installEventFilter(watcher);
    QTimer::singleShot(1000, watcher, &FirstFrameWatcher::fire);
}

/// Start-up parses a lot it then drops (font configuration, icon theme indexes, settings);
/// the allocator keeps those pages unless told to give them back.
void releaseStartupMemory()
{
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

/// Says on standard error and in a notification that keys are lost. A quit at the session's
/// end waits at most half a second for the notification service: a logout must not hang on it.
void tellUnsavedAtQuit(const QString &reason, bool sessionEnds)
{
    const QString body = platform::SaveFailureNotice::quitBody.arg(reason);
    std::fprintf(stderr, "beadgrid: %s\n", qPrintable(body));
    std::fflush(stderr);
    platform::notifyNow(platform::SaveFailureNotice::summary, body, sessionEnds ? 500 : 5000);
}

enum class Command { Run, Toggle, TypingOn, TypingOff, Exit };

Command parseCommandLine(int argc, char **argv, const char *buildVersion, int &exitCode)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("珠格 (Beadgrid): a four-function calculator in the system tray.\n"
                       "A second launch shows the window of the running one."));
    // Not addHelpOption(): its --help-all would need the display that --help must not.
    const QCommandLineOption help(
        { QStringLiteral("h"), QStringLiteral("help") }, QStringLiteral("Show this help."));
    const QCommandLineOption version(
        { QStringLiteral("v"), QStringLiteral("version") }, QStringLiteral("Show the version."));
    parser.addOption(help);
    parser.addOption(version);
    const QCommandLineOption toggle(QStringLiteral("toggle"),
        QStringLiteral("Show the running calculator, or hide it when it is shown (for a keyboard "
                       "shortcut). Starts it when none runs."));
    parser.addOption(toggle);
    const QCommandLineOption typing(QStringLiteral("set-typing"),
        QStringLiteral("Let the keyboard type into the calculator (digits, + - * / %, Enter, "
                       "Backspace, Delete), or not; it also does while a screen reader runs."),
        QStringLiteral("on|off"));
    parser.addOption(typing);
    // Qt's own options (-platform, -display, …) are taken by QApplication later.
    parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsPositionalArguments);
    if (!parser.parse(arguments)) {
        std::fprintf(stderr, "beadgrid: %s\n", qPrintable(parser.errorText()));
        exitCode = 2;
        return Command::Exit;
    }
    if (parser.isSet(help)) {
        // Without an application object the parser cannot know the program's name.
        QString text = parser.helpText();
        text.replace(QLatin1String("<executable_name>"), QLatin1String("beadgrid"));
        std::fputs(qPrintable(text), stdout);
        exitCode = 0;
        return Command::Exit;
    }
    if (parser.isSet(version)) {
        std::printf("beadgrid %s (%s)\n", buildinfo::shortVersion, buildVersion);
        exitCode = 0;
        return Command::Exit;
    }
    if (parser.isSet(typing)) {
        const QString value = parser.value(typing);
        if (value != QLatin1String("on") && value != QLatin1String("off")) {
            std::fprintf(
                stderr, "beadgrid: --set-typing takes on or off, not %s\n", qPrintable(value));
            exitCode = 2;
            return Command::Exit;
        }
        return value == QLatin1String("on") ? Command::TypingOn : Command::TypingOff;
    }
    return parser.isSet(toggle) ? Command::Toggle : Command::Run;
}

} // namespace

// A long history's document and its encoded records are buffers of megabytes, made and freed
// on every save. glibc raises its mmap threshold to the largest buffer freed, after which such
// buffers stay in the heap for good; a fixed threshold hands them back to the system.
void BeadgridApp::keepLargeBuffersMapped()
{
#ifdef __GLIBC__
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
#endif
}

void BeadgridApp::run(int argc, char **argv, const char *buildVersion)
{
    // Everything the app owns is saved and gone once runApp() returns.
    platform::exitAfterSounds(runApp(argc, argv, buildVersion));
}

int BeadgridApp::runApp(int argc, char **argv, const char *buildVersion)
{
    QCoreApplication::setApplicationName(QStringLiteral("beadgrid"));
    QCoreApplication::setApplicationVersion(QString::fromLatin1(buildinfo::shortVersion));
    int exitCode = 0;
    const Command command = parseCommandLine(argc, argv, buildVersion, exitCode);
    if (command == Command::Exit)
        return exitCode;

    QString noRuntime;
    const QString runtime = SingleInstance::runtimeDirectory(&noRuntime);
    if (runtime.isEmpty()) {
        std::fprintf(stderr,
            "beadgrid: cannot start: there is no private folder for its socket: %s\n",
            qPrintable(noRuntime));
        return 1;
    }
    // One instance per calculator document: its lock lives beside the document.
    SingleInstance instance(
        QFileInfo(platform::Defaults::standard().dataPath(CalculatorSession::calculatorKey))
            .absolutePath(),
        runtime);
    const bool setsTyping = command == Command::TypingOn || command == Command::TypingOff;
    const SingleInstance::Claim claim = instance.claim();
    if (claim == SingleInstance::Claim::Failed) {
        std::fprintf(stderr, "beadgrid: cannot start: %s\n", qPrintable(instance.errorString()));
        return 1;
    }
    if (claim == SingleInstance::Claim::Held) {
        // Reopen: the running instance shows its window; this one needs no display for that.
        // The running instance writes a setting itself: it is the one writer of its file.
        QCoreApplication core(argc, argv);
        const InstanceMessage message = command == Command::Toggle ? InstanceMessage::Toggle
            : command == Command::TypingOn                         ? InstanceMessage::TypingOn
            : command == Command::TypingOff                        ? InstanceMessage::TypingOff
                                                                   : InstanceMessage::ShowWindow;
        if (instance.send(message))
            return 0;
        std::fprintf(stderr, "beadgrid: another instance holds %s but does not answer\n",
            qPrintable(instance.lockPath()));
        return 1;
    }

    if (setsTyping) {
        // Nothing runs: the setting waits in the file for the next start.
        QCoreApplication core(argc, argv);
        platform::Defaults defaults(QStringLiteral("beadgrid"));
        if (!defaults.setBool(AppSettings::keyboardTyping, command == Command::TypingOn)) {
            std::fprintf(
                stderr, "beadgrid: cannot write %s\n", qPrintable(defaults.settingsPath()));
            return 1;
        }
        return 0;
    }
    {
        // Temporary files of saves a kill cut short; only this instance writes these.
        platform::Defaults &defaults = platform::Defaults::standard();
        platform::AtomicFile::removeLeftovers(defaults.dataPath(CalculatorSession::calculatorKey));
        platform::AtomicFile::removeLeftovers(defaults.settingsPath());
    }
    keepLargeBuffersMapped();
    // A long history and the font configuration are read while the toolkit starts.
    CalculatorSession::preload(QStringLiteral("beadgrid"));
    platform::StartupTask fonts(platform::loadFontConfiguration);
    std::optional<platform::DisplayOpening> opening(std::in_place, "beadgrid");
    QApplication app(argc, argv);
    opening.reset();
    platform::quietIdleToolkit();
    // A session bus launched on demand takes a while to answer: it connects on a thread of
    // its own while the app sets itself up.
    platform::StartupTask bus(platform::Desktop::connectBus);
    platform::SystemPasteboard::install();
    QApplication::setApplicationDisplayName(QStringLiteral("珠格"));
    QGuiApplication::setDesktopFileName(QString::fromLatin1(buildinfo::appId));
    QApplication::setQuitOnLastWindowClosed(false);
    // A logout or `kill` ends the app through its normal quit path, so the last key is saved.
    platform::quitOnTerminationSignals(&app);

    platform::Defaults::setProcessDomain(QStringLiteral("beadgrid"));
    // The session owns sound players and timers: it is made once the toolkit is up and goes
    // before the application object, whichever way the app quits.
    std::optional<CalculatorSession> session;
    const auto shared = [&session]() -> CalculatorSession & {
        if (!session)
            session.emplace(platform::Defaults::standard(), std::make_unique<CalculatorAudio>(),
                [] { return platform::Desktop::instance().reduceMotion(); });
        return *session;
    };
    CalculatorAppDelegate delegate(
        platform::Defaults::standard(), shared, QString::fromLatin1(buildVersion));
    QObject::connect(&instance, &SingleInstance::messageReceived, &delegate,
        [&delegate](InstanceMessage message) {
            if (message == InstanceMessage::ShowWindow)
                delegate.applicationShouldHandleReopen();
            else if (message == InstanceMessage::Toggle)
                delegate.toggleCalculator();
            else if (message == InstanceMessage::TypingOn || message == InstanceMessage::TypingOff)
                platform::Defaults::standard().setBool(
                    AppSettings::keyboardTyping, message == InstanceMessage::TypingOn);
        });
    // A full disk or a read-only folder must not go unnoticed: the keys wait in memory.
    platform::SaveFailureNotice saveNotice(
        platform::Defaults::standard(), [&delegate](const QString &key, const QString &reason) {
            const QString &summary = platform::SaveFailureNotice::summary;
            // Only the calculator's document holds calculations; a setting is a setting.
            const QString body = (key == CalculatorSession::calculatorKey
                    ? platform::SaveFailureNotice::appBody
                    : platform::SaveFailureNotice::settingsBody)
                                     .arg(reason);
            std::fprintf(stderr, "beadgrid: %s\n", qPrintable(body));
            // The tray is asked when the fallback runs: a failure during the launch comes
            // before the tray icon is made.
            platform::notify(summary, body, [&delegate, summary, body] {
                QSystemTrayIcon *tray = delegate.statusItem();
                if (tray && tray->isVisible())
                    tray->showMessage(summary, body, QSystemTrayIcon::Warning);
            });
        });
    // The font database, which the views then find ready, fills on a thread of its own (Qt
    // guards it with a lock of its own) while this one reads the symbols' theme.
    platform::StartupTask fontDatabase([&fonts] {
        // Before the first font is asked for: Qt would read a second configuration meanwhile.
        fonts.wait();
        PanelFont::families();
    });
    // While the bus connects: the symbols' theme and renderer, which the first frame draws with.
    platform::SymbolIcons::loadTheme();
    fontDatabase.wait();
    // A bus started on demand takes milliseconds to connect: the calculator's fonts are loaded
    // meanwhile, which the first frame would otherwise load. With the bus up they are not
    // loaded twice over: the first frame loads only what it draws.
    CalculatorPanel::prepareFonts([&bus] { return !bus.isDone(); });
    bus.wait();
    followAppearance(&app);
    // The first frame shows the desktop's colour scheme as it is now, not the palette's guess.
    // One that keeps silent is not waited for.
    platform::Desktop::instance().waitForPortal(portalWaitMs);
    delegate.applicationDidFinishLaunching();
    afterFirstFrame(delegate.window() ? delegate.window()->windowHandle() : nullptr, &app,
        {
            // A second launch meanwhile holds on until this one listens.
            [&instance] { instance.listen(); },
            // A long history decodes now, no longer competing with the first frame.
            [&shared] { shared().loadHistory(); },
            [&delegate] { delegate.applicationDidDrawFirstFrame(); },
            [&delegate] { delegate.preparePopover(); },
            [&delegate] { delegate.prepareSidebar(); },
            [] {
                QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("beadgrid"),
                    QIcon(platform::resourcePath(QStringLiteral("icons/beadgrid.svg")))));
            },
            // With sounds on, the first click must not wait for the sound output to load.
            [&shared] { shared().audio().warmUp(); },
            releaseStartupMemory,
        });
    // Whichever way the app quits (tray menu, settings rail, a signal), the last key is saved,
    // or the user hears that it could not be.
    bool unsaved = false;
    QObject::connect(&app, &QCoreApplication::aboutToQuit, [&shared, &saveNotice, &unsaved] {
        CalculatorSession &session = shared();
        platform::Defaults &defaults = platform::Defaults::standard();
        session.flushSaves();
        defaults.writePending();
        QStringList reasons;
        if (!session.saver().isSaved()) {
            const QString reason = saveNotice.reason(CalculatorSession::calculatorKey);
            reasons << (reason.isEmpty() ? defaults.dataPath(CalculatorSession::calculatorKey)
                                         : reason);
        }
        if (defaults.hasPendingWrites()) {
            const QString reason = saveNotice.reason(QStringLiteral("settings"));
            reasons << (reason.isEmpty() ? defaults.settingsPath() : reason);
        }
        unsaved = !reasons.isEmpty();
        if (unsaved)
            tellUnsavedAtQuit(reasons.join(QLatin1Char('\n')), platform::terminationSignal() != 0);
    });
    const int status = app.exec();
    instance.close();
    return unsaved ? 1 : status;
}
