#include "CalculatorStandaloneWindow.h"

#include "FramelessSurface.h"
#include "ShellGeometry.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QMouseEvent>

CalculatorStandaloneWindow::CalculatorStandaloneWindow(QWidget *content, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint)
    , m_content(content)
    , m_frame(0, 0, shell::calculatorWidth, shell::windowHeight)
    , m_contentRect(QPoint(), m_frame.size())
{
    qApp->installEventFilter(this);
    platform::FramelessSurface::setUp(this);
    setWindowTitle(QStringLiteral("珠格"));
    content->setParent(this);
    content->setGeometry(m_contentRect);
    resize(m_frame.size());
}

void CalculatorStandaloneWindow::setFrame(const QRect &frame)
{
    rememberFrame(frame);
    if (geometry() != frame)
        setGeometry(frame);
}

void CalculatorStandaloneWindow::rememberFrame(const QRect &frame)
{
    if (frame.topLeft() != m_frame.topLeft()) {
        m_requested.append(frame.topLeft());
        if (m_requested.size() > 16)
            m_requested.removeFirst();
    }
    m_frame = frame;
}

void CalculatorStandaloneWindow::place(const QRect &frame, const QRect &content)
{
    const QPainterPath before = shape();
    const bool moved = content != m_contentRect;
    m_contentRect = content;
    m_content->setGeometry(content);
    if (frame == m_frame && frame == geometry()) {
        // Left alone, the shape given for the map stays (see FramelessSurface::shapeForMap).
        if (moved)
            updateMask();
        return;
    }
    // Until the window manager has applied the new geometry, the mask must show the content
    // in the old geometry as well as in the new one.
    m_geometryPending = true;
    platform::FramelessSurface::updateMask(this, shape().united(before));
    rememberFrame(frame);
    platform::FramelessSurface::setGeometry(this, frame, [this] {
        m_geometryPending = false;
        updateMask();
    });
}

void CalculatorStandaloneWindow::present()
{
    // Shown again while it has the focus: no activation follows, but it held the focus.
    m_wasActivated = isVisible() && isActiveWindow();
    if (isMinimized())
        showNormal();
    else
        show();
    setGeometry(m_frame);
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
    m_drag.press(event->globalPosition().toPoint(), m_frame.topLeft());
    event->accept();
}

void CalculatorStandaloneWindow::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_drag.isActive() || !(event->buttons() & Qt::LeftButton)) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    const std::optional<QPoint> origin = m_drag.moveTo(event->globalPosition().toPoint());
    if (origin && *origin != m_frame.topLeft()) {
        setFrame(QRect(*origin, m_frame.size()));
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
    if (isVisible() && !m_drag.isActive() && pos != QPoint(0, 0) && !m_requested.contains(pos))
        m_frame.moveTopLeft(pos);
    Q_EMIT moved();
}

void CalculatorStandaloneWindow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    updateMask();
}

void CalculatorStandaloneWindow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    platform::FramelessSurface::keepPlace(this, m_frame, platform::FramelessSurface::Settle::Now);
    // Before the map, so that no frame shows the corners unshaped.
    platform::FramelessSurface::shapeForMap(this, shape());
}

void CalculatorStandaloneWindow::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        m_wasActivated = true;
    // A drag ends with the button; if the release went elsewhere, losing the focus ends it.
    if (event->type() == QEvent::ActivationChange && !isActiveWindow())
        m_drag.release();
}

bool CalculatorStandaloneWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == qApp && event->type() == QEvent::Quit)
        m_appQuitting = true;
    return QWidget::eventFilter(watched, event);
}

void CalculatorStandaloneWindow::closeEvent(QCloseEvent *event)
{
    // Qt closes every window when the app quits and gives up quitting if one refuses; only
    // the user's close is left to the delegate. That close is not always spontaneous: Qt's
    // Wayland shell closes the window as a program would.
    if (m_appQuitting) {
        QWidget::closeEvent(event);
        return;
    }
    event->ignore();
    Q_EMIT closeRequested();
}

QPainterPath CalculatorStandaloneWindow::shape() const
{
    QPainterPath path;
    path.addRoundedRect(QRectF(m_contentRect), 20, 20);
    return path;
}

void CalculatorStandaloneWindow::updateMask()
{
    if (!m_geometryPending)
        platform::FramelessSurface::updateMask(this, shape());
}
