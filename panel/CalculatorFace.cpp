// SPDX-License-Identifier: GPL-3.0-or-later
#include "CalculatorFace.h"

#include "CalculatorKey.h"
#include "CalculatorKeys.h"
#include "CalculatorPanel.h"
#include "FormulaCaption.h"
#include "ResultDisplay.h"

// Computes the rectangles of the header, the display and the key grid and places the child widgets
// on them. The arithmetic is static and starts from a zero origin; currentLayout() feeds it the
// size left inside the inset and shifts the result, and relayout() hands that to the children.
// What the children show comes from the panel instead: refresh() reads its calculator and active
// symbol, so the panel has to call it after changing either.
CalculatorFace::Layout CalculatorFace::layout(const QSizeF &size, const QSizeF &flipKey)
{
    Layout l;
    const double w = size.width();
    const double header = CalculatorPanel::headerHeight;
    l.header = QRectF(0, 0, w, header);
    double captionLeft = 0;
    if (!flipKey.isEmpty()) {
        l.flipKey = QRectF(QPointF(0, (header - flipKey.height()) / 2), flipKey);
        captionLeft = flipKey.width() + headerSpacing;
    }
    l.caption = QRectF(captionLeft, 0, w - captionLeft, header);
    l.display = QRectF(0, header + spacing, w, 48);
    const double gridTop = l.display.bottom() + spacing;
    const double rowHeight = (size.height() - gridTop - 4 * spacing) / 5;
    const double keyWidth = (w - 3 * keySpacing) / 4;
    for (int row = 0; row < 5; ++row) {
        for (int column = 0; column < 4; ++column) {
            l.keys[row][column] = QRectF(column * (keyWidth + keySpacing),
                gridTop + row * (rowHeight + spacing), keyWidth, rowHeight);
        }
    }
    return l;
}

CalculatorFace::CalculatorFace(CalculatorPanel *panel, QWidget *parent)
    : QWidget(parent)
    , m_panel(panel)
{
    // Created first, so it comes before the caption and the display in stacking and focus order.
    // App mode leaves the pointer null, which the other methods test.
    if (panel->isWidget())
        m_flipKey = panel->keyButton(CalculatorKeys::flip, true, this);
    m_caption = new FormulaCaption(this);
    m_display = new ResultDisplay(panel, this);
    const auto &grid = CalculatorPanel::keys();
    for (int row = 0; row < 5; ++row) {
        for (int column = 0; column < 4; ++column)
            m_keys[row][column] = panel->keyButton(grid[row][column], false, this);
    }
    // Made after the header, the display is drawn in front of it (its check mark rises over
    // it) and read after it, before the keys.
    refresh();
}

CalculatorKey *CalculatorFace::key(const QString &text) const
{
    // The text must match exactly. The grid is searched first and the flip key last; an unknown
    // text gives null, which callers have to check.
    for (const auto &row : m_keys) {
        for (CalculatorKey *key : row) {
            if (key->key() == text)
                return key;
        }
    }
    if (m_flipKey && m_flipKey->key() == text)
        return m_flipKey;
    return nullptr;
}

void CalculatorFace::refresh()
{
    const Calculator &calculator = m_panel->calculator();
    // A fresh calculator's caption is the product name; the line stays empty then.
    const QString caption
        = calculator.caption == QStringLiteral("珠格") ? QString() : calculator.caption;
    m_caption->setText(caption);
    m_caption->setActiveSymbol(m_panel->activeSymbol());
    m_display->setDisplayText(calculator.display);
    if (m_flipKey)
        m_flipKey->refreshAccessibleName();
}

void CalculatorFace::resizeEvent(QResizeEvent *)
{
    relayout();
}

void CalculatorFace::setInset(double inset)
{
    m_inset = inset;
    relayout();
}

CalculatorFace::Layout CalculatorFace::currentLayout() const
{
    const QSizeF flip = m_flipKey ? QSizeF(m_flipKey->sizeHint()) : QSizeF();
    // At 300 points wide with an inset of 20 the content is 260 wide, so a key is (260 − 3 × 7) /
    // 4 = 59.75 wide and the second column starts at 20 + 66.75 = 86.75.
    Layout l = layout(QSizeF(size()) - QSizeF(2 * m_inset, 2 * m_inset), flip);
    const QPointF shift(m_inset, m_inset);
    l.header.translate(shift);
    l.flipKey.translate(shift);
    l.caption.translate(shift);
    l.display.translate(shift);
    for (auto &row : l.keys) {
        for (QRectF &key : row)
            key.translate(shift);
    }
    return l;
}

void CalculatorFace::relayout()
{
    const Layout l = currentLayout();
    if (m_flipKey)
        m_flipKey->setExactRect(l.flipKey);
    m_caption->setGeometry(l.caption.toAlignedRect());
    // The display widget is larger than the rectangle laid out for it: it reaches up and to the
    // right by its own margins, so its feedback isn't cut off at the widget's edge.
    m_display->setGeometry(QRectF(l.display.left(), l.display.top() - m_display->marginTop(),
        l.display.width() + m_display->marginRight(), l.display.height() + m_display->marginTop())
                               .toRect());
    for (int row = 0; row < 5; ++row) {
        for (int column = 0; column < 4; ++column)
            m_keys[row][column]->setExactRect(l.keys[row][column]);
    }
}
