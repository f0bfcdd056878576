// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Calculator.h"

/// A calculator whose history holds count records of one finished calculation, a second
/// apart: the engine benchmarks' long history.
inline Calculator sampleHistory(qsizetype count)
{
    Calculator c;
    QList<CalculationRecord> records;
    records.reserve(count);
    for (qsizetype i = 0; i < count; ++i) {
        CalculationRecord r;
        r.formula = QStringLiteral("(12.5 + 3) × 4");
        r.steps
            = QStringList { QStringLiteral("12.5 + 3 = 15.5"), QStringLiteral("15.5 × 4 = 62") };
        r.result = QStringLiteral("62");
        r.date = 787654321.0 + double(i);
        records.append(r);
    }
    c.records = records;
    return c;
}
