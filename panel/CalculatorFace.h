// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QRectF>
#include <QWidget>

#include <array>

class CalculatorKey;
class CalculatorPanel;
class FormulaCaption;
class ResultDisplay;

/// The calculator face: the header row (the small "翻转" key in widget mode, then the caption
/// line), the result display and the 5 × 4 key grid, 8 points apart. The keys share the
/// width (7 points apart) and the height left by the header and the display exactly.
class CalculatorFace : public QWidget
{
    Q_OBJECT
public:
    static constexpr double spacing = 8;
    static constexpr double keySpacing = 7;
    static constexpr double headerSpacing = 12;

    struct Layout
    {
        QRectF header;
        QRectF flipKey;
        QRectF caption;
        QRectF display;
        std::array<std::array<QRectF, 4>, 5> keys;
    };
    /// Where everything goes in a face of this size; flipKey is the small key's size, or empty
    /// when the header has none.
    static Layout layout(const QSizeF &size, const QSizeF &flipKey = QSizeF());

    CalculatorFace(CalculatorPanel *panel, QWidget *parent);

    CalculatorKey *key(const QString &text) const;
    CalculatorKey *key(int row, int column) const { return m_keys[row][column]; }
    CalculatorKey *flipKey() const { return m_flipKey; }
    FormulaCaption *caption() const { return m_caption; }
    ResultDisplay *display() const { return m_display; }
    const std::array<std::array<CalculatorKey *, 4>, 5> &keys() const { return m_keys; }

    /// Padding around the face's content (the app's face column pads by 20 points); the
    /// display's feedback may draw into it.
    void setInset(double inset);
    double inset() const { return m_inset; }
    /// The layout in this widget's coordinates.
    Layout currentLayout() const;

    /// Reads the panel's calculator and active symbol.
    void refresh();
    /// Places the parts for the current size (also done on every resize).
    void relayout();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    CalculatorPanel *m_panel;
    double m_inset = 0;
    CalculatorKey *m_flipKey = nullptr;
    FormulaCaption *m_caption;
    ResultDisplay *m_display;
    std::array<std::array<CalculatorKey *, 4>, 5> m_keys {};
};
