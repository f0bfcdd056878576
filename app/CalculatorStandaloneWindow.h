#pragma once

#include "WindowDrag.h"

#include <QList>
#include <QPainterPath>
#include <QPoint>
#include <QRect>
#include <QWidget>

/// The standalone window: frameless and translucent, moved by dragging its background. It
/// moves itself (rather than asking the window manager to) so that it knows the button is
/// held for as long as the drag lasts.
class CalculatorStandaloneWindow : public QWidget
{
    Q_OBJECT
public:
    explicit CalculatorStandaloneWindow(QWidget *content, QWidget *parent = nullptr);

    QWidget *content() const { return m_content; }

    /// Places the window; kept here and applied again on show (see CalculatorFloatingPanel).
    void setFrame(const QRect &frame);
    QRect frame() const { return m_frame; }
    /// Places the window and its content inside it; the rest of the window is left transparent
    /// (masked away without a compositor).
    void place(const QRect &frame, const QRect &content);
    QRect contentRect() const { return m_contentRect; }

    /// The left button went down on the background and has not been released yet.
    bool isDragging() const { return m_drag.isActive(); }
    bool wasActivated() const { return m_wasActivated; }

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
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void rememberFrame(const QRect &frame);
    QPainterPath shape() const;
    void updateMask();

    QWidget *m_content;
    QRect m_frame;
    QRect m_contentRect;
    platform::WindowDrag m_drag;
    bool m_wasActivated = false;
    QList<QPoint> m_requested;
    bool m_appQuitting = false;
    bool m_geometryPending = false;
};
