// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "FramelessSurface.h"

#include <QList>
#include <QPainterPath>
#include <QPoint>
#include <QRect>
#include <QWidget>

namespace platform {

/// A frameless, translucent top-level window whose visible part is a rounded card: the app's
/// popover and standalone window, and the widget host's desktop widgets. It hosts one content
/// view at its content rect and leaves the rest of the window transparent (clipped away
/// without a compositor, see FramelessSurface::updateMask()). It keeps the frame the program
/// wants for it, since a frameless window's pos() can read (0, 0) after hide, move and show,
/// and puts it back on show. Its size is fixed at its frame's, minimum and maximum both, through
/// every change of it: tiling compositors and window managers (sway) float such a window at its
/// own size rather than tile it.
class FramelessCardWindow : public QWidget
{
    Q_OBJECT
public:
    /// flags add to Qt::FramelessWindowHint; settle says how a show puts the window back on its
    /// frame (see FramelessSurface::keepPlace()). A window that settles Now is also shaped for
    /// its map (FramelessSurface::shapeForMap()).
    FramelessCardWindow(Qt::WindowFlags flags, FramelessSurface::Settle settle, double cornerRadius,
        QWidget *parent = nullptr);

    QWidget *content() const { return m_content; }
    /// Hosts content at the content rect, replacing (and deleting) the one before.
    void setContent(QWidget *content);

    /// The frame kept for the window; setFrame() moves it there at once.
    QRect frame() const { return m_frame; }
    void setFrame(const QRect &frame);
    QRect contentRect() const { return m_contentRect; }
    /// Moves and resizes the window to frame with its content at content, keeping what is on
    /// screen still (FramelessSurface::setGeometry()): until the window manager has applied
    /// the new geometry, the mask shows the card in the old geometry as well as in the new.
    void place(const QRect &frame, const QRect &content);

    /// Whether the window held the focus since it was last presented.
    bool wasActivated() const { return m_wasActivated; }

    /// The visible card, in the window's coordinates: by default the content rect with the
    /// corner radius.
    virtual QPainterPath shape() const;
    /// Clips the window to shape(), unless a geometry change is still on its way.
    void updateMask();

protected:
    /// place() for a window whose shape changed meanwhile in a way the content rect does not
    /// show (the popover's arrow): before is the shape it had.
    void placeFrom(
        const QPainterPath &before, const QRect &frame, const QRect &content, bool shapeChanged);
    /// Before a show in present(): a window shown again while it has the focus gets no
    /// activation, but it held the focus. So it does when Qt 6.4 kept it as the focus window
    /// while hidden: the FocusIn of the next show then changes nothing.
    void notePresenting();
    /// Whether the window asked to be at position lately: a move there is the program's own,
    /// reported late.
    bool requested(const QPoint &position) const { return m_requested.contains(position); }
    /// Takes a position the window manager put the window at as the one kept.
    void followMove(const QPoint &position) { m_frame.moveTopLeft(position); }

    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void rememberFrame(const QRect &frame);
    /// Widens the size limits to hold the size now and size, so that neither Qt nor the window
    /// system bounds a change between them; once the geometry has the new size, setFixedSize()
    /// narrows them to it again without resizing anything.
    void allowSize(const QSize &size);

    const FramelessSurface::Settle m_settle;
    const double m_cornerRadius;
    QWidget *m_content = nullptr;
    QRect m_frame;
    QRect m_contentRect;
    QList<QPoint> m_requested;
    bool m_geometryPending = false;
    bool m_wasActivated = false;
};

} // namespace platform
