// SPDX-License-Identifier: GPL-3.0-or-later
#include "PanelFont.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QHash>
#include <QStringList>

namespace PanelFont {

namespace {

const QString cjkFamily = QStringLiteral("Noto Sans CJK SC");

// Digits, operators and Latin text: the views ask for light, regular, medium and bold, and
// for digits of equal width, which Roboto has in every weight (the usual UI fonts have one or
// two weights, or proportional digits). The UI font stands in where it is not installed.
const QString latinFamily = QStringLiteral("Roboto");

// Named in the family list, best first: the font matcher passes over those not installed, so
// finding one needs no list of every family on the system. Only faces whose digits are of
// equal width qualify: the display and the results line digits up.
const QStringList roundedFamilies = { QStringLiteral("SF Pro Rounded") };

QString uiFamily()
{
    // The desktop's UI font is often a generic name ("Sans Serif") that is no family: in a
    // family list the matcher would skip it and make the CJK face primary, loading that large
    // file for Latin digits. The family the name stands for keeps CJK a fallback.
    static const QString family = [] {
        const QFont ui = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
        const QString resolved = QFontInfo(ui).family();
        return resolved.isEmpty() ? ui.family() : resolved;
    }();
    return family;
}

} // namespace

QStringList families(bool rounded)
{
    QStringList list;
    if (rounded)
        list << roundedFamilies;
    list << latinFamily;
    const QString ui = uiFamily();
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
