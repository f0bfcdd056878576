// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>

#include <functional>

namespace platform {
class Clock;
}

/// The standard timing curves, as cubic Bézier curves from (0, 0) to (1, 1).
struct TimingCurve
{
    double x1, y1, x2, y2;

    static TimingCurve easeOut() { return { 0.0, 0.0, 0.58, 1.0 }; }
    static TimingCurve easeInOut() { return { 0.42, 0.0, 0.58, 1.0 }; }
    static TimingCurve linear() { return { 0.0, 0.0, 1.0, 1.0 }; }

    /// The curve's value at time fraction t in [0, 1].
    double valueAt(double t) const;
};

/// A value running from 0 to 1 over a duration on the injectable clock, redrawn every 16 ms.
/// value() is computed from the clock's current time, so it is exact at any moment a test
/// steps to, whether or not a frame fell due exactly then.
class PanelAnimation : public QObject
{
    Q_OBJECT
public:
    explicit PanelAnimation(int durationMs, TimingCurve curve, QObject *parent = nullptr);
    ~PanelAnimation() override;

    /// Restarts from 0 (cancelling a run in progress).
    void start();
    /// Stops and rests at 1.
    void finish();
    bool isRunning() const { return m_running; }
    /// 1 at rest.
    double value() const;

Q_SIGNALS:
    void frame(double value);
    void finished();

private:
    void scheduleFrame();
    void onFrame();

    int m_duration;
    TimingCurve m_curve;
    bool m_running = false;
    qint64 m_start = 0;
    quint64 m_timer = 0;
};
