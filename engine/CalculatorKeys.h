// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

/// The key texts Calculator::press() understands besides digits and ".", as the views send
/// them and intents carry them. A prefixed key is followed by a record's identity text (the
/// delete key by several, joined by ",").
namespace CalculatorKeys {

inline const QString plus = QStringLiteral("+");
inline const QString minus = QStringLiteral("−");
inline const QString times = QStringLiteral("×");
inline const QString divide = QStringLiteral("÷");
inline const QString equals = QStringLiteral("=");
inline const QString allClear = QStringLiteral("AC");
inline const QString backspace = QStringLiteral("⌫");
inline const QString sign = QStringLiteral("±");
inline const QString percent = QStringLiteral("%");
inline const QString point = QStringLiteral(".");

inline const QString flip = QStringLiteral("翻转");
inline const QString previousPage = QStringLiteral("上一页");
inline const QString nextPage = QStringLiteral("下一页");
inline const QString backToRecords = QStringLiteral("返回记录");
inline const QString previousStepPage = QStringLiteral("过程上一页");
inline const QString nextStepPage = QStringLiteral("过程下一页");
inline const QString clearHistory = QStringLiteral("清空记录");
inline const QString undoClear = QStringLiteral("撤销清空");
inline const QString copy = QStringLiteral("复制");

inline const QString recordPrefix = QStringLiteral("记录:");
inline const QString deleteRecordsPrefix = QStringLiteral("删除记录:");
inline const QString copyRecordPrefix = QStringLiteral("复制记录:");

} // namespace CalculatorKeys
