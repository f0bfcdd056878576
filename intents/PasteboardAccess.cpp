// SPDX-License-Identifier: GPL-3.0-or-later
#include "PasteboardAccess.h"

#include "Pasteboard.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

// Sets the clipboard text on the application's thread and reports whether it took.
IntentOutcome copyToPasteboard(const QString &text)
{
    bool copied = false;
    auto copy = [&] { copied = platform::Pasteboard::general().setString(text); };
    QCoreApplication *app = QCoreApplication::instance();
    // Blocking keeps the captured locals alive until copy has run; from the same thread it would
    // deadlock.
    if (app && QThread::currentThread() != app->thread())
        QMetaObject::invokeMethod(app, copy, Qt::BlockingQueuedConnection);
    else
        copy();
    return copied ? IntentOutcome::Done : IntentOutcome::NotCopied;
}
