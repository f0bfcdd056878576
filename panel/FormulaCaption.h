// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "FormulaTokens.h"

#include <QFont>
#include <QRectF>
#include <QWidget>

#include <optional>

/// The caption line above the display: runs of text and operators in 16 × 16 boxes, 4 points
/// apart, the last operator equal to the active symbol on a faint box; the row sits at the
/// trailing edge, so an over-long caption loses its beginning.
class FormulaCaption : public QWidget
{
    Q_OBJECT
public:
    static constexpr double spacing = 4;
    static constexpr double operatorBox = 16;
    static constexpr double boxRadius = 4;
    static constexpr double highlightOpacity = 0.1;

    struct Item
    {
        FormulaToken token;
        /// In the caption's coordinates; may start left of 0 when the row is too wide.
        QRectF rect;
        bool highlighted = false;
    };

    explicit FormulaCaption(QWidget *parent = nullptr);

    QString text() const { return m_text; }
    std::optional<QString> activeSymbol() const { return m_activeSymbol; }
    void setText(const QString &text);
    void setActiveSymbol(const std::optional<QString> &symbol);

    static QFont font();
    /// The drawn row for text in a caption of the given size.
    static QList<Item> layout(
        const QString &text, const std::optional<QString> &activeSymbol, const QSizeF &size);
    QList<Item> items() const { return layout(m_text, m_activeSymbol, QSizeF(size())); }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_text;
    std::optional<QString> m_activeSymbol;
};
