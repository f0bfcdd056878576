// SPDX-License-Identifier: GPL-3.0-or-later
// Peak memory (VmHWM, which counts every page the process ever held at once) of the tray app
// and of the widget host over stored histories of 0 to 100,000 records, in the orders a user
// can take: the app left alone after its start; its history opened by a real click on the
// history button at the map or 100 to 1000 ms after the launch, while the history is still
// being read; opened, then calculations; the sidebar over a day that holds every record,
// scrolled to its end; the widget host alone, and after keys from the command line; the app
// and the host started together, with a command-line key while the app's history is open. The
// real programs on a private Xvfb without a window manager, clicked through XTEST. Run it
// pinned: taskset -c 4,5.
#include "StoredHistory.h"

#include <QDateTime>
#include <QString>

#include "BenchWindowPlaces.h"
#include "BenchXServer.h"

#include <benchmark/benchmark.h>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

using namespace bench;

constexpr Area display { 20, 80, 280, 50 };
constexpr Area sidebar { -sidebarWidth, 0, sidebarWidth, height };

struct Server
{
    std::string display;
    std::string root;
    pid_t xvfb = -1;
};

Server *started = nullptr;

Server &server()
{
    if (started)
        return *started;
    started = new Server;
    char pattern[] = "/tmp/bench_memory-XXXXXX";
    started->root = mkdtemp(pattern);
    started->display = bench::startXvfb(&started->xvfb);
    return *started;
}

std::string home()
{
    return server().root + "/home";
}

/// The programs under test; BEADGRID_BENCH_PROGRAM and BEADGRID_BENCH_WIDGET_PROGRAM point at
/// another build to compare.
std::string program(const char *variable, const char *built)
{
    const char *other = std::getenv(variable);
    return other && *other ? other : built;
}

std::string app()
{
    return program("BEADGRID_BENCH_PROGRAM", BEADGRID_PROGRAM);
}

std::string widgetProgram()
{
    return program("BEADGRID_BENCH_WIDGET_PROGRAM", BEADGRID_WIDGET_PROGRAM);
}

/// Seconds between stored records: five minutes, or close enough that all of them lie on
/// today, after the newest one made now.
double spacing(int records, bool allToday)
{
    if (!allToday || records <= 1)
        return 300;
    const QDateTime now = QDateTime::currentDateTime();
    const double sinceMidnight = double(now.date().startOfDay().msecsTo(now)) / 1000.0;
    return std::min(300.0, (sinceMidnight - 1) / records);
}

/// A fresh home holding the app's and the widget's stored histories, with their writers'
/// notes unless the runtime folder is new (after a reboot).
void prepareHome(int appRecords, int widgetRecords, bool allToday = false, bool noted = true)
{
    std::filesystem::remove_all(home());
    mkdir(home().c_str(), 0700);
    const QString data = QString::fromStdString(home() + "/data");
    const QString runtime = QString::fromStdString(home());
    if (appRecords > 0)
        storeHistory(data, runtime, appRecords, spacing(appRecords, allToday));
    if (widgetRecords > 0)
        storeWidgetHistory(data, runtime, widgetRecords, spacing(widgetRecords, allToday));
    if (!noted) {
        for (const auto &entry : std::filesystem::directory_iterator(home())) {
            if (entry.path().filename().string().rfind("beadgrid-checked-", 0) == 0)
                std::filesystem::remove(entry.path());
        }
    }
}

/// Runs in a forked child: the home's folders, the private display, no session bus.
[[noreturn]] void exec(const std::string &path, const std::vector<std::string> &arguments)
{
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    setenv("DISPLAY", server().display.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    setenv("XDG_RUNTIME_DIR", home().c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home() + "/config").c_str(), 1);
    setenv("XDG_DATA_HOME", (home() + "/data").c_str(), 1);
    setenv("XDG_CACHE_HOME", (home() + "/cache").c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    freopen("/dev/null", "w", stdout);
    freopen("/dev/null", "w", stderr);
    std::vector<char *> argv { const_cast<char *>(path.c_str()) };
    for (const std::string &argument : arguments)
        argv.push_back(const_cast<char *>(argument.c_str()));
    argv.push_back(nullptr);
    execv(path.c_str(), argv.data());
    _exit(127);
}

/// A running program, ended when this goes.
class Process
{
public:
    explicit Process(const std::string &path, const std::vector<std::string> &arguments = {})
        : m_started(Clock::now())
    {
        m_pid = fork();
        if (m_pid == 0)
            exec(path, arguments);
    }

    ~Process()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
    }

    Process(const Process &) = delete;
    Process &operator=(const Process &) = delete;

    Clock::time_point started() const { return m_started; }

    /// The peak resident memory so far, in MiB.
    double peakMiB() const
    {
        std::ifstream status("/proc/" + std::to_string(m_pid) + "/status");
        std::string line;
        while (std::getline(status, line)) {
            if (line.rfind("VmHWM:", 0) == 0)
                return std::stod(line.substr(6)) / 1024.0;
        }
        return 0;
    }

    /// Waits until the program has used no processor for half a second (at most 30 s): its
    /// reading, drawing and saving are done.
    bool settle() const
    {
        const Clock::time_point deadline = Clock::now() + std::chrono::seconds(30);
        long last = -1;
        int quiet = 0;
        while (Clock::now() < deadline) {
            const long used = cpuTicks();
            if (used < 0)
                return false;
            quiet = used == last ? quiet + 1 : 0;
            if (quiet >= 5)
                return true;
            last = used;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }

private:
    // User and system time of all its threads, in clock ticks.
    long cpuTicks() const
    {
        std::ifstream stat("/proc/" + std::to_string(m_pid) + "/stat");
        std::string text;
        std::getline(stat, text);
        const size_t close = text.rfind(')');
        if (close == std::string::npos)
            return -1;
        std::istringstream fields(text.substr(close + 2));
        std::string field;
        long utime = 0;
        long stime = 0;
        for (int i = 3; fields >> field; ++i) {
            if (i == 14)
                utime = std::stol(field);
            if (i == 15) {
                stime = std::stol(field);
                break;
            }
        }
        return utime + stime;
    }

    Clock::time_point m_started;
    pid_t m_pid = -1;
};

/// The X connection that sees the programs' windows map, reads the screen and clicks.
class Screen
{
public:
    Screen()
    {
        m_x = xcb_connect(server().display.c_str(), nullptr);
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_x)).data->root;
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(m_x, m_root, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(m_x);
    }

    ~Screen() { xcb_disconnect(m_x); }

    Screen(const Screen &) = delete;
    Screen &operator=(const Screen &) = delete;

    /// Waits for the app's window to map (at most 20 s), and returns where the calculator's
    /// part of it lies. On X11 the window may keep the closed sidebar's room on its left.
    std::optional<Point> appWindow()
    {
        return nextMap([](const xcb_get_geometry_reply_t &geometry) {
            return geometry.height == height
                && (geometry.width == width || geometry.width == width + sidebarWidth);
        });
    }

    /// Waits for any window of a size to map: the widget's.
    bool anyWindow()
    {
        return nextMap([](const xcb_get_geometry_reply_t &geometry) {
            return geometry.width > 100 && geometry.height > 100;
        }).has_value();
    }

    std::vector<uint8_t> read(Point origin, Area area)
    {
        auto *reply = xcb_get_image_reply(m_x,
            xcb_get_image(m_x, XCB_IMAGE_FORMAT_Z_PIXMAP, m_root, int16_t(origin.x + area.x),
                int16_t(origin.y + area.y), uint16_t(area.width), uint16_t(area.height), ~0u),
            nullptr);
        std::vector<uint8_t> pixels;
        if (reply) {
            const uint8_t *data = xcb_get_image_data(reply);
            pixels.assign(data, data + xcb_get_image_data_length(reply));
        }
        free(reply);
        return pixels;
    }

    void move(Point to)
    {
        xcb_test_fake_input(
            m_x, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, m_root, int16_t(to.x), int16_t(to.y), 0);
        sync();
    }

    void button(uint8_t button, bool press)
    {
        xcb_test_fake_input(m_x, press ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE, button,
            XCB_CURRENT_TIME, m_root, 0, 0, 0);
        sync();
    }

    void click(Point at)
    {
        move(at);
        button(1, true);
        button(1, false);
    }

    /// Waits until area shows something other than before (at most limit).
    bool changed(Point origin, Area area, const std::vector<uint8_t> &before,
        std::chrono::seconds limit = std::chrono::seconds(20))
    {
        const Clock::time_point deadline = Clock::now() + limit;
        while (Clock::now() < deadline) {
            if (read(origin, area) != before)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }

    /// Clicks at a point of the calculator's part and waits for area to change.
    bool clickAndWait(Point origin, Point at, Area area)
    {
        const std::vector<uint8_t> before = read(origin, area);
        click({ origin.x + at.x, origin.y + at.y });
        return changed(origin, area, before);
    }

private:
    template <typename Wanted> std::optional<Point> nextMap(Wanted wanted)
    {
        const Clock::time_point deadline = Clock::now() + std::chrono::seconds(20);
        while (Clock::now() < deadline) {
            xcb_generic_event_t *event = xcb_poll_for_event(m_x);
            if (!event) {
                if (xcb_connection_has_error(m_x))
                    return std::nullopt;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
            std::optional<Point> found;
            if ((event->response_type & 0x7f) == XCB_MAP_NOTIFY) {
                const xcb_window_t window
                    = reinterpret_cast<xcb_map_notify_event_t *>(event)->window;
                auto *geometry
                    = xcb_get_geometry_reply(m_x, xcb_get_geometry(m_x, window), nullptr);
                if (geometry && wanted(*geometry))
                    found = Point { geometry->x + geometry->width - width, geometry->y };
                free(geometry);
            }
            free(event);
            if (found)
                return found;
        }
        return std::nullopt;
    }

    void sync() { free(xcb_get_input_focus_reply(m_x, xcb_get_input_focus(m_x), nullptr)); }

    xcb_connection_t *m_x = nullptr;
    xcb_window_t m_root = 0;
};

/// Runs beadgrid-widget's command line to its end; its own peak in MiB, or -1 on a failure.
double runCommandLine(const std::vector<std::string> &arguments)
{
    const pid_t pid = fork();
    if (pid == 0)
        exec(widgetProgram(), arguments);
    int status = 0;
    rusage usage {};
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    return double(usage.ru_maxrss) / 1024.0;
}

/// Whether pixels show more than one colour: the sidebar drawn, not the screen behind its room.
bool drawn(const std::vector<uint8_t> &pixels)
{
    for (size_t at = 4; at + 4 <= pixels.size(); at += 4) {
        if (std::memcmp(&pixels[at], &pixels[0], 4) != 0)
            return true;
    }
    return false;
}

const std::vector<std::string> onePlusOne { "perform", "calculate", "1", "+", "1", "=" };

// The app left alone after its start: its history read, nothing opened; with the saver's
// note (range(1) 1) or with none, as after a reboot (0).
void BM_AppAtRest(benchmark::State &state)
{
    for (auto _ : state) {
        prepareHome(int(state.range(0)), 0, false, state.range(1) != 0);
        Screen screen;
        Process beadgrid(app());
        if (!screen.appWindow() || !beadgrid.settle()) {
            state.SkipWithError("the app did not start and settle");
            return;
        }
        state.counters["peak_MiB"] = beadgrid.peakMiB();
    }
}

// The history button clicked range(1) ms after the launch (at the map when the window maps
// later, or when range(1) is 0), while a long history is still being read; the sidebar must
// open, then everything settles.
void BM_AppHistoryOpenedEarly(benchmark::State &state)
{
    for (auto _ : state) {
        prepareHome(int(state.range(0)), 0);
        Screen screen;
        Process beadgrid(app());
        const std::optional<Point> origin = screen.appWindow();
        if (!origin) {
            state.SkipWithError("no window appeared");
            return;
        }
        const Clock::time_point wanted
            = beadgrid.started() + std::chrono::milliseconds(state.range(1));
        std::this_thread::sleep_until(wanted);
        const double at
            = std::chrono::duration<double, std::milli>(Clock::now() - beadgrid.started()).count();
        const bool opened = screen.clickAndWait(*origin, historyButton, sidebar);
        const double shown
            = std::chrono::duration<double, std::milli>(Clock::now() - beadgrid.started()).count();
        if (!opened || !beadgrid.settle() || !drawn(screen.read(*origin, sidebar))) {
            state.SkipWithError("the click did not open the history");
            return;
        }
        state.counters["clicked_at_ms"] = at;
        state.counters["opened_at_ms"] = shown;
        state.counters["peak_MiB"] = beadgrid.peakMiB();
    }
}

// The history opened once the app has settled, then ten calculations "d + 1 =", each digit d
// other than the result before it, so that each key changes the display.
void BM_AppHistoryThenEquals(benchmark::State &state)
{
    for (auto _ : state) {
        prepareHome(int(state.range(0)), 0);
        Screen screen;
        Process beadgrid(app());
        const std::optional<Point> origin = screen.appWindow();
        if (!origin || !beadgrid.settle() || !screen.clickAndWait(*origin, historyButton, sidebar)
            || !beadgrid.settle()) {
            state.SkipWithError("the history did not open");
            return;
        }
        for (int k = 0; k < 10; ++k) {
            if (!screen.clickAndWait(*origin, digit(2 + 2 * (k % 4)), display)
                || !screen.clickAndWait(*origin, keyPlus, { 237, 302, 60, 40 })
                || !screen.clickAndWait(*origin, digit(1), display)
                || !screen.clickAndWait(*origin, keyEquals, display)) {
                state.SkipWithError("a key did not show");
                return;
            }
        }
        if (!beadgrid.settle()) {
            state.SkipWithError("the app did not settle");
            return;
        }
        state.counters["peak_MiB"] = beadgrid.peakMiB();
    }
}

// Every record on today's list: the sidebar opened, and its scroll indicator dragged to the
// end of the list.
void BM_AppSidebarScrolledToEnd(benchmark::State &state)
{
    for (auto _ : state) {
        prepareHome(int(state.range(0)), 0, true);
        Screen screen;
        Process beadgrid(app());
        const std::optional<Point> origin = screen.appWindow();
        if (!origin || !beadgrid.settle() || !screen.clickAndWait(*origin, historyButton, sidebar)
            || !beadgrid.settle()) {
            state.SkipWithError("the history did not open");
            return;
        }
        // One step of the wheel over the list shows the indicator: the rightmost columns of
        // the strip that change hold it, its handle at the top of its track.
        const std::vector<uint8_t> before = screen.read(*origin, sidebar);
        const Point over { origin->x - sidebarWidth / 2, origin->y + height / 2 };
        screen.move(over);
        screen.button(5, true);
        screen.button(5, false);
        if (!screen.changed(*origin, sidebar, before)) {
            state.SkipWithError("the list did not scroll");
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const std::vector<uint8_t> after = screen.read(*origin, sidebar);
        const size_t stride = size_t(sidebar.width) * 4;
        std::optional<Point> handle;
        for (int x = sidebar.width - 1; x >= 0 && !handle; --x) {
            for (int y = 0; y < sidebar.height; ++y) {
                const size_t at = size_t(y) * stride + size_t(x) * 4;
                if (std::memcmp(&before[at], &after[at], 4) != 0) {
                    handle = Point { origin->x + sidebar.x + x - 2, origin->y + y + 4 };
                    break;
                }
            }
        }
        if (!handle) {
            state.SkipWithError("no scroll indicator");
            return;
        }
        screen.move(*handle);
        screen.button(1, true);
        screen.move({ handle->x, origin->y + height + 200 });
        screen.button(1, false);
        if (!beadgrid.settle()) {
            state.SkipWithError("the app did not settle");
            return;
        }
        state.counters["peak_MiB"] = beadgrid.peakMiB();
    }
}

// The widget host over the widget's history: alone after its start (range(1) 0), or after
// five command-line calculations "1 + 1 =", each of which it redraws (range(1) 1).
void BM_WidgetHost(benchmark::State &state)
{
    for (auto _ : state) {
        prepareHome(0, int(state.range(0)));
        Screen screen;
        Process host(widgetProgram());
        if (!screen.anyWindow() || !host.settle()) {
            state.SkipWithError("the host did not start and settle");
            return;
        }
        double commandLine = 0;
        for (int i = 0; i < (state.range(1) ? 5 : 0); ++i) {
            commandLine = std::max(commandLine, runCommandLine(onePlusOne));
            if (commandLine < 0 || !host.settle()) {
                state.SkipWithError("a command-line key failed");
                return;
            }
        }
        state.counters["peak_MiB"] = host.peakMiB();
        if (state.range(1))
            state.counters["cli_peak_MiB"] = commandLine;
    }
}

// The app and the widget host started together over histories of the same length; the app's
// history opened 300 ms after the launch, then a command-line key while it is open.
void BM_AppAndHostTogether(benchmark::State &state)
{
    for (auto _ : state) {
        const int records = int(state.range(0));
        prepareHome(records, records);
        Screen screen;
        Process beadgrid(app());
        Process host(widgetProgram());
        const std::optional<Point> origin = screen.appWindow();
        if (!origin) {
            state.SkipWithError("no window appeared");
            return;
        }
        std::this_thread::sleep_until(beadgrid.started() + std::chrono::milliseconds(300));
        if (!screen.clickAndWait(*origin, historyButton, sidebar) || !beadgrid.settle()
            || !host.settle()) {
            state.SkipWithError("the history did not open");
            return;
        }
        const double commandLine = runCommandLine(onePlusOne);
        if (commandLine < 0 || !host.settle() || !beadgrid.settle()) {
            state.SkipWithError("the command-line key failed");
            return;
        }
        state.counters["peak_MiB"] = beadgrid.peakMiB();
        state.counters["host_peak_MiB"] = host.peakMiB();
        state.counters["cli_peak_MiB"] = commandLine;
    }
}

void sizes(benchmark::internal::Benchmark *benchmark)
{
    for (const int records : { 0, 1000, 10000, 100000 })
        benchmark->Arg(records);
}

void sizesAndDelays(benchmark::internal::Benchmark *benchmark)
{
    for (const int records : { 0, 1000, 10000, 100000 }) {
        for (const int delay : { 0, 100, 300, 600, 1000 })
            benchmark->Args({ records, delay });
    }
}

void sizesAndOrders(benchmark::internal::Benchmark *benchmark)
{
    for (const int records : { 0, 1000, 10000, 100000 }) {
        benchmark->Args({ records, 0 });
        benchmark->Args({ records, 1 });
    }
}

} // namespace

BENCHMARK(BM_AppAtRest)->Apply(sizesAndOrders)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AppHistoryOpenedEarly)
    ->Apply(sizesAndDelays)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AppHistoryThenEquals)->Apply(sizes)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AppSidebarScrolledToEnd)->Apply(sizes)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WidgetHost)->Apply(sizesAndOrders)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AppAndHostTogether)->Apply(sizes)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Only what the runs started.
    if (started) {
        kill(started->xvfb, SIGTERM);
        waitpid(started->xvfb, nullptr, 0);
        std::error_code ignored;
        std::filesystem::remove_all(started->root, ignored);
    }
    return 0;
}
