// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

/// The keys of the app's settings in its defaults domain ("beadgrid").
namespace AppSettings {

/// true: a click for each key.
inline const QString keySound = QStringLiteral("keySound");
/// true: each key spoken; never together with keySound.
inline const QString speakCalculation = QStringLiteral("speakCalculation");
/// "system", "light" or "dark".
inline const QString appearance = QStringLiteral("appearance");
/// The skin's raw value ("plain", "warm", "cool").
inline const QString skin = QStringLiteral("skin");
/// true: the "灵动反馈" choice of the appearance menu.
inline const QString artFeedback = QStringLiteral("artFeedback");
/// true: the keyboard types into the calculator for good (`beadgrid --set-typing on`); it
/// also does, whatever this says, while a screen reader runs.
inline const QString keyboardTyping = QStringLiteral("keyboardTyping");

} // namespace AppSettings
