// SPDX-License-Identifier: GPL-3.0-or-later
#include "TestSoundServer.h"

#include "TestProcesses.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QThread>

// Runs a private PulseAudio daemon as a child process, with its home, state and socket under the
// folder the caller gives. start() settles the socket path first, because the daemon's arguments
// and address() both build on it, then launches the daemon and polls it with pactl until the null
// sink can be made the default. recordingStreams() queries the same socket with a pactl of its
// own. The destructor goes through stop(), so the daemon ends with the object.
TestSoundServer::~TestSoundServer()
{
    stop();
}

bool TestSoundServer::start(const QString &root, int rate, QString *why)
{
    const QString pulseaudio = QStandardPaths::findExecutable(QStringLiteral("pulseaudio"));
    const QString pactl = QStandardPaths::findExecutable(QStringLiteral("pactl"));
    // parec is not run here; checking for it now gives a test that records a clear reason up
    // front.
    if (pulseaudio.isEmpty() || pactl.isEmpty()
        || QStandardPaths::findExecutable(QStringLiteral("parec")).isEmpty()) {
        *why = QStringLiteral("pulseaudio, parec or pactl is not installed");
        return false;
    }
    const QString runtime = root + QStringLiteral("/runtime");
    const QString home = root + QStringLiteral("/home");
    QDir().mkpath(runtime);
    QDir().mkpath(home);
    // The socket module below takes clients without authentication, so the owner-only mode of this
    // folder limits who can connect.
    QFile::setPermissions(
        runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    m_socket = runtime + QStringLiteral("/native");

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    env.insert(QStringLiteral("PULSE_RUNTIME_PATH"), runtime);
    env.insert(QStringLiteral("PULSE_STATE_PATH"), home + QStringLiteral("/state"));
    // With the variable merely unset, libdbus could look for or launch a session bus by itself;
    // this address makes the connection fail instead.
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("disabled:"));
    env.remove(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"));
    env.remove(QStringLiteral("PULSE_SERVER"));
    m_server.setProcessEnvironment(env);
    m_server.setProcessChannelMode(QProcess::MergedChannels);
    dieWithTest(m_server);
    // -n loads nothing but the modules named here.
    m_server.start(pulseaudio,
        { "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
            "--disallow-module-loading=no", "--log-target=stderr", "-L",
            QStringLiteral("module-null-sink sink_name=beadgrid_e2e rate=%1 channels=1 norewinds=1")
                .arg(rate),
            "-L", "module-native-protocol-unix auth-anonymous=1 socket=" + m_socket });
    // Started means only that the process runs; its socket may not exist yet, hence the polling
    // below.
    if (!m_server.waitForStarted(5000)) {
        *why = QStringLiteral("pulseaudio did not start: ") + m_server.errorString();
        return false;
    }

    QProcessEnvironment client = QProcessEnvironment::systemEnvironment();
    client.insert(QStringLiteral("PULSE_SERVER"), address());
    const QDeadlineTimer deadline(10000);
    while (!deadline.hasExpired()) {
        if (m_server.state() != QProcess::Running) {
            *why = QStringLiteral("pulseaudio exited: ")
                + QString::fromLocal8Bit(m_server.readAll()).trimmed();
            return false;
        }
        QProcess info;
        info.setProcessEnvironment(client);
        // This setup step doubles as the readiness probe: it exits with 0 only once the socket
        // answers and the sink exists.
        info.start(pactl, { QStringLiteral("set-default-sink"), QStringLiteral("beadgrid_e2e") });
        if (info.waitForFinished(3000) && info.exitCode() == 0)
            return true;
        QThread::msleep(100);
    }
    *why = QStringLiteral("pulseaudio never answered: ")
        + QString::fromLocal8Bit(m_server.readAll()).trimmed();
    return false;
}

int TestSoundServer::recordingStreams() const
{
    QProcess list;
    dieWithTest(list);
    list.start(QStandardPaths::findExecutable(QStringLiteral("pactl")),
        { QStringLiteral("--server=") + address(), QStringLiteral("list"), QStringLiteral("short"),
            QStringLiteral("source-outputs") });
    if (!list.waitForFinished(10000) || list.exitCode() != 0)
        return -1;
    // pactl prints one line per stream, so two recorders give 2 and none gives 0.
    return int(list.readAllStandardOutput().count('\n'));
}

void TestSoundServer::stop()
{
    stopProcess(m_server);
}
