// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

/// The keys a user types on the command line, as the calculator's keys.
namespace TypedKeys {

struct Key
{
    QString key;
    /// False for a text that is no key of the keypad, no history or copy key and no number:
    /// the calculator types it like digits.
    bool recognised = false;
};

/// ASCII spellings of the keypad's symbols become those keys: "*", "x" and "X" for "×", "/"
/// for "÷", "-" for "−", "+-" for "±", "bs" for "⌫", "ac" for "AC" (letters in either case).
/// Every other text stays as it is.
Key fromTyped(const QString &text);

} // namespace TypedKeys
