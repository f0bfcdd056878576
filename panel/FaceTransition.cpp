// SPDX-License-Identifier: GPL-3.0-or-later
#include "FaceTransition.h"

#include "CardTurn.h"
#include "PanelAnimation.h"

// Runs one animation that turns and fades the entering face in while the leaving one fades out.
// run gives the faces a CardTurnEffect, onFrame feeds those effects, and onFinished hides the
// leaving face and removes them. The faces are held by QPointer, so one that is deleted midway is
// skipped.
FaceTransition::FaceTransition(QObject *parent)
    : QObject(parent)
    , m_animation(new PanelAnimation(durationMs, TimingCurve::easeInOut(), this))
{
    connect(m_animation, &PanelAnimation::frame, this, &FaceTransition::onFrame);
    connect(m_animation, &PanelAnimation::finished, this, &FaceTransition::onFinished);
}

void FaceTransition::run(QWidget *leaving, QWidget *entering, double fromAngle)
{
    // Settles a transition still under way before its two pointers are replaced.
    finish();
    m_leaving = leaving;
    m_entering = entering;
    m_fromAngle = fromAngle;
    if (m_leaving && m_leaving != m_entering)
        m_leaving->setGraphicsEffect(new CardTurnEffect);
    if (m_entering) {
        m_entering->setGraphicsEffect(new CardTurnEffect);
        m_entering->show();
        m_entering->raise();
    }
    m_animation->start();
}

void FaceTransition::finish()
{
    m_animation->finish();
}

bool FaceTransition::isRunning() const
{
    return m_animation->isRunning();
}

double FaceTransition::progress() const
{
    return m_animation->value();
}

void FaceTransition::onFrame(double t)
{
    if (m_entering) {
        if (auto *effect = qobject_cast<CardTurnEffect *>(m_entering->graphicsEffect())) {
            // From 90 degrees, t = 0.25 gives 67.5 degrees at opacity 0.25, while the leaving face
            // stays flat at 0.75.
            const CardTurn turn = CardTurn::entering(m_fromAngle, t);
            effect->setState(turn.angle, CardTurn::enteringOpacity(t));
        }
    }
    if (m_leaving && m_leaving != m_entering) {
        if (auto *effect = qobject_cast<CardTurnEffect *>(m_leaving->graphicsEffect()))
            effect->setState(0, 1 - t);
    }
}

void FaceTransition::onFinished()
{
    // A widget given as both faces counts as entering only; hiding it here would leave nothing
    // shown.
    if (m_leaving && m_leaving != m_entering) {
        m_leaving->hide();
        m_leaving->setGraphicsEffect(nullptr);
    }
    if (m_entering)
        m_entering->setGraphicsEffect(nullptr);
    m_leaving.clear();
    m_entering.clear();
}
