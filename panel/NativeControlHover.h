// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QRectF>

class QPainter;
class QWidget;
struct Palette;

/// The hover highlight of the app's small controls: while the pointer is over an enabled
/// control, a rounded rectangle (radius 7) of primary at opacity 0.09 lies behind it.
///
/// Attach one to any control with NativeControlHover::attach(control): it tracks the pointer
/// (enter, leave, hide) and paints the highlight before the control paints itself, so the
/// control must leave its background unpainted.
class NativeControlHover : public QObject
{
    Q_OBJECT
public:
    static constexpr qreal cornerRadius = 7;
    static constexpr qreal opacity = 0.09;

    /// Attaches a hover highlight to control (owned by it); returns the existing one if any.
    static NativeControlHover *attach(QWidget *control);
    /// The highlight attached to control, or nullptr.
    static NativeControlHover *of(const QWidget *control);

    bool hovering() const { return m_hovering; }
    /// What is drawn: hovering and the control enabled.
    bool highlighted() const;

    /// Paints the highlight into rect as it looks while shown.
    static void paint(QPainter &painter, const QRectF &rect, const Palette &palette);

Q_SIGNALS:
    void hoveringChanged(bool hovering);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit NativeControlHover(QWidget *control);
    void setHovering(bool hovering);

    QWidget *m_control;
    bool m_hovering = false;
};
