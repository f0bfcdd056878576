// Time from exec to the first window on screen (its MapNotify on the X server), time to its
// first drawn frame (the first time its pixels show something other than the screen beneath),
// and resident memory once it has settled (and its peak), for beadgrid and for a minimal Qt
// Widgets window. Starts its own Xvfb; no window manager, so a map is reported the moment the
// program asks for it. The "OnBus" runs give both programs a session bus, as a desktop session
// does; the others have none, so that each program starts one through the display. Each launch
// ends with SIGTERM, as a logout ends it, so the next finds the launch image it stored.
#include "StoredHistory.h"

#include <QString>

#include <benchmark/benchmark.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <optional>
#include <string>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

/// A server started for this run, which prints where to reach it on a descriptor it is given.
struct Server
{
    pid_t pid = -1;
    std::string address;
};

/// The servers started so far, for main() to end.
std::vector<pid_t> &startedServers()
{
    static std::vector<pid_t> pids;
    return pids;
}

/// Starts program with arguments, where "{fd}" in one of them stands for the descriptor it
/// prints its address on, and waits for that line. The server dies with this process.
Server startServer(const char *program, std::vector<std::string> arguments)
{
    int fds[2];
    if (pipe(fds) != 0)
        std::abort();
    Server s;
    s.pid = fork();
    if (s.pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        close(fds[0]);
        std::vector<char *> argv { const_cast<char *>(program) };
        for (std::string &argument : arguments) {
            if (const auto at = argument.find("{fd}"); at != std::string::npos)
                argument.replace(at, 4, std::to_string(fds[1]));
            argv.push_back(argument.data());
        }
        argv.push_back(nullptr);
        execvp(program, argv.data());
        _exit(127);
    }
    startedServers().push_back(s.pid);
    close(fds[1]);
    char buffer[512] = {};
    const ssize_t n = read(fds[0], buffer, sizeof buffer - 1);
    close(fds[0]);
    if (n <= 0)
        std::abort();
    s.address.assign(buffer, buffer + n - (buffer[n - 1] == '\n'));
    return s;
}

/// The X server of this run, and the folder its programs keep their files in.
struct Display
{
    std::string name;
    std::string root;
};

Display &display()
{
    static Display instance = [] {
        Display d;
        char pattern[] = "/tmp/bench_launch-XXXXXX";
        d.root = mkdtemp(pattern);
        d.name = ":"
            + startServer(
                "Xvfb", { "-displayfd", "{fd}", "-nolisten", "tcp", "-screen", "0", "1440x900x24" })
                  .address;
        return d;
    }();
    return instance;
}

/// A session bus of this run's own, started with the first run that asks for one.
Server &sessionBus()
{
    static Server instance
        = startServer("dbus-daemon", { "--session", "--nofork", "--print-address={fd}" });
    return instance;
}

/// A field of the process's status in KiB: "VmRSS" now, "VmHWM" at its peak.
long statusKiB(pid_t pid, const std::string &field)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    const std::string name = field + ":";
    while (std::getline(status, line)) {
        if (line.rfind(name, 0) == 0)
            return std::stol(line.substr(name.size()));
    }
    return -1;
}

pid_t spawn(const std::string &program, const std::string &runtime, bool onBus)
{
    const std::string bus = onBus ? sessionBus().address : std::string();
    const pid_t pid = fork();
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        setenv("DISPLAY", display().name.c_str(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (runtime + "/config").c_str(), 1);
        setenv("XDG_DATA_HOME", (runtime + "/data").c_str(), 1);
        setenv("XDG_CACHE_HOME", (runtime + "/cache").c_str(), 1);
        unsetenv("WAYLAND_DISPLAY");
        if (onBus)
            setenv("DBUS_SESSION_BUS_ADDRESS", bus.c_str(), 1);
        else
            unsetenv("DBUS_SESSION_BUS_ADDRESS");
        freopen("/dev/null", "w", stderr);
        execl(program.c_str(), program.c_str(), static_cast<char *>(nullptr));
        _exit(127);
    }
    return pid;
}

/// One pixel of the window's own contents (no compositor: they are what the server holds).
std::optional<uint32_t> pixel(xcb_connection_t *connection, xcb_window_t window, int x, int y)
{
    auto *reply = xcb_get_image_reply(connection,
        xcb_get_image(
            connection, XCB_IMAGE_FORMAT_Z_PIXMAP, window, int16_t(x), int16_t(y), 1, 1, ~0u),
        nullptr);
    if (!reply)
        return std::nullopt;
    std::optional<uint32_t> value;
    if (xcb_get_image_data_length(reply) >= 4)
        std::memcpy(&value.emplace(), xcb_get_image_data(reply), 4);
    free(reply);
    return value;
}

/// What the screen shows where no window is: the root's own colour, set by launch().
constexpr uint32_t rootColour = 0x00123456;

/// Waits until the window's centre shows something of the program's rather than the screen
/// beneath it: its first frame, whether the program drew it or had the server fill it on map.
bool waitForFirstFrame(xcb_connection_t *connection, xcb_window_t window, int width, int height)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        const auto now = pixel(connection, window, width / 2, height / 2);
        if (!now)
            return false;
        // A translucent window's pixels come with an alpha byte the screen does not keep.
        if ((*now & 0x00ffffff) != rootColour)
            return true;
        std::this_thread::sleep_for(std::chrono::microseconds(250));
    }
    return false;
}

/// Whether each launch finds the picture of itself that the one before stored when it quit.
enum class LaunchImage { Kept, Removed };

void launch(benchmark::State &state, const std::string &program, int width, int height,
    int historyLength = 0, double spacing = 1, bool onBus = false,
    LaunchImage image = LaunchImage::Kept)
{
    xcb_connection_t *connection = xcb_connect(display().name.c_str(), nullptr);
    if (xcb_connection_has_error(connection)) {
        state.SkipWithError("cannot reach Xvfb");
        return;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(connection, root, XCB_CW_EVENT_MASK, &mask);
    xcb_change_window_attributes(connection, root, XCB_CW_BACK_PIXEL, &rootColour);
    xcb_clear_area(connection, 0, root, 0, 0, 0, 0);
    xcb_flush(connection);

    const std::string runtime = display().root + "/run-" + std::to_string(historyLength)
        + (onBus ? "-bus" : "") + (image == LaunchImage::Removed ? "-cold" : "");
    mkdir(runtime.c_str(), 0700);
    if (historyLength > 0)
        storeHistory(QString::fromStdString(runtime + "/data"), QString::fromStdString(runtime),
            historyLength, spacing);
    double totalRss = 0;
    double totalPeak = 0;
    std::vector<double> frames;
    for (auto _ : state) {
        if (image == LaunchImage::Removed)
            std::filesystem::remove(runtime + "/cache/beadgrid/launch-image");
        const auto start = std::chrono::steady_clock::now();
        const pid_t pid = spawn(program, runtime, onBus);
        bool mapped = false;
        xcb_window_t window = 0;
        while (!mapped) {
            xcb_generic_event_t *event = xcb_wait_for_event(connection);
            if (!event)
                break;
            if ((event->response_type & 0x7f) == XCB_MAP_NOTIFY) {
                auto *map = reinterpret_cast<xcb_map_notify_event_t *>(event);
                auto reply = xcb_get_geometry_reply(
                    connection, xcb_get_geometry(connection, map->window), nullptr);
                mapped = reply && reply->width == width && reply->height == height;
                free(reply);
                window = map->window;
            }
            free(event);
        }
        const auto elapsed = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(std::chrono::duration<double>(elapsed).count());
        // A mapped window may still be empty: what the user waits for is its first frame.
        const bool drawn = mapped && waitForFirstFrame(connection, window, width, height);
        frames.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count());
        // Let it finish what follows the first frame, then weigh it.
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        totalRss += statusKiB(pid, "VmRSS");
        totalPeak += statusKiB(pid, "VmHWM");
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        if (!mapped) {
            state.SkipWithError("no window appeared");
            break;
        }
        if (!drawn) {
            state.SkipWithError("the window was never drawn");
            break;
        }
    }
    // One launch slowed by the machine moves the mean by milliseconds; the median holds.
    if (!frames.empty()) {
        state.counters["frame_ms"]
            = std::accumulate(frames.begin(), frames.end(), 0.0) / double(frames.size());
        std::nth_element(frames.begin(), frames.begin() + frames.size() / 2, frames.end());
        state.counters["frame_median_ms"] = frames[frames.size() / 2];
    }
    state.counters["rss_MiB"] = totalRss / 1024.0 / double(state.iterations());
    state.counters["peak_MiB"] = totalPeak / 1024.0 / double(state.iterations());
    xcb_disconnect(connection);
}

/// The program under test; BEADGRID_BENCH_PROGRAM points at another build to compare.
std::string beadgrid()
{
    const char *other = std::getenv("BEADGRID_BENCH_PROGRAM");
    return other && *other ? other : BEADGRID_PROGRAM;
}

void BM_BeadgridToWindow(benchmark::State &state)
{
    launch(state, beadgrid(), 320, 418);
}

// The first launch after a change the last run did not see (or after a crash): no picture of the
// window fits, and the window is built and drawn before anything shows.
void BM_BeadgridToWindowWithoutLaunchImage(benchmark::State &state)
{
    launch(state, beadgrid(), 320, 418, 0, 1, false, LaunchImage::Removed);
}

// Most of a day's history is the sidebar's, which nothing shows at launch.
void BM_BeadgridToWindowLongHistory(benchmark::State &state)
{
    launch(state, beadgrid(), 320, 418, 2000);
}

// Years of use: a record every five minutes back from now.
void BM_BeadgridToWindowHistory(benchmark::State &state)
{
    launch(state, beadgrid(), 320, 418, int(state.range(0)), 300);
}

void BM_MinimalWidgetsWindow(benchmark::State &state)
{
    launch(state, MINIMAL_WINDOW_PROGRAM, 320, 418);
}

void BM_BeadgridToWindowOnBus(benchmark::State &state)
{
    launch(state, beadgrid(), 320, 418, 0, 1, true);
}

void BM_MinimalWidgetsWindowOnBus(benchmark::State &state)
{
    launch(state, MINIMAL_WINDOW_PROGRAM, 320, 418, 0, 1, true);
}

} // namespace

BENCHMARK(BM_MinimalWidgetsWindow)->UseManualTime()->Iterations(8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BeadgridToWindow)->UseManualTime()->Iterations(8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BeadgridToWindowWithoutLaunchImage)
    ->UseManualTime()
    ->Iterations(8)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MinimalWidgetsWindowOnBus)
    ->UseManualTime()
    ->Iterations(8)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BeadgridToWindowOnBus)->UseManualTime()->Iterations(8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BeadgridToWindowLongHistory)
    ->UseManualTime()
    ->Iterations(8)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BeadgridToWindowHistory)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->UseManualTime()
    ->Iterations(8)
    ->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Only what the runs started: no server is started here just to be ended.
    for (const pid_t pid : startedServers()) {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
    // The programs' settings and data, and their sockets, lived under this run's own folder,
    // made with the display, the first server any run starts.
    if (!startedServers().empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(display().root, ignored);
    }
    return 0;
}
