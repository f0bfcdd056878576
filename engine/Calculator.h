// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "CalculationRecord.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

/// The whole calculator, history included, as one value. Only press() changes it.
struct Calculator
{
    static constexpr qsizetype historyPageSize = 3;
    static constexpr qsizetype stepPageSize = 4;

    std::optional<QList<CalculationRecord>> records;
    std::optional<QList<CalculationRecord>> clearedRecords;
    std::optional<bool> showingHistory;
    std::optional<qint64> historyPage;
    std::optional<QString> selectedRecordID;
    std::optional<qint64> stepPage;
    std::optional<QString> expression;
    std::optional<QStringList> steps;
    std::optional<QString> lastKey;
    QString display = QStringLiteral("0");
    std::optional<double> stored;
    std::optional<QString> operation;
    bool fresh = true;
    QString caption = QStringLiteral("珠格");

    /// records, or an empty list when absent.
    QList<CalculationRecord> history() const;
    bool isHistory() const;
    /// The history page actually shown: historyPage clamped to the pages there are.
    qint64 page() const;
    /// Pages of historyPageSize records; 0 without records.
    qint64 pageCount() const;
    /// Pages of stepPageSize step lines for a record of steps lines; 0 without steps.
    static qint64 stepPageCount(qsizetype steps);
    std::optional<CalculationRecord> selectedRecord() const;

    /// Applies one key text (CalculatorKeys). Any text is accepted; unknown texts are typed
    /// like digits.
    void press(const QString &key);

    /// Whether key leaves the record lists as they are but for a record it adds in front of
    /// records; false for the history keys, whose effect depends on the records.
    static bool keepsRecords(const QString &key);
    /// Whether key copies (CalculatorKeys::copy, or copyRecordPrefix and an identity text).
    static bool isCopyKey(const QString &key);
    /// What the copy key puts on the clipboard: the display, or the result of the record it
    /// names; empty when there is nothing to copy.
    QString copyText(const QString &key) const;

    /// "%.12g" with "." as the decimal point whatever the locale; either zero gives "0".
    static QString format(double value);
    /// The value of a display text when it is plain decimal text with a finite value.
    static std::optional<double> parse(const QString &text);

    friend bool operator==(const Calculator &, const Calculator &) = default;

private:
    // The parts of press(); the first two return false for a key that is not theirs.
    bool pressHistoryKey(const QString &key);
    bool pressEditingKey(const QString &key);
    void pressOperator(const QString &key);
    void type(const QString &key);
};
