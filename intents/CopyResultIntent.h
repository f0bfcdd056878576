// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "IntentOutcome.h"

#include <QString>

/// Puts a text, fixed when the widget was drawn, on the clipboard.
struct CopyResultIntent
{
    static inline const QString title = QStringLiteral("复制计算结果");
    static inline const QString resultTitle = QStringLiteral("结果");
    static constexpr bool openAppWhenRun = false;

    QString result;

    CopyResultIntent() = default;
    explicit CopyResultIntent(const QString &result)
        : result(result)
    { }

    /// Copies result unless it is empty.
    IntentOutcome perform() const;

    friend bool operator==(const CopyResultIntent &, const CopyResultIntent &) = default;
};
