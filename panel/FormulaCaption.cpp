// SPDX-License-Identifier: GPL-3.0-or-later
#include "FormulaCaption.h"

#include "Palette.h"
#include "PanelAccessibility.h"
#include "PanelFont.h"

#include <QFontMetricsF>
#include <QPainter>

// Paints a formula as one row of text runs and operator boxes set against the trailing edge. The
// setters store the text or symbol and ask for a repaint; paintEvent takes the row from items,
// which computes it anew through the static layout for the current size, so no geometry is kept.
// setText also keeps the accessible name and the Tab focus in step with the text.
FormulaCaption::FormulaCaption(QWidget *parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    PanelAccessibility::makeFocusable(this);
    // Empty at first.
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void FormulaCaption::setText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    setAccessibleName(text);
    // An empty line is no Tab stop: the first one a window gives the focus to is then the
    // display, which always has a name.
    if (text.isEmpty() && hasFocus())
        focusNextChild();
    setFocusPolicy(text.isEmpty() ? Qt::NoFocus : Qt::TabFocus);
    update();
}

void FormulaCaption::setActiveSymbol(const std::optional<QString> &symbol)
{
    if (symbol == m_activeSymbol)
        return;
    m_activeSymbol = symbol;
    update();
}

QFont FormulaCaption::font()
{
    return PanelFont::system(11, QFont::Medium);
}

QList<FormulaCaption::Item> FormulaCaption::layout(
    const QString &text, const std::optional<QString> &activeSymbol, const QSizeF &size)
{
    const QList<FormulaToken> tokens = formulaTokens(text);
    // -1 equals no index, so without an active symbol no item is highlighted.
    const qsizetype highlighted
        = activeSymbol ? highlightedToken(tokens, *activeSymbol) : qsizetype(-1);
    const QFontMetricsF metrics(font());
    QList<Item> items;
    double x = 0;
    for (qsizetype i = 0; i < tokens.size(); ++i) {
        const FormulaToken &token = tokens[i];
        const double width = token.operation ? operatorBox : metrics.horizontalAdvance(token.text);
        const double height = token.operation ? operatorBox : metrics.height();
        // Spacing goes between items only: widths 10, 16 and 20 start at 0, 14 and 34 and make a
        // row of 54.
        if (i > 0)
            x += spacing;
        items.append(
            { token, QRectF(x, (size.height() - height) / 2, width, height), i == highlighted });
        x += width;
    }
    // The row keeps its ideal width at the trailing edge; what does not fit is cut on the left.
    const double shift = size.width() - x;
    // A row of 54 in a width of 100 moves right by 46; in a width of 40 it moves by -14, so its
    // first item starts left of 0.
    for (Item &item : items)
        item.rect.translate(shift, 0);
    return items;
}

QSize FormulaCaption::sizeHint() const
{
    return QSize(100, 23);
}

void FormulaCaption::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setClipRect(rect());
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setFont(font());
    const Palette &palette = Palette::of(this);
    for (const Item &item : items()) {
        if (item.token.operation && item.highlighted) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor::fromRgbF(0, 0, 0, float(highlightOpacity)));
            painter.drawRoundedRect(item.rect, boxRadius, boxRadius);
        }
        painter.setPen(palette.labelSecondary);
        painter.drawText(item.rect, Qt::AlignCenter | Qt::TextSingleLine, item.token.text);
    }
}
