// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QGraphicsEffect>
#include <QTransform>

/// The quarter turn with which the app's faces replace each other: a turn by angle degrees
/// about the vertical axis through the face's centre, in perspective 0.35, fully opaque only
/// when flat. In a transition the angle and the opacity run from the turned state to the
/// flat one along the animation.
struct CardTurn
{
    static constexpr double perspective = 0.35;

    double angle = 0;

    double opacity() const { return angle == 0 ? 1.0 : 0.0; }
    QTransform transform(const QSizeF &size) const;

    /// The look at transition progress t (0 turned, 1 flat) of a face entering from angle.
    static CardTurn entering(double fromAngle, double t) { return { fromAngle * (1 - t) }; }
    static double enteringOpacity(double t) { return t; }
};

/// Draws a widget turned and faded as a face transition asks.
class CardTurnEffect : public QGraphicsEffect
{
    Q_OBJECT
public:
    explicit CardTurnEffect(QObject *parent = nullptr);

    void setState(double angle, double opacity);
    double angle() const { return m_angle; }
    double opacity() const { return m_opacity; }

protected:
    void draw(QPainter *painter) override;

private:
    double m_angle = 0;
    double m_opacity = 1;
};
