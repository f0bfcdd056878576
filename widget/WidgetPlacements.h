#pragma once

#include "AppearanceConfiguration.h"

#include <QList>
#include <QPoint>
#include <QString>

#include <optional>

namespace platform {
class Defaults;
}

/// One widget on the desktop: which kind, where its top-left corner is, and for a
/// configurable widget its configuration.
struct WidgetPlacement
{
    QString id;
    QString kind;
    QPoint position;
    AppearanceConfiguration configuration;

    friend bool operator==(const WidgetPlacement &, const WidgetPlacement &) = default;
};

/// The placed widgets, kept in the host's own settings domain ("beadgrid-widget-host") as
/// one JSON text.
class WidgetPlacements
{
public:
    static inline const QString domain = QStringLiteral("beadgrid-widget-host");
    static inline const QString key = QStringLiteral("placements");

    explicit WidgetPlacements(platform::Defaults &defaults);

    /// The stored placements; entries of unknown kinds or without an id are left out.
    QList<WidgetPlacement> load() const;
    void save(const QList<WidgetPlacement> &placements);

    static QByteArray encode(const QList<WidgetPlacement> &placements);
    static QList<WidgetPlacement> decode(const QByteArray &json);

private:
    platform::Defaults *m_defaults;
};
