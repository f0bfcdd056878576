// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "AppearanceConfiguration.h"
#include "Provider.h"
#include "WidgetFamily.h"

#include <QList>
#include <QString>

class QWidget;
class WidgetCalculatorView;

/// What the host knows of one kind of widget: its kind string, the texts of the gallery,
/// its families, whether it has an edit sheet, and its timelines.
class CalculatorWidget
{
public:
    virtual ~CalculatorWidget() = default;

    virtual QString kind() const = 0;
    virtual QString displayName() const = 0;
    virtual QString description() const = 0;
    virtual QList<WidgetFamily> supportedFamilies() const = 0;
    /// True when the user chooses an AppearanceConfiguration in the edit sheet.
    virtual bool isConfigurable() const = 0;

    virtual Entry placeholder() const = 0;
    /// A widget without options ignores the configuration.
    virtual Entry snapshot(const AppearanceConfiguration &configuration) const = 0;
    virtual Timeline timeline(const AppearanceConfiguration &configuration) const = 0;

    /// The content drawn for an entry.
    WidgetCalculatorView *makeView(const Entry &entry, QWidget *parent = nullptr) const;
};

/// The plain widget: follows the system appearance, on the plain background.
class BeadgridWidget final : public CalculatorWidget
{
public:
    static inline const QString kindString = QStringLiteral("BeadgridWidget");

    QString kind() const override { return kindString; }
    QString displayName() const override;
    QString description() const override;
    QList<WidgetFamily> supportedFamilies() const override { return { WidgetFamily::SystemLarge }; }
    bool isConfigurable() const override { return false; }
    Entry placeholder() const override;
    Entry snapshot(const AppearanceConfiguration &configuration) const override;
    Timeline timeline(const AppearanceConfiguration &configuration) const override;
};

/// The configurable widget: appearance and skin from its AppearanceConfiguration.
class ThemedCalculatorWidget final : public CalculatorWidget
{
public:
    static inline const QString kindString = QStringLiteral("BeadgridThemedWidget");

    QString kind() const override { return kindString; }
    QString displayName() const override;
    QString description() const override;
    QList<WidgetFamily> supportedFamilies() const override { return { WidgetFamily::SystemLarge }; }
    bool isConfigurable() const override { return true; }
    Entry placeholder() const override;
    Entry snapshot(const AppearanceConfiguration &configuration) const override;
    Timeline timeline(const AppearanceConfiguration &configuration) const override;
};
