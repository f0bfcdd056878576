// SPDX-License-Identifier: GPL-3.0-or-later
#include "ResultDisplay.h"

#include "CalculatorKeys.h"
#include "CalculatorPanel.h"
#include "Palette.h"
#include "PanelAccessibility.h"
#include "PanelAnimation.h"
#include "PanelFont.h"
#include "SymbolIcons.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QtMath>

namespace {
// Shows the calculator's number as a right-aligned row and turns a click on it into a copy. New
// text only triggers a repaint; painting measures it, shrinks or elides it to fit, and then draws
// the feedback on top while its animation runs. Painting and hit testing share one row rectangle,
// and the panel's mode decides both the margins around it and the way a click is delivered.
const QString hint = QStringLiteral("点击复制结果");
}

ResultDisplay::ResultDisplay(CalculatorPanel *panel, QWidget *parent)
    : QAbstractButton(parent)
    , m_panel(panel)
    , m_feedback(new PanelAnimation(feedbackMs, TimingCurve::easeOut(), this))
{
    PanelAccessibility::makeFocusable(this);
    setToolTip(hint);
    setAccessibleDescription(hint);
    setAccessibleName(QStringLiteral("计算结果：") + m_text);
    connect(this, &QAbstractButton::clicked, this, &ResultDisplay::activated);
    connect(m_feedback, &PanelAnimation::frame, this, [this] { update(); });
}

ResultDisplay::~ResultDisplay() = default;

// An unchanged text returns early, so neither a repaint nor a new accessible name follows from it.
void ResultDisplay::setDisplayText(const QString &text)
{
    if (text == m_text)
        return;
    // Shown at once: no cross-fade between the old and the new number.
    m_text = text;
    setAccessibleName(QStringLiteral("计算结果：") + text);
    update();
}

int ResultDisplay::marginTop() const
{
    return m_panel && !m_panel->isWidget() ? feedbackMarginTop : 0;
}

int ResultDisplay::marginRight() const
{
    return m_panel && !m_panel->isWidget() ? feedbackMarginRight : 0;
}

// The row keeps its fixed height whatever the height of the control. In app mode it starts 10
// below the top and ends 8 short of the right edge, which leaves the check mark room to paint.
QRectF ResultDisplay::rowRect() const
{
    return QRectF(0, marginTop(), width() - marginRight(), rowHeight);
}

QFont ResultDisplay::font()
{
    return PanelFont::system(fontSize, QFont::Light, true);
}

double ResultDisplay::textScale(const QString &text, double width)
{
    return scaleForWidth(QFontMetricsF(font()).horizontalAdvance(text), width);
}

double ResultDisplay::scaleForWidth(double natural, double width)
{
    // The second test keeps an empty text, whose width is 0, out of the division below.
    if (natural <= width || natural <= 0)
        return 1.0;
    // In a row 200 wide, a text of 400 gets 0.5, while one of 1000 would need 0.2 and stops at
    // 0.35.
    return qMax(minimumScale, width / natural);
}

void ResultDisplay::startFeedback()
{
    m_feedback->start();
}

void ResultDisplay::stopFeedback()
{
    m_feedback->finish();
}

double ResultDisplay::feedbackProgress() const
{
    return m_feedback->value();
}

bool ResultDisplay::hasFeedbackLayer() const
{
    return m_panel && m_panel->hasFeedbackLayer();
}

void ResultDisplay::paintFeedback(
    QPainter &painter, double w, double h, double p, bool copied, const QColor &orange)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.save();
    painter.setClipRect(QRectF(0, 0, w, h));
    painter.setPen(Qt::NoPen);
    painter.setBrush(Palette::withOpacity(orange, 0.75 * (1 - p)));
    // The ring grows from radius 7 to 31 while the dots fade from 0.75 opacity to nothing.
    const double r = 7 + 24 * p;
    // Nine dots stand 40 degrees apart; the factor 0.65 flattens their circle into an ellipse that
    // suits the low row.
    for (int i = 0; i < 9; ++i) {
        const double a = i * 2 * M_PI / 9;
        painter.drawEllipse(
            QRectF(w - 17 + r * std::cos(a), h * 0.5 + r * std::sin(a) * 0.65, 1.8, 1.8));
    }
    // Drops the clip before the check mark, which ends above the top of the layer.
    painter.restore();
    if (copied && p < 1) {
        // Rises from 3 points below the top edge to 2 above it, not clipped to the layer.
        const int edge = platform::SymbolIcons::edgeForFont(10);
        const QPointF centre(w - 4, 3 - 5 * p);
        platform::SymbolIcons::paint(painter,
            QRectF(centre.x() - edge / 2.0, centre.y() - edge / 2.0, edge, edge),
            QStringLiteral("checkmark"), Palette::withOpacity(orange, 1 - p));
    }
    painter.restore();
}

void ResultDisplay::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const Palette &palette = Palette::of(this);
    const QRectF row = rowRect();
    const QFont f = font();
    const QFontMetricsF metrics(f);
    // Measuring shapes the whole text: done once for each text shown, not on every paint.
    const QString fontKey = f.key();
    // The font key is part of the test because a changed font gives the same text another width.
    if (m_measuredText != m_text || m_measuredFont != fontKey) {
        m_measuredText = m_text;
        m_measuredFont = fontKey;
        m_naturalWidth = metrics.horizontalAdvance(m_text);
    }
    const double scale = scaleForWidth(m_naturalWidth, row.width());
    QString shown = m_text;
    double textWidth = m_naturalWidth;
    // At the smallest scale a text can still be too wide: 1000 × 0.35 is 350 in a row of 200.
    // Eliding happens in unscaled units, so the limit passed is 200 / 0.35, about 571.
    if (m_naturalWidth * scale > row.width()) {
        shown = metrics.elidedText(m_text, Qt::ElideRight, row.width() / scale);
        textWidth = metrics.horizontalAdvance(shown);
    }
    painter.save();
    painter.setFont(f);
    painter.setPen(palette.labelPrimary);
    // Scaled about the row's right edge and vertical centre.
    painter.translate(row.right(), row.center().y());
    painter.scale(scale, scale);
    // Centres the line on the origin: with ascent 36 and descent 10 the baseline lies 13 below it,
    // and the text spans -23 to 23.
    const double baseline = (metrics.ascent() - metrics.descent()) / 2;
    painter.drawText(QPointF(-textWidth, baseline), shown);
    painter.restore();

    if (hasFeedbackLayer()) {
        const double p = feedbackProgress();
        // At rest the progress is 1 and nothing is drawn over the number.
        if (p < 1) {
            painter.translate(row.topLeft());
            paintFeedback(
                painter, row.width(), row.height(), p, m_panel->copiedFeedback(), palette.orange);
        }
    }
}

std::optional<AppIntent> ResultDisplay::intent() const
{
    if (!m_panel || !m_panel->isWidget())
        return std::nullopt;
    return AppIntent(CopyResultIntent(m_text));
}

bool ResultDisplay::hitButton(const QPoint &pos) const
{
    // Clicks in the margins around the row do not count.
    return rowRect().contains(QPointF(pos));
}

void ResultDisplay::activated()
{
    // The guarded pointer becomes null when the panel is destroyed first.
    if (!m_panel)
        return;
    if (m_panel->isWidget())
        m_panel->performIntent(CopyResultIntent(m_text));
    else
        m_panel->send(CalculatorKeys::copy);
}
