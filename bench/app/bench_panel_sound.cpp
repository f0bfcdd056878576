// SPDX-License-Identifier: GPL-3.0-or-later
// Time from a click on the header's history or settings button to the moment its panel sound
// starts on the sound server. The real beadgrid runs on its own Xvfb with its own settings (key
// sounds on) and data, against a private PulseAudio whose null sink's monitor is recorded at a
// 2 ms latency; the clicks are X pointer events made by the XTEST extension, at the buttons'
// places in the window. The click's time is taken as the button is released (a button acts on
// its release); the sound's start is the first sample of the recording that is not silence,
// placed on the clock by the recording's own sample count, whose offset from the clock is the
// least delay seen over the whole recording. Clips begin within a sample of their start, and
// the null sink renders at most one block (2 ms) ahead of its clock: the figures hold to about
// 2 ms. A real device adds its own output latency on top.
#include "AppSettings.h"
#include "CalculatorHeader.h"
#include "StoredHistory.h"
#include "TestEnvironment.h"
#include "TestProcesses.h"
#include "TestSoundServer.h"
#include "WorkspaceModel.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRect>
#include <QSettings>
#include <QStandardPaths>
#include <QThread>

#include <benchmark/benchmark.h>

#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <sys/prctl.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int rate = 24000;
constexpr int windowWidth = 320;
constexpr int windowHeight = 418;
// The header's buttons are 24 wide and centred in its lower 20 points, 10 in from its ends.
constexpr int buttonInset = 22;
constexpr int buttonY = CalculatorHeader::height - 10;

double msBetween(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

/// The sink's monitor, as parec hands it over, with each sample's time on the steady clock.
class SinkRecorder
{
public:
    bool start(const QString &serverAddress)
    {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0)
            return false;
        const QByteArray parec = QFile::encodeName(QStandardPaths::findExecutable("parec"));
        const QByteArray address = QFile::encodeName(serverAddress);
        const QByteArray device = ("--device=" + TestSoundServer::monitor()).toUtf8();
        const QByteArray sampleRate = "--rate=" + QByteArray::number(rate);
        m_pid = fork();
        if (m_pid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            dup2(fds[1], STDOUT_FILENO);
            close(fds[0]);
            close(fds[1]);
            setenv("PULSE_SERVER", address.constData(), 1);
            execl(parec.constData(), "parec", device.constData(), "--format=s16le", "--channels=1",
                sampleRate.constData(), "--latency-msec=2", "--raw", static_cast<char *>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        m_fd = fds[0];
        m_reader = std::thread([this] { read(); });
        return m_pid > 0;
    }

    ~SinkRecorder()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
        if (m_reader.joinable())
            m_reader.join();
        if (m_fd >= 0)
            close(m_fd);
    }

    /// Samples recorded so far.
    qint64 count() const
    {
        std::lock_guard lock(m_mutex);
        return qint64(m_samples.size());
    }

    /// Where the first sound at or after sample from lies, once it has arrived.
    std::optional<qint64> firstSound(qint64 from) const
    {
        std::lock_guard lock(m_mutex);
        for (qint64 i = std::max<qint64>(0, from); i < qint64(m_samples.size()); ++i) {
            if (m_samples[size_t(i)] != 0)
                return i;
        }
        return std::nullopt;
    }

    /// From the first sample that sounds after from to the last one, in milliseconds.
    double soundingMs(qint64 from) const
    {
        std::lock_guard lock(m_mutex);
        qint64 first = -1;
        qint64 last = -1;
        for (qint64 i = std::max<qint64>(0, from); i < qint64(m_samples.size()); ++i) {
            if (m_samples[size_t(i)] != 0) {
                first = first < 0 ? i : first;
                last = i;
            }
        }
        return first < 0 ? 0 : double(last - first + 1) * 1000 / rate;
    }

    /// True once the last silent samples recorded span ms, and nothing sounds after from.
    bool silentFor(double ms, qint64 from) const
    {
        std::lock_guard lock(m_mutex);
        const qint64 needed = qint64(ms * rate / 1000);
        const qint64 size = qint64(m_samples.size());
        if (size - std::max<qint64>(0, from) < needed)
            return false;
        for (qint64 i = size - needed; i < size; ++i) {
            if (m_samples[size_t(i)] != 0)
                return false;
        }
        return true;
    }

    /// The time at which sample index was played.
    Clock::time_point timeOf(qint64 index) const
    {
        std::lock_guard lock(m_mutex);
        return m_origin
            + std::chrono::duration_cast<Clock::duration>(
                std::chrono::duration<double>(double(index) / rate));
    }

private:
    void read()
    {
        char buffer[4096];
        QByteArray odd;
        for (;;) {
            const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
            const Clock::time_point arrived = Clock::now();
            if (n <= 0)
                return;
            odd.append(buffer, n);
            std::lock_guard lock(m_mutex);
            const qsizetype whole = odd.size() / 2;
            for (qsizetype i = 0; i < whole; ++i)
                m_samples.push_back(int16_t(
                    uint16_t(uint8_t(odd[2 * i])) | uint16_t(uint8_t(odd[2 * i + 1])) << 8));
            odd.remove(0, whole * 2);
            // Samples arrive after they were played, never before (save the sink's block), so
            // the earliest arrival relative to its sample count fixes the sample clock.
            const Clock::time_point origin = arrived
                - std::chrono::duration_cast<Clock::duration>(
                    std::chrono::duration<double>(double(m_samples.size()) / rate));
            if (!m_originSet || origin < m_origin) {
                m_origin = origin;
                m_originSet = true;
            }
        }
    }

    pid_t m_pid = -1;
    int m_fd = -1;
    std::thread m_reader;
    mutable std::mutex m_mutex;
    std::vector<int16_t> m_samples;
    Clock::time_point m_origin;
    bool m_originSet = false;
};

/// Pointer events through the XTEST extension, as a real mouse makes them.
class Pointer
{
public:
    explicit Pointer(xcb_connection_t *x)
        : m_x(x)
        , m_root(xcb_setup_roots_iterator(xcb_get_setup(x)).data->root)
    { }

    bool available() const
    {
        const xcb_query_extension_reply_t *reply = xcb_get_extension_data(m_x, &extension());
        return reply && reply->present;
    }
    void move(QPoint to) { fake(XCB_MOTION_NOTIFY, 0, to); }
    void press() { fake(XCB_BUTTON_PRESS, 1, {}); }
    void release() { fake(XCB_BUTTON_RELEASE, 1, {}); }

    /// Returns once the server has handled every request sent before.
    void sync() { free(xcb_get_input_focus_reply(m_x, xcb_get_input_focus(m_x), nullptr)); }

private:
    static xcb_extension_t &extension()
    {
        static xcb_extension_t xtest = { "XTEST", 0 };
        return xtest;
    }

    // XTestFakeInput; xcb's own binding is not installed here, the request is small.
    void fake(uint8_t type, uint8_t detail, QPoint at)
    {
        struct Request
        {
            uint8_t majorOpcode;
            uint8_t minorOpcode;
            uint16_t length;
            uint8_t type;
            uint8_t detail;
            uint8_t pad0[2];
            uint32_t time;
            xcb_window_t root;
            uint8_t pad1[8];
            int16_t rootX;
            int16_t rootY;
            uint8_t pad2[7];
            uint8_t deviceid;
        } request = {};
        static_assert(sizeof(Request) == 36);
        request.type = type;
        request.detail = detail;
        request.root = m_root;
        request.rootX = int16_t(at.x());
        request.rootY = int16_t(at.y());
        request.deviceid = 0;
        const xcb_protocol_request_t protocol = { 2, &extension(), 2, 1 };
        iovec parts[4];
        parts[2].iov_base = &request;
        parts[2].iov_len = sizeof request;
        parts[3].iov_base = nullptr;
        parts[3].iov_len = 0;
        xcb_send_request(m_x, 0, parts + 2, &protocol);
        xcb_flush(m_x);
    }

    xcb_connection_t *m_x;
    xcb_window_t m_root;
};

double cpuSeconds(qint64 pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const size_t close = line.rfind(')');
    if (close == std::string::npos)
        return -1;
    // utime and stime are the 12th and 13th fields after the command name.
    std::istringstream fields(line.substr(close + 2));
    std::string field;
    double ticks = 0;
    for (int i = 0; i < 13 && fields >> field; ++i) {
        if (i >= 11)
            ticks += std::stod(field);
    }
    return ticks / double(sysconf(_SC_CLK_TCK));
}

/// One launch of the app, with key sounds on and records of today in its history.
class Session
{
public:
    explicit Session(int records)
    {
        QDir().mkpath(m_env.runtimeDir());
        QSettings settings(
            m_env.configHome() + QStringLiteral("/beadgrid/beadgrid.conf"), QSettings::IniFormat);
        settings.setValue(AppSettings::keySound, true);
        settings.sync();
        if (records > 0) {
            // All of them today, however early in the day this runs.
            const QDateTime now = QDateTime::currentDateTime();
            const double sinceMidnight = double(now.time().msecsSinceStartOfDay()) / 1000;
            storeHistory(m_env.dataHome(), m_env.runtimeDir(), records,
                std::min(1.0, sinceMidnight / (records + 1)));
        }
    }

    ~Session()
    {
        if (m_app) {
            stopProcess(*m_app);
        }
        if (m_x)
            xcb_disconnect(m_x);
    }

    QString start()
    {
        QString why;
        if (!m_sound.start(m_env.root() + QStringLiteral("/sound"), rate, &why))
            return why;
        if (!m_display.start(QSize(1440, 900)))
            return QStringLiteral("Xvfb did not start");
        if (!m_recorder.start(m_sound.address()))
            return QStringLiteral("parec did not start");
        m_x = xcb_connect(qPrintable(m_display.name()), nullptr);
        if (xcb_connection_has_error(m_x))
            return QStringLiteral("cannot reach Xvfb");
        m_pointer.emplace(m_x);
        if (!m_pointer->available())
            return QStringLiteral("the X server has no XTEST");
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(m_x)).data->root;
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(m_x, root, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(m_x);

        QProcessEnvironment env = m_display.environment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("PULSE_SERVER"), m_sound.address());
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        m_app = std::make_unique<QProcess>();
        m_app->setProcessEnvironment(env);
        m_app->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_app->setStandardOutputFile(QProcess::nullDevice());
        dieWithTest(*m_app);
        m_app->start(QStringLiteral(BEADGRID_PROGRAM), {});
        if (!m_app->waitForStarted())
            return QStringLiteral("beadgrid did not start");
        while (!m_window) {
            xcb_generic_event_t *event = xcb_wait_for_event(m_x);
            if (!event)
                return QStringLiteral("the X connection broke");
            if ((event->response_type & 0x7f) == XCB_MAP_NOTIFY) {
                const auto *map = reinterpret_cast<xcb_map_notify_event_t *>(event);
                if (frame(map->window).size() == QSize(windowWidth, windowHeight))
                    m_window = map->window;
            }
            free(event);
        }
        // Its sound output is loaded once the first frame is drawn: the app then is a client
        // of the sound server.
        if (!waitFor([&] { return clientCount() > 1; }, 20000))
            return QStringLiteral("beadgrid never connected to the sound server");
        if (!waitForIdle())
            return QStringLiteral("beadgrid never went idle");
        return {};
    }

    QRect frame(xcb_window_t window) const
    {
        auto *geometry = xcb_get_geometry_reply(m_x, xcb_get_geometry(m_x, window), nullptr);
        QRect rect;
        if (geometry)
            rect = QRect(geometry->x, geometry->y, geometry->width, geometry->height);
        free(geometry);
        return rect;
    }
    QRect frame() const { return frame(m_window); }

    /// Clicks at a point of the window and returns the milliseconds from the click to the start
    /// of the sound it made; waits until the window has widthAfter and the app is idle again.
    std::optional<double> click(QPoint inWindow, int widthAfter, QString *why)
    {
        const QPoint at = frame().topLeft() + inWindow;
        m_pointer->move(at);
        m_pointer->sync();
        if (!waitForIdle()) {
            *why = QStringLiteral("beadgrid did not settle under the pointer");
            return std::nullopt;
        }
        m_pointer->press();
        m_pointer->sync();
        // Held until the app has taken the press, as a finger's click lasts that long anyway.
        if (!waitForIdle()) {
            *why = QStringLiteral("beadgrid did not settle after the press");
            return std::nullopt;
        }
        if (!m_recorder.silentFor(100, 0)) {
            *why = QStringLiteral("the sink was not silent before the click");
            return std::nullopt;
        }
        const qint64 before = m_recorder.count();
        const Clock::time_point clicked = Clock::now();
        m_pointer->release();
        m_pointer->sync();
        m_roundTripMs = std::max(m_roundTripMs, msBetween(clicked, Clock::now()));

        std::optional<qint64> sound;
        if (!waitFor(
                [&] { return (sound = m_recorder.firstSound(before - rate / 10)).has_value(); },
                5000)) {
            *why = QStringLiteral("the click made no sound");
            return std::nullopt;
        }
        const double ms = msBetween(clicked, m_recorder.timeOf(*sound));
        // Done once the sound has faded, the window has its new width and the app rests.
        const bool settled = waitFor([&] { return m_recorder.silentFor(150, *sound); }, 10000)
            && waitFor([&] { return frame().width() == widthAfter; }, 10000) && waitForIdle();
        if (!settled) {
            *why = QStringLiteral("the window did not reach a width of %1").arg(widthAfter);
            return std::nullopt;
        }
        m_shortestSoundMs = std::min(m_shortestSoundMs, m_recorder.soundingMs(*sound));
        return ms;
    }

    /// The longest a release took to reach the server, in milliseconds.
    double roundTripMs() const { return m_roundTripMs; }
    /// The shortest sound a click made, from its first sample to its last, in milliseconds: a
    /// panel sound cut short shows here.
    double shortestSoundMs() const { return m_shortestSoundMs; }

private:
    static bool waitFor(const std::function<bool()> &condition, int ms)
    {
        const QDeadlineTimer deadline(ms);
        while (!condition()) {
            if (deadline.hasExpired())
                return false;
            QThread::msleep(2);
        }
        return true;
    }

    /// Until the app has used no processor time for 100 ms.
    bool waitForIdle() const
    {
        const QDeadlineTimer deadline(20000);
        const qint64 pid = m_app->processId();
        double cpu = cpuSeconds(pid);
        Clock::time_point since = Clock::now();
        while (!deadline.hasExpired()) {
            QThread::msleep(10);
            const double now = cpuSeconds(pid);
            if (now < 0)
                return false;
            if (now != cpu) {
                cpu = now;
                since = Clock::now();
            } else if (msBetween(since, Clock::now()) >= 100) {
                return true;
            }
        }
        return false;
    }

    int clientCount() const
    {
        QProcess pactl;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PULSE_SERVER"), m_sound.address());
        pactl.setProcessEnvironment(env);
        pactl.start(QStringLiteral("pactl"), { "list", "short", "clients" });
        if (!pactl.waitForFinished(5000))
            return 0;
        // The recorder and pactl itself are clients too.
        return int(pactl.readAllStandardOutput().count('\n')) - 1;
    }

    TestEnvironment m_env;
    TestSoundServer m_sound;
    TestDisplay m_display;
    SinkRecorder m_recorder;
    xcb_connection_t *m_x = nullptr;
    std::optional<Pointer> m_pointer;
    std::unique_ptr<QProcess> m_app;
    xcb_window_t m_window = 0;
    double m_roundTripMs = 0;
    double m_shortestSoundMs = 1e9;
};

enum class Button { History, Settings };

void panelSound(benchmark::State &state, Button button)
{
    Session session(int(state.range(0)));
    if (const QString why = session.start(); !why.isEmpty()) {
        state.SkipWithError(qPrintable(why));
        return;
    }
    const int openWidth = windowWidth
        + int(button == Button::History ? WorkspaceModel::historyOpenWidth
                                        : WorkspaceModel::railOpenWidth);
    std::vector<double> all;
    std::vector<double> opening;
    bool open = false;
    for (auto _ : state) {
        const int width = session.frame().width();
        const QPoint at = button == Button::History ? QPoint(buttonInset, buttonY)
                                                    : QPoint(width - buttonInset, buttonY);
        QString why;
        const std::optional<double> ms = session.click(at, open ? windowWidth : openWidth, &why);
        if (!ms) {
            state.SkipWithError(qPrintable(why));
            return;
        }
        state.SetIterationTime(*ms / 1000);
        all.push_back(*ms);
        if (!open)
            opening.push_back(*ms);
        open = !open;
    }
    std::vector<double> sorted = all;
    std::sort(sorted.begin(), sorted.end());
    state.counters["first_ms"] = all.front();
    state.counters["median_ms"] = sorted[sorted.size() / 2];
    state.counters["max_ms"] = sorted.back();
    double openSum = 0;
    for (double ms : opening)
        openSum += ms;
    state.counters["open_ms"] = openSum / double(opening.size());
    state.counters["release_rtt_ms"] = session.roundTripMs();
    state.counters["heard_ms"] = session.shortestSoundMs();
}

void BM_HistoryButtonSound(benchmark::State &state)
{
    panelSound(state, Button::History);
}

void BM_SettingsButtonSound(benchmark::State &state)
{
    panelSound(state, Button::Settings);
}

} // namespace

// Each iteration one click, opening and closing in turn; the argument is the records of today.
BENCHMARK(BM_HistoryButtonSound)
    ->ArgName("records")
    ->Arg(0)
    ->Arg(2000)
    ->UseManualTime()
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SettingsButtonSound)
    ->ArgName("records")
    ->Arg(0)
    ->Arg(2000)
    ->UseManualTime()
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
