// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QProcess>
#include <QString>

/// A private PulseAudio server with one null sink, whose monitor tells what was played. All it
/// needs lives in a folder of its own: no session bus, no user configuration, and it runs as
/// root too. Stopped with the object.
class TestSoundServer
{
public:
    TestSoundServer() = default;
    ~TestSoundServer();
    TestSoundServer(const TestSoundServer &) = delete;
    TestSoundServer &operator=(const TestSoundServer &) = delete;

    /// Starts it in folder root with a mono null sink of rate Hz as the default sink. False,
    /// with why, when pulseaudio, parec or pactl is missing or the server did not answer within
    /// ten seconds.
    bool start(const QString &root, int rate, QString *why);
    void stop();

    /// For PULSE_SERVER: "unix:" and the server's socket.
    QString address() const { return QStringLiteral("unix:") + m_socket; }
    /// How many recording streams the server has connected, -1 when it did not answer.
    int recordingStreams() const;
    /// The source that records what the sink plays.
    static QString monitor() { return QStringLiteral("beadgrid_e2e.monitor"); }

private:
    QProcess m_server;
    QString m_socket;
};
