#pragma once

#include "IntentOutcome.h"

struct Calculator;

#include <QString>

/// Presses one key on the widget's stored calculator (or copies, for the copy keys).
struct CalculateIntent
{
    static inline const QString title = QStringLiteral("计算");
    static inline const QString keyTitle = QStringLiteral("按键");
    static constexpr bool openAppWhenRun = false;

    QString key = QStringLiteral("AC");

    CalculateIntent() = default;
    explicit CalculateIntent(const QString &key)
        : key(key)
    { }

    /// Loads the widget's calculator, presses key and saves it, all under the store's lock;
    /// the copy keys copy instead and leave the store untouched.
    IntentOutcome perform() const;
    /// Whether perform() reads, changes and writes the store under its lock (every key but
    /// the copy keys, which only read).
    bool changesStore() const;
    /// What perform() does to the stored calculator for a key that changes it.
    void apply(Calculator &calculator) const;

    friend bool operator==(const CalculateIntent &, const CalculateIntent &) = default;
};
