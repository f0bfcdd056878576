#include "CalculatorAudio.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <csignal>
#include <sys/prctl.h>

namespace {

constexpr int rate = 24000;

/// Ends a child when the test process dies, whatever way it dies.
void dieWithParent()
{
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
}

} // namespace

// A real sound server with a null sink: what the app plays must reach the sink's monitor.
class TestE2ESpeech : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void spokenResultReachesTheSink();
    void clicksReachTheSink();

private:
    bool startServer(QString *why);
    void stopProcess(QProcess &process);
    struct Recording
    {
        int peak = 0;
        int loudMs = 0; // 10 ms windows with a peak above 1000
        int recordedMs = 0;
    };
    /// Records about recordMs of the sink's monitor, fn playing at its start.
    Recording record(int recordMs, const std::function<void()> &fn);

    QTemporaryDir m_dir;
    QProcess m_server;
    QString m_socket;
};

bool TestE2ESpeech::startServer(QString *why)
{
    const QString pulseaudio = QStandardPaths::findExecutable("pulseaudio");
    const QString parec = QStandardPaths::findExecutable("parec");
    const QString pactl = QStandardPaths::findExecutable("pactl");
    if (pulseaudio.isEmpty() || parec.isEmpty() || pactl.isEmpty()) {
        *why = "pulseaudio, parec or pactl is not installed";
        return false;
    }
    const QString runtime = m_dir.filePath("runtime");
    const QString home = m_dir.filePath("home");
    QDir().mkpath(runtime);
    QDir().mkpath(home);
    QFile::setPermissions(
        runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    m_socket = runtime + "/native";

    // Everything the server needs lives in the temporary folder; no session bus, no user
    // configuration, and it runs as root too (-n loads nothing but the modules named here).
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home);
    env.insert("XDG_RUNTIME_DIR", runtime);
    env.insert("XDG_CONFIG_HOME", home + "/.config");
    env.insert("PULSE_RUNTIME_PATH", runtime);
    env.insert("PULSE_STATE_PATH", home + "/state");
    env.insert("DBUS_SESSION_BUS_ADDRESS", "disabled:");
    env.remove("DBUS_SYSTEM_BUS_ADDRESS");
    m_server.setProcessEnvironment(env);
    m_server.setProcessChannelMode(QProcess::MergedChannels);
    m_server.setChildProcessModifier(dieWithParent);
    m_server.start(pulseaudio,
        { "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
            "--disallow-module-loading=no", "--log-target=stderr", "-L",
            "module-null-sink sink_name=beadgrid_e2e rate=24000 channels=1 norewinds=1", "-L",
            "module-native-protocol-unix auth-anonymous=1 socket=" + m_socket });
    if (!m_server.waitForStarted(5000)) {
        *why = "pulseaudio did not start: " + m_server.errorString();
        return false;
    }

    qputenv("PULSE_SERVER", QFile::encodeName("unix:" + m_socket));
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 10000) {
        if (m_server.state() != QProcess::Running) {
            *why = "pulseaudio exited: " + QString::fromLocal8Bit(m_server.readAll()).trimmed();
            return false;
        }
        QProcess info;
        info.start(pactl, { "set-default-sink", "beadgrid_e2e" });
        if (info.waitForFinished(3000) && info.exitCode() == 0)
            return true;
        QTest::qWait(100);
    }
    *why = "pulseaudio never answered: " + QString::fromLocal8Bit(m_server.readAll()).trimmed();
    return false;
}

void TestE2ESpeech::stopProcess(QProcess &process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(3000)) {
        process.kill();
        process.waitForFinished(3000);
    }
}

void TestE2ESpeech::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QString why;
    if (!startServer(&why)) {
        stopProcess(m_server);
        QSKIP(qPrintable("no sound server could be started here: " + why));
    }
}

void TestE2ESpeech::cleanupTestCase()
{
    stopProcess(m_server);
    qunsetenv("PULSE_SERVER");
}

TestE2ESpeech::Recording TestE2ESpeech::record(int recordMs, const std::function<void()> &fn)
{
    QProcess parec;
    parec.setChildProcessModifier(dieWithParent);
    parec.start(QStandardPaths::findExecutable("parec"),
        { "--device=beadgrid_e2e.monitor", "--format=s16le", "--channels=1",
            "--rate=" + QString::number(rate), "--latency-msec=20", "--raw" });
    if (!parec.waitForStarted(3000))
        return {};
    QTest::qWait(300); // the recording stream is connected
    fn();
    // The monitor delivers only while the sink plays, so wait for enough samples.
    QByteArray pcm;
    QElapsedTimer waited;
    waited.start();
    while (
        pcm.size() < qsizetype(rate) * recordMs / 1000 * 2 && waited.elapsed() < recordMs + 5000) {
        QTest::qWait(50);
        pcm += parec.readAllStandardOutput();
    }
    stopProcess(parec);

    Recording r;
    const qsizetype samples = pcm.size() / 2;
    constexpr qsizetype window = rate / 100;
    for (qsizetype from = 0; from < samples; from += window) {
        int peak = 0;
        for (qsizetype i = from; i < std::min(samples, from + window); ++i)
            peak
                = std::max(peak, std::abs(int(qFromLittleEndian<qint16>(pcm.constData() + 2 * i))));
        r.peak = std::max(r.peak, peak);
        if (peak > 1000)
            r.loudMs += 10;
    }
    r.recordedMs = int(samples * 1000 / rate);
    return r;
}

void TestE2ESpeech::spokenResultReachesTheSink()
{
    CalculatorAudio audio;
    // "= 12.5" as the session announces it.
    const QStringList tokens = QStringList { "equals" } + CalculatorAudio::numberTokens("12.5");
    const Recording r = record(2500, [&] { audio.speak(tokens, "female", true); });
    QVERIFY(audio.player());
    const int spokenMs = int(audio.player()->duration() * 1000);
    QVERIFY2(spokenMs > 1000, qPrintable(QString("utterance of %1 ms").arg(spokenMs)));
    // Sound, and most of the utterance: its end must not be cut off.
    QVERIFY2(r.peak > 3000 && r.loudMs > spokenMs * 6 / 10,
        qPrintable(QString("peak %1, %2 ms loud of %3 ms spoken, %4 ms recorded")
                       .arg(r.peak)
                       .arg(r.loudMs)
                       .arg(spokenMs)
                       .arg(r.recordedMs)));
    QTRY_VERIFY_WITH_TIMEOUT(!audio.hasPlayback(), 5000);
}

void TestE2ESpeech::clicksReachTheSink()
{
    CalculatorAudio audio;
    const Recording r = record(1000, [&] {
        for (int i = 0; i < 5; ++i) {
            audio.click();
            QTest::qWait(150);
        }
    });
    QVERIFY(audio.keyPlayers().size() <= 4);
    // Each click is heard whole, even the short ones that the server takes in one go.
    QVERIFY2(r.peak > 3000 && r.loudMs >= 5 * 20,
        qPrintable(QString("peak %1, %2 ms loud of %3 ms recorded after five clicks")
                       .arg(r.peak)
                       .arg(r.loudMs)
                       .arg(r.recordedMs)));
    QTRY_VERIFY_WITH_TIMEOUT(
        audio.keyPlayers().empty() || !audio.keyPlayers().back()->isPlaying(), 3000);
}

QTEST_GUILESS_MAIN(TestE2ESpeech)
#include "tst_e2e_speech.moc"
