// SPDX-License-Identifier: GPL-3.0-or-later
#include "SystemPasteboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace platform {

namespace {

QClipboard *systemClipboard()
{
    // QClipboard exists only with a GUI application; a console process has none.
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return nullptr;
    return QGuiApplication::clipboard();
}

} // namespace

bool SystemPasteboard::setString(const QString &text)
{
    QClipboard *clipboard = systemClipboard();
    if (!clipboard)
        return false;
    auto *mime = new QMimeData;
    mime->setText(text);
    clipboard->setMimeData(mime, QClipboard::Clipboard);
    // On X11 another client may refuse us the selection; only a confirmed owner counts.
    return !clipboard->supportsSelection() || clipboard->ownsClipboard()
        || clipboard->text(QClipboard::Clipboard) == text;
}

QString SystemPasteboard::string() const
{
    QClipboard *clipboard = systemClipboard();
    return clipboard ? clipboard->text(QClipboard::Clipboard) : QString();
}

void SystemPasteboard::install()
{
    static SystemPasteboard pasteboard;
    Pasteboard::setSystem(&pasteboard);
}

} // namespace platform
