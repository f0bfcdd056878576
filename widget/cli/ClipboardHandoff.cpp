// SPDX-License-Identifier: GPL-3.0-or-later
#include "ClipboardHandoff.h"

#include <QCoreApplication>
#include <QFile>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

extern char **environ;

namespace {

// How long the owner may take to connect to the display and take the clipboard.
constexpr int confirmTimeoutMs = 10000;

bool writeAll(int fd, const QByteArray &bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

// Reads one line from fd within the timeout; empty on end of file, error or timeout.
QByteArray readLine(int fd, int timeoutMs)
{
    QByteArray line;
    pollfd poller { fd, POLLIN, 0 };
    while (!line.endsWith('\n')) {
        const int ready = ::poll(&poller, 1, timeoutMs);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return QByteArray();
        char c;
        const ssize_t n = ::read(fd, &c, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return QByteArray();
        line.append(c);
    }
    return line.chopped(1);
}

void closeBoth(int fds[2])
{
    ::close(fds[0]);
    ::close(fds[1]);
}

} // namespace

bool ClipboardHandoff::setString(const QString &text)
{
    m_error.clear();
    if (qEnvironmentVariable("DISPLAY").isEmpty()) {
        m_error = QStringLiteral("no X display to hold the clipboard (DISPLAY is not set)");
        return false;
    }

    // Everything the child needs is prepared before fork(): after it only exec-safe calls.
    const QByteArray program = QFile::encodeName(QCoreApplication::applicationFilePath());
    const char *const childArgv[] = { program.constData(), ownerArgument, nullptr };
    std::vector<QByteArray> environment;
    for (char **entry = environ; *entry; ++entry) {
        if (qstrncmp(*entry, "QT_QPA_PLATFORM=", 16) != 0)
            environment.emplace_back(*entry);
    }
    // The owner must talk to the X server itself, whatever platform this process was given;
    // the fallback lets it report an unreachable display instead of aborting.
    environment.emplace_back("QT_QPA_PLATFORM=xcb;offscreen");
    std::vector<const char *> childEnv;
    for (const QByteArray &entry : environment)
        childEnv.push_back(entry.constData());
    childEnv.push_back(nullptr);

    int input[2];
    int status[2];
    if (::pipe2(input, O_CLOEXEC) != 0) {
        m_error = QStringLiteral("cannot create a pipe");
        return false;
    }
    if (::pipe2(status, O_CLOEXEC) != 0) {
        closeBoth(input);
        m_error = QStringLiteral("cannot create a pipe");
        return false;
    }

    const pid_t child = ::fork();
    if (child == 0) {
        // Fork twice so that the owner is adopted by init and never becomes our zombie,
        // and leave the session so that closing the terminal does not end it.
        const pid_t owner = ::fork();
        if (owner != 0)
            ::_exit(owner < 0 ? 1 : 0);
        ::setsid();
        if (::chdir("/") != 0)
            ::_exit(127);
        ::dup2(input[0], STDIN_FILENO);
        ::dup2(status[1], STDOUT_FILENO);
        ::execve(childArgv[0], const_cast<char *const *>(childArgv),
            const_cast<char *const *>(childEnv.data()));
        ::_exit(127);
    }
    ::close(input[0]);
    ::close(status[1]);
    if (child < 0) {
        ::close(input[1]);
        ::close(status[0]);
        m_error = QStringLiteral("cannot start the clipboard owner");
        return false;
    }
    int childStatus = 0;
    while (::waitpid(child, &childStatus, 0) < 0 && errno == EINTR) { }

    // An owner that died early must not kill us with SIGPIPE.
    struct sigaction ignore = {};
    struct sigaction previous = {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignore, &previous);
    const bool sent = writeAll(input[1], text.toUtf8());
    ::close(input[1]);
    ::sigaction(SIGPIPE, &previous, nullptr);

    const QByteArray reply = readLine(status[0], confirmTimeoutMs);
    ::close(status[0]);
    if (sent && reply == "ok") {
        m_text = text;
        return true;
    }
    if (reply.startsWith("error "))
        m_error = QString::fromUtf8(reply.mid(6));
    else
        m_error = QStringLiteral("the clipboard owner could not connect to the display %1")
                      .arg(qEnvironmentVariable("DISPLAY"));
    return false;
}
