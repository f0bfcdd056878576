// SPDX-License-Identifier: GPL-3.0-or-later
// The start of beadgrid against minimal Qt Widgets programs, on an Xvfb of its own with no window
// manager, so that a map is reported the moment the program asks for it. For each launch: the
// time from exec to the window's map, to its first frame (the first time it shows anything), to
// its first complete frame (the first one that shows what the window shows once it has settled:
// beadgrid's clock and gear included), and with a click sent the moment the window is mapped, to
// the first frame that answers it; resident memory once it has settled (and its peak). Every
// frame is read the moment the server reports it drawn (DAMAGE). The "SideBySide" rows start a
// minimal program and beadgrid in turn, so that both meet the same machine; run the benchmark
// under `taskset -c 0,1` to hold it to two cores. The "OnBus" runs give the programs a session
// bus, as a desktop session does; the others have none, so that each program starts one through
// the display. The "OnDesktop" runs start it as a user's session does: openbox, a tint2 panel
// with its tray, xcompmgr, a session bus and a portal that answers the colour scheme. Each
// launch ends with SIGTERM, as a logout ends it.
#include "BenchDesktop.h"
#include "BenchXServer.h"
#include "StoredHistory.h"

#include <QCoreApplication>
#include <QString>

#include <benchmark/benchmark.h>

#include <xcb/damage.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <numeric>
#include <optional>
#include <poll.h>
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

/// The folder the programs of this run keep their files in, made with the first run.
std::optional<std::string> &madeRoot()
{
    static std::optional<std::string> root;
    return root;
}

const std::string &root()
{
    if (!madeRoot()) {
        char pattern[] = "/tmp/bench_launch-XXXXXX";
        madeRoot() = mkdtemp(pattern);
    }
    return *madeRoot();
}

/// Where the programs of a run are started: an X server, and a session bus when the run has one.
struct Setting
{
    std::string display;
    std::string bus;
};

/// The bare X server of this run, with no window manager.
const std::string &display()
{
    static const std::string name = [] {
        pid_t pid = -1;
        std::string started = bench::startXvfb(&pid);
        startedServers().push_back(pid);
        return started;
    }();
    return name;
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

pid_t spawn(const std::string &program, const std::string &runtime, const Setting &setting)
{
    const std::string &bus = setting.bus;
    const bool onBus = !bus.empty();
    const pid_t pid = fork();
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        setenv("DISPLAY", setting.display.c_str(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (runtime + "/config").c_str(), 1);
        setenv("XDG_DATA_HOME", (runtime + "/data").c_str(), 1);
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

/// The window's contents from x on as the server holds them (no compositor: what the screen
/// shows).
std::vector<uint32_t> grab(
    xcb_connection_t *connection, xcb_window_t window, int x, int width, int height)
{
    auto *reply = xcb_get_image_reply(connection,
        xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, window, int16_t(x), 0, uint16_t(width),
            uint16_t(height), ~0u),
        nullptr);
    std::vector<uint32_t> pixels;
    if (reply && xcb_get_image_data_length(reply) == width * height * 4) {
        pixels.resize(size_t(width) * size_t(height));
        std::memcpy(pixels.data(), xcb_get_image_data(reply), pixels.size() * 4);
    }
    free(reply);
    return pixels;
}

/// What the screen shows where no window is: the root's own colour, set by launch().
constexpr uint32_t rootColour = 0x00123456;

/// What a launch showed: each reading of the window, taken when the server reported it drawn,
/// with its time from exec; and what it showed once it had settled.
struct Launch
{
    double mapMs = 0;
    std::vector<std::pair<double, std::vector<uint32_t>>> frames;
    std::vector<uint32_t> settled;
    long rssKiB = 0;
    long peakKiB = 0;
};

/// A rectangle of the window, in its pixels.
struct Area
{
    int x, y, width, height;
};

bool sameIn(const std::vector<uint32_t> &a, const std::vector<uint32_t> &b, int windowWidth,
    const Area &area)
{
    for (int y = area.y; y < area.y + area.height; ++y) {
        const auto row = size_t(y) * size_t(windowWidth) + size_t(area.x);
        if (!std::equal(a.begin() + row, a.begin() + row + area.width, b.begin() + row))
            return false;
    }
    return true;
}

/// How a launch is measured: the size of the card it shows (its window may be wider, the card at
/// its right, as beadgrid keeps the sidebar's room on X11), and where to click it once mapped.
struct Target
{
    std::string program;
    int width = 320;
    int height = 418;
    std::optional<std::pair<int, int>> click;
    /// Where the click's answer shows; the whole window when empty.
    std::optional<Area> answer;
    /// How many records its history holds, when not the run's length.
    std::optional<int> records = std::nullopt;
    /// Whether the note the last writer left in the runtime folder is still there: it is gone
    /// after a reboot or a new login, when the runtime folder starts empty.
    bool noted = true;
};

// From the first complete frame on, a settled window shows nothing new for this long.
constexpr auto settleTime = std::chrono::milliseconds(700);

/// The program's window, at least as wide as the card and of its height.
std::optional<xcb_window_t> programWindow(
    xcb_connection_t *connection, xcb_window_t window, const Target &target)
{
    return bench::programWindow(connection, window,
        [&target](int w, int h) { return w >= target.width && h == target.height; });
}

std::optional<Launch> launchOnce(xcb_connection_t *connection, const Target &target,
    const std::string &runtime, const Setting &setting)
{
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    const uint8_t damageEvent = xcb_get_extension_data(connection, &xcb_damage_id)->first_event;
    // The pointer waits off the window: a hover is not part of its look.
    xcb_test_fake_input(connection, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root, 0, 0, 0);
    xcb_flush(connection);
    free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));

    // A click answers on a fresh calculator: the display the last launch left would fill up.
    if (target.click)
        std::filesystem::remove_all(runtime + "/data");
    if (!target.noted) {
        for (const auto &entry : std::filesystem::directory_iterator(runtime)) {
            if (entry.path().filename().string().rfind("beadgrid-checked-", 0) == 0)
                std::filesystem::remove(entry.path());
        }
    }
    Launch launch;
    const auto start = std::chrono::steady_clock::now();
    const auto sinceStart = [&start] {
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
            .count();
    };
    const pid_t pid = spawn(target.program, runtime, setting);
    xcb_window_t window = 0;
    int cardX = 0;
    std::optional<std::chrono::steady_clock::time_point> settleBy;
    const auto deadline = start + std::chrono::seconds(20);
    const int fd = xcb_get_file_descriptor(connection);
    while (std::chrono::steady_clock::now() < deadline
        && !(settleBy && std::chrono::steady_clock::now() >= *settleBy)) {
        xcb_generic_event_t *event = xcb_poll_for_event(connection);
        if (!event) {
            if (xcb_connection_has_error(connection))
                break;
            pollfd wait { fd, POLLIN, 0 };
            poll(&wait, 1, 5);
            continue;
        }
        const uint8_t type = event->response_type & 0x7f;
        if (type == XCB_CREATE_NOTIFY) {
            // Watched from its creation on, so that no frame is drawn unseen.
            auto *created = reinterpret_cast<xcb_create_notify_event_t *>(event);
            if (created->parent == root) {
                xcb_damage_create(connection, xcb_generate_id(connection), created->window,
                    XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
                xcb_flush(connection);
            }
        } else if (type == XCB_MAP_NOTIFY && !window) {
            auto *map = reinterpret_cast<xcb_map_notify_event_t *>(event);
            // A window manager maps its frame around the program's window.
            const std::optional<xcb_window_t> client
                = programWindow(connection, map->window, target);
            auto *geometry = client
                ? xcb_get_geometry_reply(connection, xcb_get_geometry(connection, *client), nullptr)
                : nullptr;
            auto *place = client ? xcb_translate_coordinates_reply(connection,
                              xcb_translate_coordinates(connection, *client, root, 0, 0), nullptr)
                                 : nullptr;
            // On X11 beadgrid's window keeps the sidebar's room to the left of its card.
            if (geometry && place) {
                window = *client;
                cardX = geometry->width - target.width;
                launch.mapMs = sinceStart();
                settleBy = std::chrono::steady_clock::now() + settleTime;
                if (target.click) {
                    // As soon as it can be seen, as an impatient user would.
                    const int x = place->dst_x + cardX + target.click->first;
                    const int y = place->dst_y + target.click->second;
                    xcb_test_fake_input(connection, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root,
                        int16_t(x), int16_t(y), 0);
                    xcb_test_fake_input(
                        connection, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
                    xcb_test_fake_input(
                        connection, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
                    xcb_flush(connection);
                }
                // Drawn before we looked, it shows from here on.
                launch.frames.emplace_back(
                    sinceStart(), grab(connection, window, cardX, target.width, target.height));
            }
            free(place);
            free(geometry);
        } else if (type == damageEvent + XCB_DAMAGE_NOTIFY) {
            auto *damage = reinterpret_cast<xcb_damage_notify_event_t *>(event);
            xcb_damage_subtract(connection, damage->damage, XCB_NONE, XCB_NONE);
            if (damage->drawable == window && window) {
                const double at = sinceStart();
                launch.frames.emplace_back(
                    at, grab(connection, window, cardX, target.width, target.height));
                // Still drawing: it has not settled yet.
                settleBy = std::chrono::steady_clock::now() + settleTime;
            }
        }
        free(event);
    }
    if (window)
        launch.settled = grab(connection, window, cardX, target.width, target.height);
    launch.rssKiB = statusKiB(pid, "VmRSS");
    launch.peakKiB = statusKiB(pid, "VmHWM");
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    // Events of this launch's windows must not reach the next.
    while (xcb_generic_event_t *event = xcb_poll_for_event(connection))
        free(event);
    if (!window || launch.settled.empty() || !settleBy)
        return std::nullopt;
    return launch;
}

/// The first reading that shows anything of the program's: its first frame.
std::optional<double> firstFrameMs(const Launch &launch, const Target &target)
{
    const size_t centre
        = size_t(target.height / 2) * size_t(target.width) + size_t(target.width / 2);
    for (const auto &[ms, pixels] : launch.frames) {
        // A translucent window's pixels come with an alpha byte the screen does not keep.
        if (!pixels.empty() && (pixels[centre] & 0x00ffffff) != rootColour)
            return ms;
    }
    return std::nullopt;
}

/// The first reading that shows, where the answer shows (everywhere by default), what the
/// settled window does.
std::optional<double> completeMs(const Launch &launch, const Target &target)
{
    const Area all { 0, 0, target.width, target.height };
    const Area area = target.answer.value_or(all);
    for (const auto &[ms, pixels] : launch.frames) {
        if (!pixels.empty() && sameIn(pixels, launch.settled, target.width, area))
            return ms;
    }
    return std::nullopt;
}

/// Readings before the complete one that show something, but not the settled window.
int incompleteFrames(const Launch &launch, const Target &target)
{
    int count = 0;
    const size_t centre
        = size_t(target.height / 2) * size_t(target.width) + size_t(target.width / 2);
    for (const auto &[ms, pixels] : launch.frames) {
        if (pixels == launch.settled)
            break;
        count += !pixels.empty() && (pixels[centre] & 0x00ffffff) != rootColour;
    }
    return count;
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
}

xcb_connection_t *connectDisplay(benchmark::State &state, const Setting &setting)
{
    xcb_connection_t *connection = xcb_connect(setting.display.c_str(), nullptr);
    if (xcb_connection_has_error(connection)) {
        state.SkipWithError("cannot reach Xvfb");
        xcb_disconnect(connection);
        return nullptr;
    }
    free(xcb_damage_query_version_reply(connection,
        xcb_damage_query_version(connection, XCB_DAMAGE_MAJOR_VERSION, XCB_DAMAGE_MINOR_VERSION),
        nullptr));
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(connection, root, XCB_CW_EVENT_MASK, &mask);
    xcb_change_window_attributes(connection, root, XCB_CW_BACK_PIXEL, &rootColour);
    xcb_clear_area(connection, 0, root, 0, 0, 0, 0);
    xcb_flush(connection);
    return connection;
}

std::string runtimeFolder(const std::string &name)
{
    const std::string runtime = root() + "/run-" + name;
    mkdir(runtime.c_str(), 0700);
    return runtime;
}

/// The program under test; BEADGRID_BENCH_PROGRAM points at another build to compare.
std::string beadgrid()
{
    const char *other = std::getenv("BEADGRID_BENCH_PROGRAM");
    return other && *other ? other : BEADGRID_PROGRAM;
}

/// The calculator column's "7" key, and the display above the keys, in the window's points.
constexpr std::pair<int, int> sevenKey { 52, 218 };
constexpr Area displayArea { 10, 40, 300, 105 };

Target beadgridWindow()
{
    return { beadgrid() };
}

Target beadgridClicked()
{
    return { beadgrid(), 320, 418, sevenKey, displayArea };
}

/// Launches each target in turn, once per iteration, and reports for each the median times to
/// its first frame and its first complete (or answering) frame, and the ratios of the last
/// target's to the first's. The iteration's time is the last target's complete frame.
enum class Desk { Bare, OnBus, Desktop };

void sideBySide(benchmark::State &state, const std::vector<std::pair<std::string, Target>> &targets,
    Desk desk = Desk::Bare, int historyLength = 0, double spacing = 1)
{
    Setting setting { display(), {} };
    if (desk == Desk::OnBus)
        setting.bus = sessionBus().address;
    if (desk == Desk::Desktop) {
        const bench::Desktop &desktop = bench::desktop(root());
        if (!desktop.why.empty()) {
            state.SkipWithError(desktop.why.c_str());
            return;
        }
        setting = { desktop.display, desktop.bus };
    }
    xcb_connection_t *connection = connectDisplay(state, setting);
    if (!connection)
        return;
    const std::string deskName[] = { "", "-bus", "-desktop" };
    std::vector<std::string> runtimes;
    for (const auto &[name, target] : targets) {
        runtimes.push_back(
            runtimeFolder(name + "-" + std::to_string(historyLength) + deskName[int(desk)]));
        if (target.records.value_or(historyLength) > 0)
            storeHistory(QString::fromStdString(runtimes.back() + "/data"),
                QString::fromStdString(runtimes.back()), historyLength, spacing);
    }
    std::vector<std::vector<double>> maps(targets.size()), firsts(targets.size()),
        completes(targets.size());
    std::vector<double> rss(targets.size()), peak(targets.size()), incomplete(targets.size());
    for (auto _ : state) {
        for (size_t i = 0; i < targets.size(); ++i) {
            const Target &target = targets[i].second;
            const std::optional<Launch> launch
                = launchOnce(connection, target, runtimes[i], setting);
            if (!launch) {
                state.SkipWithError("no window appeared, or it never settled");
                xcb_disconnect(connection);
                return;
            }
            const std::optional<double> first = firstFrameMs(*launch, target);
            const std::optional<double> complete = completeMs(*launch, target);
            if (!first || !complete) {
                state.SkipWithError("the window was never drawn");
                xcb_disconnect(connection);
                return;
            }
            maps[i].push_back(launch->mapMs);
            firsts[i].push_back(*first);
            completes[i].push_back(*complete);
            rss[i] += double(launch->rssKiB);
            peak[i] += double(launch->peakKiB);
            incomplete[i] += incompleteFrames(*launch, target);
            if (i + 1 == targets.size())
                state.SetIterationTime(*complete / 1000.0);
        }
    }
    const bool clicked = targets.back().second.click.has_value();
    const std::string complete = clicked ? "_answered_ms" : "_complete_ms";
    for (size_t i = 0; i < targets.size(); ++i) {
        const std::string &name = targets[i].first;
        const double n = double(state.iterations());
        state.counters[name + "_map_ms"] = median(maps[i]);
        state.counters[name + "_first_ms"] = median(firsts[i]);
        state.counters[name + complete] = median(completes[i]);
        state.counters[name + "_rss_MiB"] = rss[i] / 1024.0 / n;
        state.counters[name + "_peak_MiB"] = peak[i] / 1024.0 / n;
        if (!clicked)
            state.counters[name + "_incomplete_frames"] = incomplete[i] / n;
    }
    if (targets.size() > 1)
        state.counters["ratio" + complete.substr(0, complete.size() - 3)]
            = median(completes.back()) / median(completes.front());
    xcb_disconnect(connection);
}

// The first complete frame against a minimal Qt Widgets window of the same size.
void BM_SideBySideFirstFrame(benchmark::State &state)
{
    sideBySide(
        state, { { "minimal", { MINIMAL_WINDOW_PROGRAM } }, { "beadgrid", beadgridWindow() } });
}

// The first click answered against a minimal Qt push button program's.
void BM_SideBySideFirstClick(benchmark::State &state)
{
    sideBySide(state,
        { { "minimal", { MINIMAL_BUTTON_PROGRAM, 320, 418, std::pair { 160, 209 }, std::nullopt } },
            { "beadgrid", beadgridClicked() } });
}

void BM_SideBySideFirstFrameOnBus(benchmark::State &state)
{
    sideBySide(state,
        { { "minimal", { MINIMAL_WINDOW_PROGRAM } }, { "beadgrid", beadgridWindow() } },
        Desk::OnBus);
}

// Most of a day's history is the sidebar's, which nothing shows at launch.
void BM_BeadgridLongHistory(benchmark::State &state)
{
    sideBySide(state, { { "beadgrid", beadgridWindow() } }, Desk::Bare, 2000);
}

// Years of use: a record every five minutes back from now.
void BM_BeadgridHistory(benchmark::State &state)
{
    sideBySide(state, { { "beadgrid", beadgridWindow() } }, Desk::Bare, int(state.range(0)), 300);
}

// The same years of use on a user's desktop, each length launched in turn with an empty
// history's launch, so that both meet the same machine: the ratio is the long history's start
// against the empty one's.
void BM_BeadgridHistoryOnDesktop(benchmark::State &state)
{
    Target empty = beadgridWindow();
    empty.records = 0;
    Target records = beadgridWindow();
    records.noted = state.range(1) != 0;
    sideBySide(state, { { "empty", empty }, { "records", records } }, Desk::Desktop,
        int(state.range(0)), 300);
}

} // namespace

BENCHMARK(BM_SideBySideFirstFrame)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SideBySideFirstClick)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SideBySideFirstFrameOnBus)
    ->UseManualTime()
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BeadgridLongHistory)->UseManualTime()->Iterations(8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BeadgridHistory)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->UseManualTime()
    ->Iterations(8)
    ->Unit(benchmark::kMillisecond);
// Arguments: the history's length; whether the writer's note is there (1) or the runtime folder
// is new since (0).
BENCHMARK(BM_BeadgridHistoryOnDesktop)
    ->ArgNames({ "records", "noted" })
    ->ArgsProduct({ { 0, 1000, 10000, 100000 }, { 1, 0 } })
    ->UseManualTime()
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    // For the desktop's programs, which the fixture starts and ends with QProcess.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    bench::stopDesktop();
    // Only what the runs started: no server is started here just to be ended.
    for (const pid_t pid : startedServers()) {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
    // The programs' settings and data, and their sockets, lived under this run's own folder.
    if (madeRoot()) {
        std::error_code ignored;
        std::filesystem::remove_all(*madeRoot(), ignored);
    }
    return 0;
}
