// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <optional>

namespace KeyboardTyping {

/// The panel key a typed key stands for: the digits, "." and "," (the decimal point),
/// "+ - * x / %" (x and * for "×", / for "÷"), "=" and Enter or Return, Backspace ("⌫") and
/// Delete ("AC"), from the main keys or the numpad; nothing for any other key, or for a key
/// held with Ctrl, Alt or Meta (those are the desktop's and the toolkit's shortcuts).
std::optional<QString> keyFor(int key, const QString &text, Qt::KeyboardModifiers modifiers);

} // namespace KeyboardTyping
