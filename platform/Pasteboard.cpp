#include "Pasteboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace platform {

namespace {

/// The clipboard of a process that runs a QGuiApplication. It serves the text only while
/// the process lives; short-lived programs hand it to a longer-lived owner instead.
class SystemPasteboard final : public Pasteboard
{
public:
    bool setString(const QString &text) override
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

    QString string() const override
    {
        QClipboard *clipboard = systemClipboard();
        return clipboard ? clipboard->text(QClipboard::Clipboard) : QString();
    }

private:
    static QClipboard *systemClipboard()
    {
        // QClipboard exists only with a GUI application; a console process has none.
        if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
            return nullptr;
        return QGuiApplication::clipboard();
    }
};

Pasteboard *installed = nullptr;

} // namespace

Pasteboard &Pasteboard::general()
{
    static SystemPasteboard real;
    return installed ? *installed : real;
}

void Pasteboard::setGeneral(Pasteboard *pasteboard)
{
    installed = pasteboard;
}

} // namespace platform
