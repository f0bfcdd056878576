// SPDX-License-Identifier: GPL-3.0-or-later
// The real beadgrid quits with key sounds or speech on, by every way out it has: the tray
// menu, the settings rail's quit button, and the signals of a logout, a kill and Ctrl-C. It
// runs on its own X server with openbox and a tint2 tray, and plays into a private PulseAudio
// server with a null sink.
#include "AppWindows.h"
#include "TestDesktop.h"
#include "TestEnvironment.h"
#include "TestProcesses.h"
#include "TestSoundServer.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <memory>
#include <optional>

namespace {

const QString program = QStringLiteral(BEADGRID_PROGRAM);
constexpr int screenWidth = 1200;
constexpr int screenHeight = 800;
constexpr int panelHeight = 30;

// From the calculator column's left edge and the window's top.
const QPoint key7(52, 217);
const QPoint key8(123, 217);
const QPoint keyTimes(267, 217);
const QPoint keyEquals(267, 375);
const QPoint settingsButton(297, 23);
// The rail opens to the right of the column, 44 points wide; its quit button sits 14 points
// above the bottom and is 26 high.
const QPoint railQuitFromBottomLeft(320 + 22, -14 - 13);

} // namespace

class QuitPathsTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void quitWithSoundOn_data();
    void quitWithSoundOn();

private:
    std::optional<XWindow> window() const { return m_desktop->window(appwindows::window()); }
    std::optional<XWindow> trayIcon() const { return m_desktop->window(appwindows::trayIcon()); }
    std::optional<XWindow> menu() const { return m_desktop->window(appwindows::menu()); }

    std::unique_ptr<TestDesktop> m_desktop;
    QTemporaryDir m_soundDir;
    TestSoundServer m_sound;
};

void QuitPathsTest::initTestCase()
{
    for (const char *tool : { "Xvfb", "openbox", "tint2", "xdotool", "xwininfo" }) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            QSKIP(qPrintable(QStringLiteral("needs %1 (scripts/deps test)").arg(tool)));
    }
    QVERIFY(m_soundDir.isValid());
    QString why;
    if (!m_sound.start(m_soundDir.path(), 24000, &why)) {
        m_sound.stop();
        QSKIP(qPrintable("no sound server could be started here: " + why));
    }
    m_desktop = std::make_unique<TestDesktop>();
    m_desktop->isolate(QDir::homePath());
    QVERIFY2(m_desktop->startDisplay(QSize(screenWidth, screenHeight)), "Xvfb did not start");
    QVERIFY(m_desktop->startWindowManager());
    QVERIFY(m_desktop->startTray({ .height = panelHeight }));
}

void QuitPathsTest::cleanupTestCase()
{
    m_desktop.reset();
    m_sound.stop();
}

void QuitPathsTest::quitWithSoundOn_data()
{
    QTest::addColumn<QByteArray>("setting");
    QTest::addColumn<QString>("how");
    for (const char *setting : { "keySound", "speakCalculation" }) {
        for (const char *how : { "tray menu", "rail", "SIGTERM", "SIGHUP", "SIGINT" })
            QTest::addRow("%s, %s", setting, how) << QByteArray(setting) << QString(how);
    }
}

void QuitPathsTest::quitWithSoundOn()
{
    QFETCH(QByteArray, setting);
    QFETCH(QString, how);
    TestEnvironment env;
    QVERIFY(QDir().mkpath(env.configHome() + QStringLiteral("/beadgrid")));
    QFile settings(env.configHome() + QStringLiteral("/beadgrid/beadgrid.conf"));
    QVERIFY(settings.open(QIODevice::WriteOnly));
    settings.write("[General]\n" + setting + "=true\n");
    settings.close();

    QProcessEnvironment environment = m_desktop->environment();
    for (const char *name :
        { "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR" })
        environment.insert(QString::fromLatin1(name), qEnvironmentVariable(name));
    environment.insert(QStringLiteral("HOME"), env.root());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("PULSE_SERVER"), m_sound.address());
    QProcess app;
    app.setProcessEnvironment(environment);
    app.setProcessChannelMode(QProcess::SeparateChannels);
    startInOwnGroup(app, program, {});
    QVERIFY(app.waitForStarted(10000));
    QTRY_VERIFY_WITH_TIMEOUT(window().has_value(), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(trayIcon().has_value(), 10000);
    const QRect frame = window()->frame;
    const QPoint column(frame.right() + 1 - 320, frame.top());
    for (const QPoint key : { key7, keyTimes, key8, keyEquals })
        QVERIFY(m_desktop->click(column + key));

    if (how == QLatin1String("tray menu")) {
        QVERIFY(m_desktop->click(trayIcon()->frame.center(), 3));
        QTRY_VERIFY_WITH_TIMEOUT(menu().has_value(), 5000);
        const QRect menuFrame = menu()->frame;
        QVERIFY(m_desktop->click(QPoint(menuFrame.center().x(), menuFrame.bottom() - 10)));
    } else if (how == QLatin1String("rail")) {
        QVERIFY(m_desktop->click(column + settingsButton));
        // The window widens by the rail, 44 wide, once it has opened (it may keep the
        // sidebar's room to its left, so its width alone says nothing).
        QTRY_VERIFY_WITH_TIMEOUT(window() && window()->frame.right() >= frame.right() + 44, 5000);
        const QRect open = window()->frame;
        const QPoint quit
            = QPoint(open.right() + 1 - 364, open.bottom() + 1) + railQuitFromBottomLeft;
        // The rail slides in after the window has widened, and a click on its way may open
        // another of its buttons' menus: click once its picture has stood still a while.
        const QRect rail(open.right() + 1 - 44, open.top(), 44, open.height());
        QImage last;
        int still = 0;
        QVERIFY(QTest::qWaitFor(
            [&] {
                const QImage now = m_desktop->grab(rail);
                still = !now.isNull() && now == last ? still + 1 : 0;
                last = now;
                return still >= 30;
            },
            15000));
        QVERIFY(m_desktop->click(quit));
    } else {
        const int signal = how == QLatin1String("SIGTERM") ? SIGTERM
            : how == QLatin1String("SIGHUP")               ? SIGHUP
                                                           : SIGINT;
        QCOMPARE(::kill(pid_t(app.processId()), signal), 0);
    }
    QTRY_COMPARE_WITH_TIMEOUT(app.state(), QProcess::NotRunning, 20000);
    const QByteArray errors = app.readAllStandardError();
    QVERIFY2(!errors.contains("no sound server"), errors.constData());
    QVERIFY2(app.exitStatus() == QProcess::NormalExit, errors.constData());
    QVERIFY2(
        !errors.contains("Sanitizer") && !errors.contains("runtime error"), errors.constData());
    QCOMPARE(app.exitCode(), 0);
    // The last calculation was saved on the way out.
    QFile saved(env.dataHome() + QStringLiteral("/beadgrid/nativeCalculator.json"));
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QVERIFY(saved.readAll().contains("\"56\""));
}

QTEST_GUILESS_MAIN(QuitPathsTest)
#include "tst_quitpaths.moc"
