// SPDX-License-Identifier: GPL-3.0-or-later
#include "BenchXServer.h"

#include <xcb/xcb.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <sys/prctl.h>
#include <thread>
#include <unistd.h>

namespace bench {

// Forks an Xvfb that reports its display number through a pipe, then probes that display until a
// connection succeeds. A failed pipe or a server that reports nothing aborts the benchmark. The
// window search below is separate: it goes down the window tree depth first and returns the first
// window whose size fits.
std::string startXvfb(pid_t *pid)
{
    int fds[2];
    if (pipe(fds) != 0)
        std::abort();
    *pid = fork();
    if (*pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        close(fds[0]);
        const std::string fd = std::to_string(fds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-noreset", "-screen",
            "0", "1440x900x24", static_cast<char *>(nullptr));
        _exit(127);
    }
    // The parent's write end must be closed, or read() would wait forever if Xvfb exited without
    // writing a number.
    close(fds[1]);
    char buffer[64] = {};
    const ssize_t n = read(fds[0], buffer, sizeof buffer - 1);
    close(fds[0]);
    if (n <= 0)
        std::abort();
    // Drops the trailing newline: "99\n" is read as n = 3 and becomes ":99".
    const std::string display = ":" + std::string(buffer, buffer + n - (buffer[n - 1] == '\n'));
    // The number comes before a loaded server always takes connections.
    for (int tries = 0; tries < 400; ++tries) {
        xcb_connection_t *probe = xcb_connect(display.c_str(), nullptr);
        const bool up = !xcb_connection_has_error(probe);
        xcb_disconnect(probe);
        if (up)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return display;
}

namespace {

std::optional<xcb_window_t> programWindowAt(xcb_connection_t *connection, xcb_window_t window,
    const std::function<bool(int, int)> &fits, int depth)
{
    auto *geometry
        = xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr);
    // There is no geometry when the window has gone in the meantime; it then counts as not
    // fitting.
    const bool sized = geometry && fits(geometry->width, geometry->height);
    free(geometry);
    if (sized)
        return window;
    // The starting window has depth 0, so its descendants are checked down to the third level.
    if (depth == 3)
        return std::nullopt;
    auto *tree = xcb_query_tree_reply(connection, xcb_query_tree(connection, window), nullptr);
    std::optional<xcb_window_t> found;
    if (tree) {
        const xcb_window_t *children = xcb_query_tree_children(tree);
        for (int i = 0; i < xcb_query_tree_children_length(tree) && !found; ++i)
            found = programWindowAt(connection, children[i], fits, depth + 1);
    }
    free(tree);
    return found;
}

} // namespace

std::optional<xcb_window_t> programWindow(xcb_connection_t *connection, xcb_window_t window,
    const std::function<bool(int width, int height)> &fits)
{
    return programWindowAt(connection, window, fits, 0);
}

} // namespace bench
