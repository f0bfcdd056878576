// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "AppIntent.h"

#include <QColor>
#include <QList>

/// Records the intents a widget-mode panel hands over instead of performing them.
class RecordingPerformer : public IntentPerformer
{
public:
    void perform(const AppIntent &intent) override { intents.append(intent); }
    QList<AppIntent> intents;
};

// Blends a translucent colour onto an opaque one, channel by channel. Black at 0.1 over white
// gives 255 × 0.9, about 230. The result is opaque.
inline QColor over(const QColor &top, const QColor &bottom)
{
    const double a = top.alphaF();
    return QColor::fromRgbF(float(top.redF() * a + bottom.redF() * (1 - a)),
        float(top.greenF() * a + bottom.greenF() * (1 - a)),
        float(top.blueF() * a + bottom.blueF() * (1 - a)));
}

// The largest difference in one channel, from 0 to 255, with alpha ignored: (10, 20, 30) and (12,
// 20, 25) are 5 apart.
inline int colourDistance(const QColor &a, const QColor &b)
{
    return qMax(
        qAbs(a.red() - b.red()), qMax(qAbs(a.green() - b.green()), qAbs(a.blue() - b.blue())));
}

inline QByteArray describe(const QColor &c)
{
    return "rgb(" + QByteArray::number(c.red()) + "," + QByteArray::number(c.green()) + ","
        + QByteArray::number(c.blue()) + ")";
}
