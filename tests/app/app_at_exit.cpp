// SPDX-License-Identifier: GPL-3.0-or-later
// The app as its program runs it, driven from inside like a user would: once its window shows
// keys, it clicks the keys of BEADGRID_TEST_KEYS (separated by spaces), then quits the way
// BEADGRID_TEST_QUIT names: "rail" (the settings rail's quit button), or "SIGTERM", "SIGHUP"
// or "SIGINT" sent to itself. Whatever still sounds then ends with the app.
#include "BeadgridApp.h"
#include "CalculatorKey.h"
#include "SettingsButton.h"
#include "SettingsRail.h"

#include <QAbstractButton>
#include <QApplication>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {

template <typename Widget, typename Match> Widget *findShown(Match match)
{
    for (QWidget *widget : QApplication::allWidgets()) {
        auto *found = qobject_cast<Widget *>(widget);
        if (found && found->isVisible() && match(found))
            return found;
    }
    return nullptr;
}

void quit(const QString &how)
{
    if (how == QLatin1String("rail")) {
        // The rail opens animated; its button is pressed once it shows.
        if (auto *settings = findShown<SettingsButton>([](auto *) { return true; }))
            settings->click();
        auto *poll = new QTimer(qApp);
        QObject::connect(poll, &QTimer::timeout, [] {
            if (auto *rail = findShown<SettingsRail>([](auto *) { return true; }))
                rail->quitButton()->click();
        });
        poll->start(20);
        return;
    }
    const int signal = how == QLatin1String("SIGTERM") ? SIGTERM
        : how == QLatin1String("SIGHUP")               ? SIGHUP
        : how == QLatin1String("SIGINT")               ? SIGINT
                                                       : 0;
    if (signal == 0) {
        std::fprintf(stderr, "app_at_exit: unknown quit %s\n", qPrintable(how));
        std::_Exit(3);
    }
    ::kill(::getpid(), signal);
}

void drive()
{
    // The app's own launch makes the application object; the keys show once its window does.
    auto *poll = new QTimer(qApp);
    QObject::connect(poll, &QTimer::timeout, poll, [poll] {
        const QStringList keys = qEnvironmentVariable("BEADGRID_TEST_KEYS", QStringLiteral("7"))
                                     .split(QLatin1Char(' '), Qt::SkipEmptyParts);
        QList<CalculatorKey *> found;
        for (const QString &key : keys) {
            if (auto *button
                = findShown<CalculatorKey>([&](CalculatorKey *k) { return k->key() == key; }))
                found << button;
        }
        if (found.size() != keys.size())
            return;
        poll->stop();
        poll->deleteLater();
        for (CalculatorKey *key : found)
            key->click();
        quit(qEnvironmentVariable("BEADGRID_TEST_QUIT"));
    });
    poll->start(20);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(drive)

int main(int argc, char **argv)
{
    BeadgridApp::run(argc, argv, "app_at_exit");
}
