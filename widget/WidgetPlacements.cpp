// SPDX-License-Identifier: GPL-3.0-or-later
#include "WidgetPlacements.h"

#include "CalculatorWidgets.h"
#include "DamagedCopies.h"
#include "Defaults.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QRect>

#include <algorithm>
#include <limits>

// Turns the list of placed widgets into one JSON array kept as settings text and back, and fits a
// widget's frame into the available screen areas. Loading decodes entry by entry and returns what
// was readable, even when some of it had to be dropped. Saving replaces the whole text, so a
// caller passes the complete list. Encoding, decoding and geometry are static and touch no
// settings; only the pointer to the Defaults is held, so that object must outlive this one.
WidgetPlacements::WidgetPlacements(platform::Defaults &defaults)
    : m_defaults(&defaults)
{ }

QList<WidgetPlacement> WidgetPlacements::load() const
{
    // With no stored text the list is empty and nothing is kept aside, since decoding is never
    // reached.
    const std::optional<QString> text = m_defaults->text(key);
    if (!text)
        return {};
    const QByteArray bytes = text->toUtf8();
    bool complete = false;
    const QList<WidgetPlacement> placements = decode(bytes, &complete);
    // The next save replaces the text: what could not be read must survive it.
    if (!complete)
        platform::DamagedCopies::keep(damagedBase(), bytes);
    return placements;
}

QString WidgetPlacements::damagedBase() const
{
    // load() and damagedPath() share this base, so the copy that one keeps is the copy the other
    // finds.
    return platform::Defaults::configDir() + QLatin1Char('/') + m_defaults->domain()
        + QLatin1Char('.') + key;
}

QString WidgetPlacements::damagedPath() const
{
    return platform::DamagedCopies::latest(damagedBase());
}

void WidgetPlacements::save(const QList<WidgetPlacement> &placements)
{
    m_defaults->setText(key, QString::fromUtf8(encode(placements)));
}

QByteArray WidgetPlacements::encode(const QList<WidgetPlacement> &placements)
{
    QJsonArray array;
    for (const WidgetPlacement &placement : placements) {
        QJsonObject object { { QStringLiteral("id"), placement.id },
            { QStringLiteral("kind"), placement.kind },
            { QStringLiteral("x"), placement.position.x() },
            { QStringLiteral("y"), placement.position.y() } };
        // The configuration is written only for configurable kinds; decode() passes an empty
        // object to fromJson() when it is absent.
        if (const CalculatorWidget *widget = CalculatorWidgets::widget(placement.kind);
            widget && widget->isConfigurable())
            object.insert(QStringLiteral("configuration"), placement.configuration.toJson());
        array.append(object);
    }
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

QList<WidgetPlacement> WidgetPlacements::decode(const QByteArray &json, bool *complete)
{
    QList<WidgetPlacement> placements;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    // Text that is not JSON, or whose top level is an object, yields an empty array below: the
    // loop does not run and the result is empty and incomplete.
    bool whole = error.error == QJsonParseError::NoError && document.isArray();
    const QJsonArray array = document.array();
    for (const QJsonValue &value : array) {
        const QJsonObject object = value.toObject();
        WidgetPlacement placement;
        placement.id = object.value(QStringLiteral("id")).toString();
        placement.kind = object.value(QStringLiteral("kind")).toString();
        // An array element that is not an object becomes an empty one, so it has no id and is
        // dropped here too.
        if (placement.id.isEmpty() || !CalculatorWidgets::widget(placement.kind)) {
            whole = false;
            continue;
        }
        // A missing or non-numeric coordinate reads as 0 and does not make the text incomplete.
        placement.position = QPoint(
            object.value(QStringLiteral("x")).toInt(), object.value(QStringLiteral("y")).toInt());
        placement.configuration = AppearanceConfiguration::fromJson(
            object.value(QStringLiteral("configuration")).toObject());
        placements << placement;
    }
    if (complete)
        *complete = whole;
    return placements;
}

QPoint WidgetPlacements::onScreen(
    const QPoint &position, const QSize &size, const QList<QRect> &areas)
{
    const QRect frame(position, size);
    const QRect *target = nullptr;
    qint64 bestOverlap = 0;
    qint64 bestDistance = std::numeric_limits<qint64>::max();
    for (const QRect &area : areas) {
        if (area.contains(frame))
            return position;
        const QRect overlap = area.intersected(frame);
        const qint64 covered = overlap.isEmpty() ? 0 : qint64(overlap.width()) * overlap.height();
        // Off every screen: the gap between the two rectangles along each axis.
        const qint64 dx = std::max({ 0, area.left() - frame.right(), frame.left() - area.right() });
        const qint64 dy = std::max({ 0, area.top() - frame.bottom(), frame.top() - area.bottom() });
        const qint64 distance = dx * dx + dy * dy;
        // Overlap outranks distance, and ties keep the earlier area. With 1920 × 1080 areas at x 0
        // and x 1920, a 364 × 382 frame at (1800, 100) covers 120 columns of the first and 244 of
        // the second, so the second wins and the result is (1920, 100).
        if (covered > bestOverlap
            || (bestOverlap == 0 && covered == 0 && distance < bestDistance)) {
            target = &area;
            bestOverlap = covered;
            bestDistance = distance;
        }
    }
    // Without any areas there is nothing to fit into, so the position stays.
    if (!target)
        return position;
    // A widget larger than the area keeps its top-left corner on it.
    const int x
        = std::max(target->left(), std::min(position.x(), target->right() + 1 - size.width()));
    const int y
        = std::max(target->top(), std::min(position.y(), target->bottom() + 1 - size.height()));
    return QPoint(x, y);
}
