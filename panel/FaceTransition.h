// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

class PanelAnimation;

/// The card turn between two faces of the app: the entering face turns in from ±90 degrees
/// while it fades in, the leaving one fades out; ease-in-out over 0.18 s.
class FaceTransition : public QObject
{
    Q_OBJECT
public:
    static constexpr int durationMs = 180;

    explicit FaceTransition(QObject *parent = nullptr);

    void run(QWidget *leaving, QWidget *entering, double fromAngle);
    /// Ends a running transition at once: the entering face flat, the leaving one hidden.
    void finish();
    bool isRunning() const;
    /// 0 … 1 along the curve; 1 at rest.
    double progress() const;
    QWidget *entering() const { return m_entering; }
    QWidget *leaving() const { return m_leaving; }

private:
    void onFrame(double t);
    void onFinished();

    PanelAnimation *m_animation;
    QPointer<QWidget> m_leaving;
    QPointer<QWidget> m_entering;
    double m_fromAngle = 0;
};
