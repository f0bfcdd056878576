// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDialog>

class CalculatorWidget;

/// The widgets of the bundle, each with a preview of its snapshot, its display name and its
/// description; "添加" places one.
class WidgetGallery : public QDialog
{
    Q_OBJECT
public:
    explicit WidgetGallery(QWidget *parent = nullptr);

Q_SIGNALS:
    void addRequested(const QString &kind);
};
