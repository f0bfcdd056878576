// SPDX-License-Identifier: GPL-3.0-or-later
// Clicks made from the moment the window maps: five clicks on the key 7, 5 ms apart, the first
// as the window's MapNotify arrives, made by XTEST on a private Xvfb, bare (a map is reported the
// moment the program asks for it), under openbox, or on a user's desktop (openbox, a tint2
// tray, xcompmgr, a session bus and a portal), there also in the popover opened from the tray
// icon. The app starts with no stored calculator, afresh or with the files a launch before
// left; what it took is the number of 7s it saved when it quit. Beside it a minimal Qt program
// whose window is one push button, clicked the same way.
#include "AppWindows.h"
#include "BenchDesktop.h"
#include "BenchXServer.h"
#include "TestDesktop.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <benchmark/benchmark.h>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr int clicks = 5;
constexpr auto clickSpacing = std::chrono::milliseconds(5);
constexpr int width = 320;
constexpr int height = 418;
constexpr int popoverHeight = 408;
constexpr int sidebarWidth = 230;
// The key 7 of the keypad, in the window; the popover's header is 10 points lower.
constexpr int keyX = 52;
constexpr int keyY = 217;
constexpr int popoverKeyY = keyY - 10;

struct Run
{
    std::string display;
    std::string root;
    pid_t xvfb = -1;
    pid_t windowManager = -1;
    /// The session bus, on the desktop.
    std::string bus;
    TestDesktop *desktop = nullptr;
};

enum class Desk { Bare, Openbox, Desktop };

/// The X servers started so far: one bare, one with openbox, one with a whole desktop.
Run *runs[3] = {};

/// Starts the Xvfb of desk once, for every benchmark on it.
Run &server(Desk desk)
{
    Run *&run = runs[int(desk)];
    if (run)
        return *run;
    run = new Run;
    char pattern[] = "/tmp/bench_first_click-XXXXXX";
    run->root = mkdtemp(pattern);
    if (desk == Desk::Desktop) {
        bench::Desktop &desktop = bench::desktop(run->root);
        if (!desktop.why.empty())
            return *run;
        run->display = desktop.display;
        run->bus = desktop.bus;
        run->desktop = desktop.programs.get();
        return *run;
    }
    run->display = bench::startXvfb(&run->xvfb);
    if (desk == Desk::Openbox) {
        run->windowManager = fork();
        if (run->windowManager == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            setenv("DISPLAY", run->display.c_str(), 1);
            freopen("/dev/null", "w", stderr);
            execlp("openbox", "openbox", static_cast<char *>(nullptr));
            _exit(127);
        }
        // Until openbox manages the screen, windows map as on a bare server.
        xcb_connection_t *x = xcb_connect(run->display.c_str(), nullptr);
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(x)).data->root;
        const char name[] = "_NET_SUPPORTING_WM_CHECK";
        auto *atom = xcb_intern_atom_reply(
            x, xcb_intern_atom(x, 0, uint16_t(sizeof name - 1), name), nullptr);
        for (int tries = 0; atom && tries < 400; ++tries) {
            auto *property = xcb_get_property_reply(
                x, xcb_get_property(x, 0, root, atom->atom, XCB_ATOM_WINDOW, 0, 1), nullptr);
            const bool managed = property && xcb_get_property_value_length(property) > 0;
            free(property);
            if (managed)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        free(atom);
        xcb_disconnect(x);
    }
    return *run;
}

pid_t spawn(const Run &run, const std::string &program, const std::string &home, int outFd)
{
    const pid_t pid = fork();
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        setenv("DISPLAY", run.display.c_str(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        setenv("XDG_RUNTIME_DIR", home.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
        setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
        setenv("XDG_CACHE_HOME", (home + "/cache").c_str(), 1);
        unsetenv("WAYLAND_DISPLAY");
        if (run.bus.empty())
            unsetenv("DBUS_SESSION_BUS_ADDRESS");
        else
            setenv("DBUS_SESSION_BUS_ADDRESS", run.bus.c_str(), 1);
        if (outFd >= 0)
            dup2(outFd, STDOUT_FILENO);
        freopen("/dev/null", "w", stderr);
        execl(program.c_str(), program.c_str(), outFd >= 0 ? "--report-clicks" : nullptr,
            static_cast<char *>(nullptr));
        _exit(127);
    }
    return pid;
}

/// What is clicked: the window at start, or the popover.
struct Surface
{
    int height;
    int keyY;
};
constexpr Surface windowSurface { height, keyY };
constexpr Surface popoverSurface { popoverHeight, popoverKeyY };

/// The program's window, of the surface's size. On X11 the app's window may keep the closed
/// sidebar's room on its left from its show on.
std::optional<xcb_window_t> programWindow(
    xcb_connection_t *x, xcb_window_t window, const Surface &surface)
{
    return bench::programWindow(x, window, [&surface](int w, int h) {
        return h == surface.height && (w == width || w == width + sidebarWidth);
    });
}

/// Waits for the surface to map and clicks into it from then on, count times.
bool clickFromMap(xcb_connection_t *x, int count = clicks, const Surface &surface = windowSurface)
{
    for (;;) {
        xcb_generic_event_t *event = xcb_wait_for_event(x);
        if (!event)
            return false;
        const bool map = (event->response_type & 0x7f) == XCB_MAP_NOTIFY;
        const xcb_window_t window
            = map ? reinterpret_cast<xcb_map_notify_event_t *>(event)->window : 0;
        free(event);
        if (!map)
            continue;
        // A window manager maps its frame around the program's window.
        const std::optional<xcb_window_t> client = programWindow(x, window, surface);
        if (!client)
            continue;
        auto *geometry = xcb_get_geometry_reply(x, xcb_get_geometry(x, *client), nullptr);
        const xcb_window_t root = geometry ? geometry->root : 0;
        // The calculator is the window's right end.
        const int room = geometry ? geometry->width - width : 0;
        free(geometry);
        auto *place = xcb_translate_coordinates_reply(
            x, xcb_translate_coordinates(x, *client, root, 0, 0), nullptr);
        const int16_t left = int16_t((place ? place->dst_x : 0) + room);
        const int16_t top = place ? place->dst_y : 0;
        free(place);
        auto next = std::chrono::steady_clock::now();
        for (int i = 0; i < count; ++i) {
            std::this_thread::sleep_until(next);
            xcb_test_fake_input(x, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root,
                int16_t(left + keyX), int16_t(top + surface.keyY), 0);
            xcb_test_fake_input(x, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, root, 0, 0, 0);
            xcb_test_fake_input(x, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, root, 0, 0, 0);
            xcb_flush(x);
            next += clickSpacing;
        }
        return true;
    }
}

/// The program under test; BEADGRID_BENCH_PROGRAM points at another build to compare.
std::string beadgrid()
{
    const char *other = std::getenv("BEADGRID_BENCH_PROGRAM");
    return other && *other ? other : BEADGRID_PROGRAM;
}

/// Launches program (which reports what it took through taken()) again and again, clicking
/// from each map on.
/// Whether each launch starts afresh or finds the files a launch before left as it quit.
enum class Start { Fresh, Again };

/// Once the app's window has mapped, clicks the app's tray icon, which opens the popover.
bool openPopover(xcb_connection_t *x, const Run &run)
{
    if (!clickFromMap(x, 0) || !run.desktop)
        return false;
    std::optional<XWindow> icon;
    for (QDeadlineTimer deadline(20000); !icon && !deadline.hasExpired();) {
        icon = run.desktop->window(appwindows::trayIcon());
        if (!icon)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!icon)
        return false;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(x)).data->root;
    const QPoint at = icon->frame.center();
    xcb_test_fake_input(
        x, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root, int16_t(at.x()), int16_t(at.y()), 0);
    xcb_test_fake_input(x, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, root, 0, 0, 0);
    xcb_test_fake_input(x, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, root, 0, 0, 0);
    xcb_flush(x);
    return true;
}

template <typename Taken>
void clickLaunches(benchmark::State &state, Desk desk, Start start, const std::string &program,
    bool printsCount, Taken taken, bool inPopover = false)
{
    const Run &run = server(desk);
    if (run.display.empty()) {
        state.SkipWithError("the desktop did not come up (scripts/deps test)");
        return;
    }
    xcb_connection_t *x = xcb_connect(run.display.c_str(), nullptr);
    if (xcb_connection_has_error(x)) {
        state.SkipWithError("cannot reach Xvfb");
        return;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(x)).data->root;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(x, root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(x);
    const std::string home = run.root + "/home";
    // What one launch that quit leaves (its settings and caches), hard-linked into each
    // home: the next launch finds the files as they were, down to their inodes.
    const std::string primed = run.root + "/primed";
    std::filesystem::remove_all(primed);
    if (start == Start::Again) {
        mkdir(primed.c_str(), 0700);
        const pid_t pid = spawn(run, program, primed, -1);
        clickFromMap(x, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
    int took = 0;
    int launches = 0;
    int lossy = 0;
    for (auto _ : state) {
        std::filesystem::remove_all(home);
        if (start == Start::Again)
            std::filesystem::copy(primed, home,
                std::filesystem::copy_options::recursive
                    | std::filesystem::copy_options::create_hard_links);
        else
            mkdir(home.c_str(), 0700);
        int out[2] = { -1, -1 };
        if (printsCount && pipe(out) != 0)
            std::abort();
        const pid_t pid = spawn(run, program, home, out[1]);
        if (out[1] >= 0)
            close(out[1]);
        if (inPopover && !openPopover(x, run)) {
            state.SkipWithError("no window or tray icon appeared");
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            break;
        }
        if (!clickFromMap(x, clicks, inPopover ? popoverSurface : windowSurface)) {
            state.SkipWithError("no window appeared");
            break;
        }
        std::string printed;
        if (printsCount) {
            char buffer[64];
            for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;)
                printed.append(buffer, size_t(n));
            close(out[0]);
        } else {
            // It answers its clicks, then saves what they did as it quits.
            std::this_thread::sleep_for(std::chrono::milliseconds(1000));
            kill(pid, SIGTERM);
        }
        waitpid(pid, nullptr, 0);
        const int count = taken(home, printed);
        took += count;
        ++launches;
        lossy += count < clicks;
    }
    state.counters["clicks_taken"] = launches ? double(took) / launches : 0;
    state.counters["clicks_made"] = clicks;
    state.counters["launches_losing_one"] = lossy;
    xcb_disconnect(x);
}

/// The 7s of the display the app saved as it quit.
int savedSevens(const std::string &home)
{
    std::ifstream file(home + "/data/beadgrid/nativeCalculator.json");
    const std::string document(
        (std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // "display":"77777"
    const auto at = document.find("\"display\":\"");
    if (at == std::string::npos)
        return 0;
    int sevens = 0;
    for (auto i = at + 11; i < document.size() && document[i] == '7'; ++i)
        ++sevens;
    return sevens;
}

void BM_BeadgridClicksFromMap(benchmark::State &state)
{
    clickLaunches(state, Desk(state.range(0)), Start(state.range(1)), beadgrid(), false,
        [](const std::string &home, const std::string &) { return savedSevens(home); });
}

// On the desktop, the popover opened from the tray icon once the app has started.
void BM_BeadgridPopoverClicksFromMap(benchmark::State &state)
{
    clickLaunches(
        state, Desk::Desktop, Start(state.range(0)), beadgrid(), false,
        [](const std::string &home, const std::string &) { return savedSevens(home); }, true);
}

void BM_MinimalButtonClicksFromMap(benchmark::State &state)
{
    clickLaunches(state, Desk(state.range(0)), Start::Fresh, MINIMAL_BUTTON_PROGRAM, true,
        [](const std::string &, const std::string &printed) { return std::atoi(printed.c_str()); });
}

} // namespace

// Argument 0: a bare X server; 1: openbox manages the windows; 2: the whole desktop.
BENCHMARK(BM_MinimalButtonClicksFromMap)
    ->ArgName("desk")
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond);
// Arguments: a bare X server (0), openbox (1) or the whole desktop (2); a fresh start (0) or
// one after a launch (1).
BENCHMARK(BM_BeadgridClicksFromMap)
    ->ArgNames({ "desk", "again" })
    ->ArgsProduct({ { 0, 1, 2 }, { 0, 1 } })
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BeadgridPopoverClicksFromMap)
    ->ArgName("again")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    // For the desktop's programs, which the fixture starts and ends with QProcess.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    bench::stopDesktop();
    // Only what the runs started.
    for (Run *run : runs) {
        if (!run)
            continue;
        for (const pid_t pid : { run->windowManager, run->xvfb }) {
            if (pid > 0) {
                kill(pid, SIGTERM);
                waitpid(pid, nullptr, 0);
            }
        }
        std::error_code ignored;
        std::filesystem::remove_all(run->root, ignored);
    }
    return 0;
}
