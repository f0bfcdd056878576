// SPDX-License-Identifier: GPL-3.0-or-later
#include "PanelAnimation.h"

#include "Clock.h"

#include <cmath>

namespace {

// valueAt() uses this twice: with the x points to turn the curve parameter into time, and with the
// y points to turn it into progress.
double bezier(double a, double b, double t)
{
    // One coordinate of the cubic with end points 0 and 1 and inner control points a, b.
    const double u = 1 - t;
    return 3 * u * u * t * a + 3 * u * t * t * b + t * t * t;
}

// The derivative of bezier() by t, used for the Newton step; the two have to change together.
double bezierSlope(double a, double b, double t)
{
    const double u = 1 - t;
    return 3 * u * u * a + 6 * u * t * (b - a) + 3 * t * t * (1 - b);
}

constexpr int frameMs = 16;

} // namespace

double TimingCurve::valueAt(double t) const
{
    if (t <= 0)
        return 0;
    if (t >= 1)
        return 1;
    // Solve x(s) = t for the curve parameter, Newton first, bisection if it stalls.
    double s = t;
    for (int i = 0; i < 8; ++i) {
        const double dx = bezier(x1, x2, s) - t;
        if (std::abs(dx) < 1e-9)
            return bezier(y1, y2, s);
        const double slope = bezierSlope(x1, x2, s);
        // Dividing by a slope near zero would throw s far off the curve, so bisection takes over.
        if (std::abs(slope) < 1e-7)
            break;
        s -= dx / slope;
    }
    // Halving works because x grows with s as long as x1 and x2 lie in [0, 1].
    double lo = 0, hi = 1;
    s = t;
    for (int i = 0; i < 60; ++i) {
        const double x = bezier(x1, x2, s);
        if (std::abs(x - t) < 1e-10)
            break;
        if (x < t)
            lo = s;
        else
            hi = s;
        s = (lo + hi) / 2;
    }
    return bezier(y1, y2, s);
}

PanelAnimation::PanelAnimation(int durationMs, TimingCurve curve, QObject *parent)
    : QObject(parent)
    , m_duration(durationMs)
    , m_curve(curve)
{ }

PanelAnimation::~PanelAnimation()
{
    // A pending frame is dropped without signals, unlike in finish().
    if (m_timer)
        platform::Clock::system().cancel(m_timer);
}

void PanelAnimation::start()
{
    if (m_timer)
        platform::Clock::system().cancel(m_timer);
    m_timer = 0;
    m_running = true;
    m_start = platform::Clock::system().monotonicMs();
    Q_EMIT frame(0);
    scheduleFrame();
}

void PanelAnimation::finish()
{
    if (m_timer)
        platform::Clock::system().cancel(m_timer);
    m_timer = 0;
    // Calling this at rest emits nothing.
    if (!m_running)
        return;
    // Cleared before the signals, so that slots read value() as 1 and a slot of finished() may
    // start the next run.
    m_running = false;
    Q_EMIT frame(1);
    Q_EMIT finished();
}

double PanelAnimation::value() const
{
    if (!m_running)
        return 1;
    const qint64 elapsed = platform::Clock::system().monotonicMs() - m_start;
    // A duration of zero counts as complete, avoiding the division.
    return m_curve.valueAt(m_duration > 0 ? double(elapsed) / m_duration : 1.0);
}

void PanelAnimation::scheduleFrame()
{
    // The last frame falls exactly on the end, so the animation rests at 1 on time.
    const qint64 elapsed = platform::Clock::system().monotonicMs() - m_start;
    // With 200 ms in total and 190 elapsed the delay is 10, not 16; once overdue it is 1.
    const int delay = int(qBound<qint64>(1, qint64(m_duration) - elapsed, qint64(frameMs)));
    m_timer = platform::Clock::system().schedule(delay, this, [this] { onFrame(); });
}

void PanelAnimation::onFrame()
{
    // This timer has fired, so finish() must not find its handle and cancel it.
    m_timer = 0;
    const qint64 elapsed = platform::Clock::system().monotonicMs() - m_start;
    if (elapsed >= m_duration) {
        finish();
        return;
    }
    Q_EMIT frame(value());
    scheduleFrame();
}
