// SPDX-License-Identifier: GPL-3.0-or-later
#include "BenchDesktop.h"

#include "FakeColourPortal.h"
#include "TestDesktop.h"

#include <QSize>

namespace bench {

namespace {

// Keeps one desktop per process, started in stages on the first call to desktop() and reused by
// later ones, whose home is then ignored. A failed start is kept too, with its reason in why, so
// it is not tried again until stopDesktop() has cleared it.
std::unique_ptr<Desktop> &started()
{
    static std::unique_ptr<Desktop> instance;
    return instance;
}

} // namespace

Desktop::Desktop() = default;
Desktop::~Desktop()
{
    // The portal was started on the bus that programs runs, so it goes first.
    portal.reset();
    programs.reset();
}

Desktop &desktop(const std::string &home)
{
    std::unique_ptr<Desktop> &d = started();
    if (d)
        return *d;
    d = std::make_unique<Desktop>();
    d->programs = std::make_unique<TestDesktop>();
    TestDesktop &programs = *d->programs;
    programs.isolate(QString::fromStdString(home));
    // The display comes first because the others need it; the first failure skips the rest.
    if (!programs.startDisplay(QSize(1440, 900)) || !programs.startWindowManager()
        || !programs.startTray() || !programs.startCompositor() || !programs.startSessionBus()) {
        d->why = "the desktop did not come up (scripts/deps test)";
        return *d;
    }
    const QString bus = programs.environment().value(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    d->portal = std::make_unique<ColourPortalService>();
    if (!d->portal->start(bus)) {
        d->why = "the portal could not take its name";
        return *d;
    }
    d->display = programs.displayName().toStdString();
    d->bus = bus.toStdString();
    return *d;
}

void stopDesktop()
{
    started().reset();
}

} // namespace bench
