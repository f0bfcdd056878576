// SPDX-License-Identifier: GPL-3.0-or-later
#include "DisplayOpening.h"

#include <QList>
#include <QString>
#include <QtGlobal>

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace platform {

namespace {

// Picks Qt's platform plugin through the environment and takes over Qt's message handler while the
// display is being opened. The constructor has to run before the QGuiApplication is created, since
// the plugin is chosen there. Until the destructor restores the old handler, platform messages
// collect in a list and a fatal message ends the process. The handler is a plain function without
// an object, so its state lives in file-level variables, which allow one DisplayOpening at a time.
struct Held
{
    QtMsgType type;
    QByteArray category;
    QString text;
};

QtMessageHandler previous = nullptr;
QByteArray programName;
QList<Held> held;

void choosePlatform()
{
    if (qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        return;
    // X11 is tested first: with DISPLAY=:0 and WAYLAND_DISPLAY=wayland-0 both set, the result is
    // xcb. With neither set, the choice stays with Qt.
    if (qEnvironmentVariableIsSet("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    else if (qEnvironmentVariableIsSet("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "wayland");
}

QString displayName()
{
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (platform.startsWith("wayland")) {
        const QByteArray display = qgetenv("WAYLAND_DISPLAY");
        // wayland-0 is the name Wayland clients fall back to when the variable is unset.
        return QString::fromLocal8Bit(display.isEmpty() ? QByteArray("wayland-0") : display);
    }
    // Other plugins have no display variable, so the plugin's own name stands in for the display
    // in the message.
    if (!platform.isEmpty() && !platform.startsWith("xcb"))
        return QString::fromLocal8Bit(platform);
    const QByteArray display = qgetenv("DISPLAY");
    return display.isEmpty() ? QString() : QString::fromLocal8Bit(display);
}

void onMessage(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    const QByteArray category = context.category ? QByteArray(context.category) : QByteArray();
    if (type != QtFatalMsg) {
        if (category.startsWith("qt.qpa."))
            held.append({ type, category, text });
        else
            previous(type, context, text);
        return;
    }
    const QString display = displayName();
    const QString reason = display.isEmpty()
        ? QStringLiteral("no display to open (neither DISPLAY nor WAYLAND_DISPLAY is set)")
        : QStringLiteral("cannot open the display \"%1\"").arg(display);
    std::fprintf(stderr, "%s: %s; it needs a graphical desktop session.\n", programName.constData(),
        reason.toLocal8Bit().constData());
    std::fflush(stderr);
    // Qt aborts once a handler returns from a fatal message, so the process must end here. _Exit
    // runs no destructors or exit handlers and need not flush stdio, hence the flush before it.
    std::_Exit(1);
}

} // namespace

DisplayOpening::DisplayOpening(QByteArray program)
{
    programName = std::move(program);
    choosePlatform();
    previous = qInstallMessageHandler(onMessage);
}

DisplayOpening::~DisplayOpening()
{
    qInstallMessageHandler(previous);
    // The old handler is back before the replay, so nothing logged from here on is held again.
    // Only type, category and text were kept; the source position is passed on as empty.
    for (const Held &message : std::exchange(held, {})) {
        const QMessageLogContext context(nullptr, 0, nullptr, message.category.constData());
        previous(message.type, context, message.text);
    }
}

} // namespace platform
