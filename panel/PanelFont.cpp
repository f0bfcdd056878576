#include "PanelFont.h"

#include <QFontDatabase>
#include <QHash>
#include <QStringList>

namespace PanelFont {

namespace {

const QString cjkFamily = QStringLiteral("Noto Sans CJK SC");

QString roundedFamily()
{
    static const QString family = [] {
        const QStringList available = QFontDatabase::families();
        for (const char *candidate :
            { "SF Pro Rounded", "M PLUS Rounded 1c", "Varela Round", "Nunito", "Quicksand" }) {
            const QString name = QString::fromLatin1(candidate);
            if (available.contains(name))
                return name;
        }
        return QString();
    }();
    return family;
}

} // namespace

QStringList families(bool rounded)
{
    QStringList list;
    if (rounded && !roundedFamily().isEmpty())
        list << roundedFamily();
    const QString ui = QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
    if (!ui.isEmpty() && !list.contains(ui))
        list << ui;
    if (!list.contains(cjkFamily))
        list << cjkFamily;
    return list;
}

QFont system(qreal pixelSize, QFont::Weight weight, bool rounded)
{
    // Views ask for their fonts on every paint; building one is not free.
    static QHash<quint64, QFont> made;
    const quint64 key
        = (quint64(qMax(1, qRound(pixelSize))) << 32) | (quint64(weight) << 1) | quint64(rounded);
    if (auto it = made.constFind(key); it != made.constEnd())
        return *it;
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setFamilies(families(rounded));
    // Fractional sizes are drawn by scaling the painter; fonts use whole pixels.
    font.setPixelSize(qMax(1, qRound(pixelSize)));
    font.setWeight(weight);
    font.setStyleStrategy(QFont::PreferAntialias);
    made.insert(key, font);
    return font;
}

} // namespace PanelFont
