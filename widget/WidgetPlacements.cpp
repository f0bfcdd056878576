#include "WidgetPlacements.h"

#include "CalculatorWidgets.h"
#include "Defaults.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

WidgetPlacements::WidgetPlacements(platform::Defaults &defaults)
    : m_defaults(&defaults)
{ }

QList<WidgetPlacement> WidgetPlacements::load() const
{
    const std::optional<QString> text = m_defaults->text(key);
    return text ? decode(text->toUtf8()) : QList<WidgetPlacement>();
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
        if (const CalculatorWidget *widget = CalculatorWidgets::widget(placement.kind);
            widget && widget->isConfigurable())
            object.insert(QStringLiteral("configuration"), placement.configuration.toJson());
        array.append(object);
    }
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

QList<WidgetPlacement> WidgetPlacements::decode(const QByteArray &json)
{
    QList<WidgetPlacement> placements;
    const QJsonArray array = QJsonDocument::fromJson(json).array();
    for (const QJsonValue &value : array) {
        const QJsonObject object = value.toObject();
        WidgetPlacement placement;
        placement.id = object.value(QStringLiteral("id")).toString();
        placement.kind = object.value(QStringLiteral("kind")).toString();
        if (placement.id.isEmpty() || !CalculatorWidgets::widget(placement.kind))
            continue;
        placement.position = QPoint(
            object.value(QStringLiteral("x")).toInt(), object.value(QStringLiteral("y")).toInt());
        placement.configuration = AppearanceConfiguration::fromJson(
            object.value(QStringLiteral("configuration")).toObject());
        placements << placement;
    }
    return placements;
}
