// SPDX-License-Identifier: GPL-3.0-or-later
// The app quits with sounds on a private sound server, and with keys a full disk kept from
// being saved, by each way out it has without a tray. It runs under dbus-run-session, whose
// bus carries a stand-in for the desktop's notification service.
#include "FakeNotifications.h"
#include "FileSizeLimit.h"
#include "SaveFailureNotice.h"
#include "TestEnvironment.h"
#include "TestProcesses.h"
#include "TestSoundServer.h"

#include <QDBusConnection>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <memory>
#include <sys/prctl.h>

class QuitTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void quitWithSoundOn_data();
    void quitWithSoundOn();
    void quitWithUnsavedKeys_data();
    void quitWithUnsavedKeys();

private:
    struct Quit
    {
        int exitCode = -1;
        QProcess::ExitStatus status = QProcess::CrashExit;
        QString errors;
    };
    /// Runs the app in env with settings until it quits by how, after clicking keys.
    Quit run(const TestEnvironment &env, const QString &how, const QString &keys,
        const QByteArray &settings, bool fullDisk);

    QTemporaryDir m_dir;
    TestSoundServer m_sound;
    QString m_noSound;
    FakeNotifications m_notifications;
    bool m_bus = false;
};

void QuitTest::initTestCase()
{
    QVERIFY(m_dir.isValid());
    if (!m_sound.start(m_dir.path(), 24000, &m_noSound))
        m_sound.stop();
    m_bus = m_notifications.serveOn(QDBusConnection::sessionBus());
}

void QuitTest::cleanupTestCase()
{
    m_sound.stop();
}

QuitTest::Quit QuitTest::run(const TestEnvironment &env, const QString &how, const QString &keys,
    const QByteArray &settings, bool fullDisk)
{
    QDir().mkpath(env.configHome() + "/beadgrid");
    QFile conf(env.configHome() + "/beadgrid/beadgrid.conf");
    if (conf.open(QIODevice::WriteOnly))
        conf.write("[General]\n" + settings);
    conf.close();

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    environment.insert("BEADGRID_DATA_DIR", BEADGRID_DATA_DIR);
    environment.insert("BEADGRID_TEST_QUIT", how);
    environment.insert("BEADGRID_TEST_KEYS", keys);
    environment.insert("HOME", env.root());
    if (m_noSound.isEmpty())
        environment.insert("PULSE_SERVER", m_sound.address());
    QProcess app;
    app.setProcessEnvironment(environment);
    app.setChildProcessModifier([fullDisk] {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (fullDisk)
            FileSizeLimit::applyInChild(0);
    });
    app.start(APP_AT_EXIT);
    // The notification service answers from this thread's event loop while the app quits.
    Quit quit;
    if (!app.waitForStarted(10000)
        || !QTest::qWaitFor([&] { return app.state() == QProcess::NotRunning; }, 60000)) {
        app.kill();
        app.waitForFinished();
        quit.errors = "did not quit within a minute\n";
    }
    quit.exitCode = app.exitCode();
    quit.status = app.exitStatus();
    quit.errors += QString::fromLocal8Bit(app.readAllStandardError());
    return quit;
}

void QuitTest::quitWithSoundOn_data()
{
    QTest::addColumn<QByteArray>("setting");
    QTest::addColumn<QString>("how");
    for (const char *setting : { "keySound", "speakCalculation" }) {
        for (const char *how : { "rail", "SIGTERM", "SIGHUP", "SIGINT" })
            QTest::addRow("%s, %s", setting, how) << QByteArray(setting) << QString(how);
    }
}

void QuitTest::quitWithSoundOn()
{
    QFETCH(QByteArray, setting);
    QFETCH(QString, how);
    if (!m_noSound.isEmpty())
        QSKIP(qPrintable("no sound server could be started here: " + m_noSound));
    TestEnvironment env;
    const Quit quit = run(env, how, "7 × 8 =", setting + "=true\n", false);
    // Heard, not skipped for want of a server: the players were live when the app ended.
    QVERIFY2(!quit.errors.contains("no sound server"), qPrintable(quit.errors));
    QVERIFY2(quit.status == QProcess::NormalExit, qPrintable(quit.errors));
    QVERIFY2(!quit.errors.contains("Sanitizer") && !quit.errors.contains("runtime error"),
        qPrintable(quit.errors));
    QCOMPARE(quit.exitCode, 0);
    QFile saved(env.dataHome() + "/beadgrid/nativeCalculator.json");
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QVERIFY(saved.readAll().contains("\"56\""));
}

void QuitTest::quitWithUnsavedKeys_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("rail") << "rail";
    QTest::newRow("SIGTERM") << "SIGTERM";
    QTest::newRow("SIGHUP") << "SIGHUP";
}

void QuitTest::quitWithUnsavedKeys()
{
    QFETCH(QString, how);
    TestEnvironment env;
    m_notifications.shown.clear();
    const Quit quit = run(env, how, "4 + 5 =", {}, true);
    QVERIFY2(quit.status == QProcess::NormalExit, qPrintable(quit.errors));
    // Lost keys are a failure, and the user hears of it on both channels.
    QCOMPARE(quit.exitCode, 1);
    const QString told = platform::SaveFailureNotice::quitBody.section('\n', 0, 0);
    QVERIFY2(quit.errors.contains(told), qPrintable(quit.errors));
    QVERIFY(quit.errors.contains(env.dataHome() + "/beadgrid/nativeCalculator.json"));
    if (!m_bus)
        QSKIP("no session bus for the notification (run under dbus-run-session)");
    const auto toldOf = [&] {
        QStringList texts;
        for (const FakeNotifications::Shown &notice : std::as_const(m_notifications.shown))
            texts << notice.summary + "|" + notice.body;
        return texts.filter(told);
    };
    QTRY_VERIFY_WITH_TIMEOUT(toldOf().size() == 1, 10000);
    QVERIFY(toldOf().first().startsWith(platform::SaveFailureNotice::summary + "|"));
}

QTEST_GUILESS_MAIN(QuitTest)
#include "tst_quit.moc"
