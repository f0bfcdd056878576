// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "FramelessCardWindow.h"

/// The popover's window: frameless, translucent, above other windows, without a taskbar
/// entry. It takes the keyboard while shown.
class CalculatorFloatingPanel : public platform::FramelessCardWindow
{
    Q_OBJECT
public:
    explicit CalculatorFloatingPanel(QWidget *parent = nullptr);

    /// Places the panel, its content inside it and the arrow above the content's card, arrowX
    /// from the content's left edge.
    void place(const QRect &frame, const QRect &content, double arrowX);
    /// The card with its arrow, in the panel's coordinates.
    QPainterPath shape() const override;

    /// Shows, raises and focuses the panel at its frame.
    void present();

Q_SIGNALS:
    void deactivated();

protected:
    void changeEvent(QEvent *event) override;

private:
    double m_arrowX = 0;
};
