// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "AppIntent.h"
#include "CalculatorKeyAppearance.h"
#include "Clock.h"

#include <QAbstractButton>
#include <QPointer>

#include <optional>

class CalculatorPanel;
class QPaintDevice;
class QTextLayout;

/// One key of the panel, large (the grid) or small (header and history controls).
///
/// App mode: a push button that sends its key text to the panel's action, shows the pressed
/// look while held and a hover fill and 0.7-point border while the pointer is over it.
/// Widget mode: a momentary toggle carrying CalculateIntent(key); activation switches it on
/// and hands the intent to the panel's performer; the next redraw of the panel switches it off
/// again. It looks pressed while the pointer holds it and while it is on, and for at least
/// minimumPressedMs from the press, so that a quick tap is seen. No hover look.
/// A disabled key reacts to nothing and shows no hover.
class CalculatorKey : public QAbstractButton
{
    Q_OBJECT
public:
    static constexpr int smallPaddingX = 9;
    static constexpr int smallPaddingY = 5;
    /// Widget mode: the shortest time a press is shown, however soon the redraw comes.
    static constexpr int minimumPressedMs = 120;

    CalculatorKey(const QString &key, bool small, CalculatorPanel *panel, QWidget *parent);

    /// The font a key's text label is drawn in.
    static QFont labelFont(bool small);

    QString key() const { return m_key; }
    bool isSmall() const { return m_small; }
    bool isWidgetKey() const;

    /// The pointer is over the key.
    bool isHovering() const { return m_hovering; }
    /// The state the key is drawn in.
    CalculatorKeyAppearance appearance() const;
    bool showsHoverBorder() const;
    /// Widget mode: the toggle's on-state.
    bool isOn() const { return m_on; }
    /// Widget mode: the intent this key carries; nothing in app mode.
    std::optional<AppIntent> intent() const;

    /// Large keys: the exact rectangle in the parent's coordinates (fractional points).
    void setExactRect(const QRectF &rect);
    /// The key's rectangle in the parent's coordinates.
    QRectF exactRect() const;

    /// The natural size of a small key: its content plus 9 points left and right and 5
    /// above and below.
    QSize sizeHint() const override;
    /// Widget mode: back to off, as after a redraw.
    void resetToggle();
    /// Refreshes the accessible name (the "翻转" key depends on the face shown).
    void refreshAccessibleName();

    /// Paints a key's content (text, symbol or the card flip icon) centred in rect.
    static void paintLabel(QPainter &painter, const QRectF &rect, const QString &key, bool small,
        const QColor &foreground);
    /// Whether a released app key waits for the next frame to come up (the Qt its release
    /// path was checked on).
    static bool holdsReleaseRepaint();
    /// A key text laid out in font for device, made once and kept.
    static const QTextLayout &labelLayout(
        const QString &key, const QFont &font, QPaintDevice *device);
    /// The natural size of a key's content (without padding).
    static QSizeF labelSize(const QString &key, bool small);
    /// The symbol a key shows instead of its text, if any.
    static QString labelSymbol(const QString &key);

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void changeEvent(QEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    bool hitButton(const QPoint &pos) const override;

private:
    void activated();
    void pressStarted();
    QRectF localRect() const;

    QString m_key;
    bool m_small;
    QPointer<CalculatorPanel> m_panel;
    bool m_hovering = false;
    bool m_on = false;
    /// Widget mode: the pressed look outlasts the toggle until this timer runs.
    platform::Clock::TimerId m_pressHold = 0;
    std::optional<QRectF> m_exact;
};
