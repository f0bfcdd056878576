// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "AppIntent.h"

#include <QAbstractButton>
#include <QPointer>

#include <optional>

class CalculatorPanel;
class PanelAnimation;

/// The result display and copy control: the display text right-aligned in 38-point light
/// digits, 48 points high, scaled down to at most 0.35 when too wide; a click copies (app:
/// the key "复制"; widget: CopyResultIntent with the text shown when it was drawn).
/// In app mode it plays the feedback over itself: a burst of nine orange dots, and for a copy
/// a rising check mark (ease-out, 0.42 s).
class ResultDisplay : public QAbstractButton
{
    Q_OBJECT
public:
    static constexpr int rowHeight = 48;
    static constexpr double fontSize = 38;
    static constexpr double minimumScale = 0.35;
    static constexpr int feedbackMs = 420;
    /// Room around the 48-point row for the check mark, which rises above it (app mode;
    /// the widget has no feedback and keeps the row's own rectangle).
    static constexpr int feedbackMarginTop = 10;
    static constexpr int feedbackMarginRight = 8;
    int marginTop() const;
    int marginRight() const;

    ResultDisplay(CalculatorPanel *panel, QWidget *parent);
    ~ResultDisplay() override;

    QString displayText() const { return m_text; }
    void setDisplayText(const QString &text);

    /// Widget mode: the copy intent this control carries; nothing in app mode.
    std::optional<AppIntent> intent() const;

    /// The 48-point row in the widget's coordinates.
    QRectF rowRect() const;
    /// The scale the text is drawn at, for a text in a row of the given width.
    static double textScale(const QString &text, double width);
    /// The same, for a text of the given natural width.
    static double scaleForWidth(double natural, double width);
    static QFont font();

    /// Restarts the feedback from 0.
    void startFeedback();
    /// Drops a running feedback (p back to 1).
    void stopFeedback();
    /// 0 at the start of the feedback, 1 at rest.
    double feedbackProgress() const;
    bool hasFeedbackLayer() const;

    /// The feedback layer for progress p in a layer of size w × h.
    static void paintFeedback(
        QPainter &painter, double w, double h, double p, bool copied, const QColor &orange);

protected:
    void paintEvent(QPaintEvent *event) override;
    bool hitButton(const QPoint &pos) const override;

private:
    void activated();

    QPointer<CalculatorPanel> m_panel;
    QString m_text = QStringLiteral("0");
    /// The natural width of m_text in the display font, measured for the text and font named.
    QString m_measuredText;
    QString m_measuredFont;
    double m_naturalWidth = 0;
    PanelAnimation *m_feedback;
};
