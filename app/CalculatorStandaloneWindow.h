// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "FramelessCardWindow.h"
#include "WindowDrag.h"

/// The standalone window: frameless and translucent, moved by dragging its background. On X11
/// it moves itself (rather than asking the window manager to) so that it knows the button is
/// held for as long as the drag lasts; on Wayland, where a program cannot place its windows,
/// the compositor moves it.
class CalculatorStandaloneWindow : public platform::FramelessCardWindow
{
    Q_OBJECT
public:
    explicit CalculatorStandaloneWindow(QWidget *content, QWidget *parent = nullptr);

    /// The left button went down on the background and has not been released yet.
    bool isDragging() const { return m_drag.isActive(); }

    /// Shows, raises and focuses the window at its frame.
    void present();

Q_SIGNALS:
    /// After every move, whether the user dragged it or the program moved it.
    void moved();
    void closeRequested();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void changeEvent(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    platform::WindowDrag m_drag;
    bool m_appQuitting = false;
};
