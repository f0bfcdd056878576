// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "AppearanceConfiguration.h"

#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>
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

    /// The stored placements; entries of unknown kinds or without an id are left out. A
    /// stored text that does not decode whole is first kept aside in damagedPath().
    QList<WidgetPlacement> load() const;
    void save(const QList<WidgetPlacement> &placements);
    /// Where the latest text that did not decode was kept.
    QString damagedPath() const;

    static QByteArray encode(const QList<WidgetPlacement> &placements);
    /// complete, when given, tells whether every entry of the text was taken.
    static QList<WidgetPlacement> decode(const QByteArray &json, bool *complete = nullptr);

    /// Where a widget of size wanted at position goes so that it lies wholly in one of the
    /// screens' available areas: unchanged when it does, otherwise moved the least onto the
    /// area it overlaps most (or, off every screen, the nearest one).
    static QPoint onScreen(const QPoint &position, const QSize &size, const QList<QRect> &areas);

private:
    QString damagedBase() const;

    platform::Defaults *m_defaults;
};
