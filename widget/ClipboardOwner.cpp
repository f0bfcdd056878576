// SPDX-License-Identifier: GPL-3.0-or-later
// The clipboard owner's side of ClipboardHandoff. It needs Qt GUI, so it lives with the
// widgets, loaded only by the processes that show something or hold the clipboard.
#include "cli/ClipboardHandoff.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

int ClipboardHandoff::runOwner(int argc, char **argv)
{
    // The parent reports a failure in one line of its own; Qt's diagnostics would only
    // repeat it on the user's terminal, or appear there long after the command returned.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    QFile input;
    if (!input.open(stdin, QIODevice::ReadOnly))
        return 1;
    const QString text = QString::fromUtf8(input.readAll());
    input.close();
    auto fail = [](const char *why) {
        std::printf("error %s\n", why);
        std::fflush(stdout);
        return 1;
    };
    if (qEnvironmentVariable("DISPLAY").isEmpty())
        return fail("no X display to hold the clipboard (DISPLAY is not set)");

    QGuiApplication app(argc, argv);
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return fail("the clipboard owner needs an X display");
    QClipboard *clipboard = QGuiApplication::clipboard();
    clipboard->setText(text, QClipboard::Clipboard);
    if (!clipboard->ownsClipboard())
        return fail("the X server did not give us the clipboard");

    std::fputs("ok\n", stdout);
    std::fflush(stdout);
    // From here on nobody listens: keep later diagnostics off the user's terminal.
    const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null >= 0) {
        ::dup2(null, STDIN_FILENO);
        ::dup2(null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
        ::close(null);
    }
    QObject::connect(clipboard, &QClipboard::changed, &app, [clipboard](QClipboard::Mode mode) {
        if (mode == QClipboard::Clipboard && !clipboard->ownsClipboard())
            QCoreApplication::quit();
    });
    return app.exec();
}
