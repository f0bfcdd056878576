// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QFont>

#include <optional>

class NativeControlHover;

/// A plain (borderless, backgroundless) push button with the hover highlight: a symbol from
/// the icon table or a text, centred in the button, in a colour of the palette or a fixed one.
/// The sidebar, the rail and the header use it for their small controls.
class NativePlainButton : public QAbstractButton
{
    Q_OBJECT
public:
    enum class Tint { Primary, Secondary, Tertiary, Orange };

    explicit NativePlainButton(QWidget *parent = nullptr);

    /// Shows the symbol (icon-table name) drawn edge points high; clears the text.
    void setSymbol(const QString &symbol, int edge = 14);
    QString symbol() const { return m_symbol; }
    /// Colour from the current scheme's palette.
    void setTint(Tint tint);
    /// A fixed colour instead of the palette's.
    void setColor(const QColor &color);
    QColor currentColor() const;
    /// Fixed size in points; otherwise the natural size of the content plus padding.
    void setFrameSize(const QSize &size);
    void setPadding(const QMargins &padding);
    void setLabelFont(const QFont &font);

    NativeControlHover *hover() const { return m_hover; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_symbol;
    int m_edge = 14;
    Tint m_tint = Tint::Primary;
    std::optional<QColor> m_color;
    std::optional<QSize> m_frame;
    QMargins m_padding;
    QFont m_font;
    NativeControlHover *m_hover;
};
