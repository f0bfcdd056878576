// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

class QObject;

namespace platform {

/// Makes TERM, INT and HUP end the program through QCoreApplication::quit(), so that what a
/// normal quit does (saving, handing the clipboard over) also happens on a logout or a kill.
/// The signal is only noted in its handler; the quit runs in context's thread.
void quitOnTerminationSignals(QObject *context);
/// The signal that asked the program to quit (SIGTERM, SIGINT or SIGHUP); 0 while none did.
/// A quit at the session's end must not wait for anything.
int terminationSignal();

} // namespace platform
