// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "AppearanceConfiguration.h"

#include <QDialog>
#include <QMap>

class QComboBox;

/// The edit sheet of the configurable widget: the configuration's title and description,
/// and one picker per parameter ("外观", "皮肤") in its order. Every change applies at once.
class WidgetEditSheet : public QDialog
{
    Q_OBJECT
public:
    explicit WidgetEditSheet(
        const AppearanceConfiguration &configuration, QWidget *parent = nullptr);

    AppearanceConfiguration configuration() const { return m_configuration; }
    /// The picker of a parameter ("appearance" or "skin").
    QComboBox *picker(const QString &name) const { return m_pickers.value(name); }

Q_SIGNALS:
    void configurationChanged(const AppearanceConfiguration &configuration);

private:
    AppearanceConfiguration m_configuration;
    QMap<QString, QComboBox *> m_pickers;
};
