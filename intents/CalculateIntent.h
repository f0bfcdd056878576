// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "IntentOutcome.h"

struct Calculator;

#include <QList>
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
    /// Performs intents in order, each run of keys that change the store as one change: one
    /// lock, one read, one write, so that no other process's key comes between them and a
    /// failure saves none of them. A copy key among them copies what the keys before it made,
    /// once they are saved; the keys after a failed copy are not performed.
    static IntentOutcome performTogether(const QList<CalculateIntent> &intents);
    /// Whether perform() reads, changes and writes the store under its lock (every key but
    /// the copy keys, which only read).
    bool changesStore() const;
    /// What perform() does to the stored calculator for a key that changes it.
    void apply(Calculator &calculator) const;

    friend bool operator==(const CalculateIntent &, const CalculateIntent &) = default;
};
