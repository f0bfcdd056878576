#pragma once

class QObject;

namespace platform {

/// Makes TERM, INT and HUP end the program through QCoreApplication::quit(), so that what a
/// normal quit does (saving, handing the clipboard over) also happens on a logout or a kill.
/// The signal is only noted in its handler; the quit runs in context's thread.
void quitOnTerminationSignals(QObject *context);

} // namespace platform
