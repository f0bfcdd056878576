// SPDX-License-Identifier: GPL-3.0-or-later
#include "NativePlainButton.h"

#include "NativeControlHover.h"
#include "Palette.h"
#include "PanelAccessibility.h"
#include "PanelFont.h"
#include "SymbolIcons.h"

#include <QPainter>

// Paints a small button that shows either a symbol or its text, and sizes itself to whichever it
// shows. A non-empty symbol wins in both sizeHint and paintEvent, so text set after setSymbol
// stays undrawn until the symbol is emptied. The background is left unpainted, because the
// attached NativeControlHover draws its highlight there just before paintEvent.
NativePlainButton::NativePlainButton(QWidget *parent)
    : QAbstractButton(parent)
    , m_font(PanelFont::system(11))
    , m_hover(NativeControlHover::attach(this))
{
    PanelAccessibility::makeFocusable(this);
    PanelAccessibility::followToolTip(this);
    setCursor(Qt::ArrowCursor);
}

void NativePlainButton::setSymbol(const QString &symbol, int edge)
{
    m_symbol = symbol;
    m_edge = edge;
    setText(QString());
    updateGeometry();
    update();
}

void NativePlainButton::setTint(Tint tint)
{
    m_tint = tint;
    // Drops a colour fixed by setColor, which would otherwise hide the tint; whichever of the two
    // setters runs last decides.
    m_color.reset();
    update();
}

void NativePlainButton::setColor(const QColor &color)
{
    m_color = color;
    update();
}

QColor NativePlainButton::currentColor() const
{
    if (m_color)
        return *m_color;
    const Palette &palette = Palette::of(this);
    switch (m_tint) {
    case Tint::Secondary:
        return palette.labelSecondary;
    case Tint::Tertiary:
        return palette.labelTertiary;
    case Tint::Orange:
        return palette.orange;
    case Tint::Primary:
        break;
    }
    return palette.labelPrimary;
}

void NativePlainButton::setFrameSize(const QSize &size)
{
    // Kept besides the fixed size because sizeHint returns it, ignoring content and padding.
    m_frame = size;
    setFixedSize(size);
}

void NativePlainButton::setPadding(const QMargins &padding)
{
    m_padding = padding;
    updateGeometry();
}

void NativePlainButton::setLabelFont(const QFont &font)
{
    m_font = font;
    updateGeometry();
    update();
}

QSize NativePlainButton::sizeHint() const
{
    if (m_frame)
        return *m_frame;
    QSize content;
    if (!m_symbol.isEmpty())
        content = QSize(m_edge, m_edge);
    else
        content = QFontMetrics(m_font).size(Qt::TextSingleLine, text());
    // A symbol of edge 14 with padding 4 on every side asks for 22 by 22.
    return content.grownBy(m_padding);
}

void NativePlainButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor color = currentColor();
    if (!isEnabled())
        color = Palette::withOpacity(color, 0.4);
    // Content is centred in what the padding leaves, so unequal padding shifts it off the button's
    // centre.
    const QRectF content = QRectF(rect()).marginsRemoved(QMarginsF(m_padding));
    if (!m_symbol.isEmpty()) {
        const QRectF box(content.center().x() - m_edge / 2.0, content.center().y() - m_edge / 2.0,
            m_edge, m_edge);
        platform::SymbolIcons::paint(painter, box, m_symbol, color);
    } else {
        painter.setFont(m_font);
        painter.setPen(color);
        painter.drawText(content, Qt::AlignCenter | Qt::TextSingleLine, text());
    }
}
