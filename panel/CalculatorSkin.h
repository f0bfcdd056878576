// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Desktop.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <optional>

/// The colour skins. A skin changes only the background behind the panel.
enum class CalculatorSkin { Plain, Warm, Cool };

namespace CalculatorSkins {

inline const QString typeDisplayName = QStringLiteral("皮肤");

/// plain, warm, cool: the order of every list of skins.
QList<CalculatorSkin> allCases();
QString rawValue(CalculatorSkin skin);
QString displayName(CalculatorSkin skin);
/// Exactly the three raw values, case-sensitive; any other text gives nothing.
std::optional<CalculatorSkin> fromRawValue(const QString &raw);

} // namespace CalculatorSkins

/// The background behind the panel for a skin's raw name, taken as is: "plain" is the window
/// background alone, "warm" its warm variant, and any other text the cool variant.
/// It takes no clicks and is hidden from accessibility.
class CalculatorSkinBackground : public QWidget
{
    Q_OBJECT
public:
    explicit CalculatorSkinBackground(const QString &skin, QWidget *parent = nullptr);

    QString skin() const { return m_skin; }
    void setSkin(const QString &skin);

    /// Paints the background for skin into rect (clipped to it) in the given scheme.
    static void paint(
        QPainter &painter, const QRectF &rect, const QString &skin, platform::ColorScheme scheme);

    /// The same, drawn without the image cache.
    static void paintDirect(
        QPainter &painter, const QRectF &rect, const QString &skin, platform::ColorScheme scheme);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_skin;
};
