// SPDX-License-Identifier: GPL-3.0-or-later
#include "CalculatorStandaloneWindow.h"

#include "NativeCard.h"
#include "ShellGeometry.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QMouseEvent>

CalculatorStandaloneWindow::CalculatorStandaloneWindow(QWidget *content, QWidget *parent)
    : platform::FramelessCardWindow(
        Qt::Window, platform::FramelessSurface::Settle::Now, NativeCard::cornerRadius, parent)
{
    qApp->installEventFilter(this);
    setWindowTitle(QStringLiteral("珠格"));
    // Both windows carry the app's title; the role tells them apart (window rules, tests).
    setWindowRole(QStringLiteral("window"));
    const QRect frame(0, 0, shell::calculatorWidth, shell::windowHeight);
    place(frame, QRect(QPoint(), frame.size()));
    setContent(content);
}

void CalculatorStandaloneWindow::present()
{
    notePresenting();
    if (isMinimized())
        showNormal();
    else
        show();
    setFrame(frame());
    raise();
    activateWindow();
}

void CalculatorStandaloneWindow::mousePressEvent(QMouseEvent *event)
{
    // Only presses that no control took arrive here: the background.
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    event->accept();
    // Where the compositor moves the window, it also keeps where it put it to itself: no dock.
    if (platform::FramelessSurface::startSystemMove(this))
        return;
    m_drag.press(event->globalPosition().toPoint(), frame().topLeft());
}

void CalculatorStandaloneWindow::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_drag.isActive() || !(event->buttons() & Qt::LeftButton)) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    const std::optional<QPoint> origin = m_drag.moveTo(event->globalPosition().toPoint());
    if (origin && *origin != frame().topLeft()) {
        setFrame(QRect(*origin, frame().size()));
        Q_EMIT moved();
    }
    event->accept();
}

void CalculatorStandaloneWindow::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && m_drag.isActive()) {
        m_drag.release();
        event->accept();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void CalculatorStandaloneWindow::moveEvent(QMoveEvent *event)
{
    QWidget::moveEvent(event);
    // Our own moves are reported late, and possibly several at once; only a move we did not
    // ask for is the window manager's (a keyboard move, say), and that one we follow. The
    // (0, 0) some window managers report while a frameless window is mapped is not a move.
    const QPoint pos = event->pos();
    if (isVisible() && !m_drag.isActive() && pos != QPoint(0, 0) && !requested(pos))
        followMove(pos);
    Q_EMIT moved();
}

void CalculatorStandaloneWindow::changeEvent(QEvent *event)
{
    platform::FramelessCardWindow::changeEvent(event);
    // A drag ends with the button; if the release went elsewhere, losing the focus ends it.
    if (event->type() == QEvent::ActivationChange && !isActiveWindow())
        m_drag.release();
}

bool CalculatorStandaloneWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == qApp && event->type() == QEvent::Quit)
        m_appQuitting = true;
    return platform::FramelessCardWindow::eventFilter(watched, event);
}

void CalculatorStandaloneWindow::closeEvent(QCloseEvent *event)
{
    // Qt closes every window when the app quits and gives up quitting if one refuses; only
    // the user's close is left to the delegate. That close is not always spontaneous: Qt's
    // Wayland shell closes the window as a program would.
    if (m_appQuitting) {
        platform::FramelessCardWindow::closeEvent(event);
        return;
    }
    event->ignore();
    Q_EMIT closeRequested();
}
