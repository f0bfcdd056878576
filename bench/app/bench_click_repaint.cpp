// SPDX-License-Identifier: GPL-3.0-or-later
// From a click to the repaint it causes, read off the X server: a key of the app's keypad (the
// display changes), beside a minimal Qt push button whose text counts its clicks (bench_
// minimal_button); and "=" with the history sidebar open over a long history (the display and
// the sidebar's newest row both change). The real programs on a private Xvfb without a window
// manager, clicked through XTEST; the click's time is taken once the server has its release (a
// button acts on its release), the repaint's as the first reading of the screen that shows the
// answer: for the key and the button, neither what was there before the press nor their look
// while held. The app runs with its default settings (key sounds off), and with a runtime
// folder of its own no sound server is found. Run it pinned: taskset -c 0,1.
#include "StoredHistory.h"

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
#include <string>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

using namespace bench;

// The right end of the display, where a number's last digit shows: as large as the area read
// off the minimal button, so that both are polled as often and load the server alike.
constexpr Area display { 200, 85, 100, 40 };
// The sidebar's newest row, left of the calculator once the sidebar is open.
constexpr Area newestRow { -sidebarWidth + 20, 45, 190, 60 };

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
    char pattern[] = "/tmp/bench_click_repaint-XXXXXX";
    started->root = mkdtemp(pattern);
    started->display = bench::startXvfb(&started->xvfb);
    return *started;
}

/// The running program, its window on the screen, and the X connection that drives it.
class Session
{
public:
    Session(const std::string &program, int historyLength, const char *argument = nullptr)
    {
        m_x = xcb_connect(server().display.c_str(), nullptr);
        if (xcb_connection_has_error(m_x))
            return;
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_x)).data->root;
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(m_x, m_root, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(m_x);
        const std::string home = server().root + "/home";
        std::filesystem::remove_all(home);
        mkdir(home.c_str(), 0700);
        if (historyLength > 0)
            storeHistory(QString::fromStdString(home + "/data"), QString::fromStdString(home),
                historyLength, 300);
        m_pid = fork();
        if (m_pid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            setenv("DISPLAY", server().display.c_str(), 1);
            setenv("QT_QPA_PLATFORM", "xcb", 1);
            setenv("XDG_RUNTIME_DIR", home.c_str(), 1);
            setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
            setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
            setenv("XDG_CACHE_HOME", (home + "/cache").c_str(), 1);
            unsetenv("WAYLAND_DISPLAY");
            unsetenv("DBUS_SESSION_BUS_ADDRESS");
            freopen("/dev/null", "w", stdout);
            freopen("/dev/null", "w", stderr);
            execl(program.c_str(), program.c_str(), argument, static_cast<char *>(nullptr));
            _exit(127);
        }
        while (!m_window) {
            xcb_generic_event_t *event = xcb_wait_for_event(m_x);
            if (!event)
                return;
            if ((event->response_type & 0x7f) == XCB_MAP_NOTIFY) {
                const xcb_window_t window
                    = reinterpret_cast<xcb_map_notify_event_t *>(event)->window;
                auto *geometry
                    = xcb_get_geometry_reply(m_x, xcb_get_geometry(m_x, window), nullptr);
                // On X11 the window may keep the closed sidebar's room on its left from its
                // show on; the calculator is its right end.
                if (geometry && geometry->height == height
                    && (geometry->width == width || geometry->width == width + sidebarWidth)) {
                    m_window = window;
                    m_origin = { geometry->x + geometry->width - width, geometry->y };
                }
                free(geometry);
            }
            free(event);
        }
        // Drawn, and done with what follows the first frame (the history's decoding too).
        std::this_thread::sleep_for(std::chrono::milliseconds(historyLength > 0 ? 3000 : 1500));
    }

    ~Session()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
        if (m_x)
            xcb_disconnect(m_x);
    }

    bool ready() const { return m_window != 0; }

    /// The program's peak resident memory so far (VmHWM), in MiB.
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

    /// What the screen shows in area, an area of the calculator's part of the window.
    std::vector<uint8_t> read(Area area)
    {
        auto *reply = xcb_get_image_reply(m_x,
            xcb_get_image(m_x, XCB_IMAGE_FORMAT_Z_PIXMAP, m_root, int16_t(m_origin.x + area.x),
                int16_t(m_origin.y + area.y), uint16_t(area.width), uint16_t(area.height), ~0u),
            nullptr);
        std::vector<uint8_t> pixels;
        if (reply) {
            const uint8_t *data = xcb_get_image_data(reply);
            pixels.assign(data, data + xcb_get_image_data_length(reply));
        }
        free(reply);
        return pixels;
    }

    /// Clicks at a point of the calculator's part; returns when the server has the release.
    Clock::time_point click(Point at)
    {
        press(at);
        return release();
    }

    /// Moves to a point of the calculator's part and presses the button there.
    void press(Point at)
    {
        xcb_test_fake_input(m_x, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, m_root,
            int16_t(m_origin.x + at.x), int16_t(m_origin.y + at.y), 0);
        xcb_test_fake_input(m_x, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, m_root, 0, 0, 0);
        sync();
    }

    /// Releases the button; returns when the server has the release.
    Clock::time_point release()
    {
        xcb_test_fake_input(m_x, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, m_root, 0, 0, 0);
        sync();
        return Clock::now();
    }

    /// Waits until area shows something other than each of seen; the time it did.
    std::optional<Clock::time_point> changedFromAll(
        Area area, const std::vector<std::vector<uint8_t>> &seen)
    {
        const Clock::time_point deadline = Clock::now() + std::chrono::seconds(5);
        while (Clock::now() < deadline) {
            const std::vector<uint8_t> now = read(area);
            if (std::find(seen.begin(), seen.end(), now) == seen.end())
                return Clock::now();
        }
        return std::nullopt;
    }

    /// A tap as a person's: pressed at a point, held for holdMs so that the press is drawn,
    /// and released. Returns the time from the server having the release until area shows
    /// something other than it did before the press and while held (a button's pressed look
    /// may cover its label, and is no answer to the click).
    std::optional<double> tap(Point at, Area area, int holdMs)
    {
        const std::vector<uint8_t> before = read(area);
        press(at);
        std::this_thread::sleep_for(std::chrono::milliseconds(holdMs));
        const std::vector<uint8_t> held = read(area);
        const Clock::time_point released = release();
        const std::optional<Clock::time_point> shown = changedFromAll(area, { before, held });
        if (!shown)
            return std::nullopt;
        return std::chrono::duration<double, std::milli>(*shown - released).count();
    }

    /// Waits until every area shows something other than it did before; the time it did.
    std::optional<Clock::time_point> changed(
        const std::vector<Area> &areas, const std::vector<std::vector<uint8_t>> &before)
    {
        const Clock::time_point deadline = Clock::now() + std::chrono::seconds(5);
        std::vector<bool> done(areas.size(), false);
        while (Clock::now() < deadline) {
            bool all = true;
            for (size_t i = 0; i < areas.size(); ++i) {
                if (!done[i])
                    done[i] = read(areas[i]) != before[i];
                all = all && done[i];
            }
            if (all)
                return Clock::now();
        }
        return std::nullopt;
    }

    /// Clicks at, untimed, and waits for what it changes in area to settle.
    void clickAndSettle(Point at, Area area)
    {
        const std::vector<uint8_t> before = read(area);
        click(at);
        changed({ area }, { before });
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
    }

private:
    void sync() { free(xcb_get_input_focus_reply(m_x, xcb_get_input_focus(m_x), nullptr)); }

    xcb_connection_t *m_x = nullptr;
    xcb_window_t m_root = 0;
    xcb_window_t m_window = 0;
    Point m_origin {};
    pid_t m_pid = -1;
};

double ms(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(p * double(values.size() - 1) + 0.5))];
}

void report(benchmark::State &state, const std::vector<double> &times)
{
    state.counters["p50_ms"] = percentile(times, 0.5);
    state.counters["p99_ms"] = percentile(times, 0.99);
    state.counters["max_ms"] = percentile(times, 1.0);
    state.counters["first_ms"] = times.empty() ? 0 : times.front();
}

/// The program under test; BEADGRID_BENCH_PROGRAM points at another build to compare.
std::string beadgrid()
{
    const char *other = std::getenv("BEADGRID_BENCH_PROGRAM");
    return other && *other ? other : BEADGRID_PROGRAM;
}

// Both are tapped alike: the pointer comes, the button is pressed and held as a person holds it
// (holdMs, long enough for the press to be drawn), and the time runs from the release.
constexpr int holdMs = 50;

// The key 7 after AC: from the release until the display shows it.
void BM_BeadgridKeyToRepaint(benchmark::State &state)
{
    Session app(beadgrid(), 0);
    if (!app.ready()) {
        state.SkipWithError("no window appeared");
        return;
    }
    std::vector<double> times;
    for (auto _ : state) {
        app.clickAndSettle(keyAC, display);
        const std::optional<double> time = app.tap(digit(7), display, holdMs);
        if (!time) {
            state.SkipWithError("the display never changed");
            return;
        }
        times.push_back(*time);
        state.SetIterationTime(times.back() / 1000);
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
    }
    report(state, times);
}

// The minimal button tapped the same way: from the release until its new text shows.
void BM_MinimalButtonToRepaint(benchmark::State &state)
{
    Session button(MINIMAL_BUTTON_PROGRAM, 0);
    if (!button.ready()) {
        state.SkipWithError("no window appeared");
        return;
    }
    const Area text { 110, 189, 100, 40 };
    std::vector<double> times;
    for (auto _ : state) {
        const std::optional<double> time = button.tap({ 160, 209 }, text, holdMs);
        if (!time) {
            state.SkipWithError("the button never changed");
            return;
        }
        times.push_back(*time);
        state.SetIterationTime(times.back() / 1000);
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
    }
    report(state, times);
}

// "=" with the sidebar open: from the click until the result and the newest row both show.
// Each calculation is "k + 1 =" with k from 1 to 8, so that both differ from what was there.
void BM_BeadgridEqualsWithHistoryOpen(benchmark::State &state)
{
    Session app(beadgrid(), int(state.range(0)));
    if (!app.ready()) {
        state.SkipWithError("no window appeared");
        return;
    }
    // The window grows to the left: the calculator stays where it was on the screen.
    app.clickAndSettle(historyButton, { -sidebarWidth, 0, sidebarWidth, height });
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    std::vector<double> times;
    int k = 0;
    for (auto _ : state) {
        k = k % 8 + 1;
        app.clickAndSettle(digit(k), display);
        app.clickAndSettle(keyPlus, { keyPlus.x - 30, keyPlus.y - 20, 60, 40 });
        app.clickAndSettle(digit(1), display);
        const std::vector<Area> areas { display, newestRow };
        const std::vector<std::vector<uint8_t>> before { app.read(display), app.read(newestRow) };
        const Clock::time_point clicked = app.click(keyEquals);
        const std::optional<Clock::time_point> shown = app.changed(areas, before);
        if (!shown) {
            state.SkipWithError("the result or its row never showed");
            return;
        }
        times.push_back(ms(clicked, *shown));
        state.SetIterationTime(times.back() / 1000);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    report(state, times);
    // The history opened once all of it was read, and the calculations added to it.
    state.counters["peak_MiB"] = app.peakMiB();
}

} // namespace

BENCHMARK(BM_MinimalButtonToRepaint)
    ->UseManualTime()
    ->Iterations(100)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BeadgridKeyToRepaint)->UseManualTime()->Iterations(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BeadgridEqualsWithHistoryOpen)
    ->Arg(0)
    ->Arg(100000)
    ->UseManualTime()
    ->Iterations(60)
    ->Unit(benchmark::kMillisecond);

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
