// SPDX-License-Identifier: GPL-3.0-or-later
#include "KeyboardTyping.h"

#include "CalculatorKeys.h"

namespace KeyboardTyping {

std::optional<QString> keyFor(int key, const QString &text, Qt::KeyboardModifiers modifiers)
{
    if (modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return std::nullopt;
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return CalculatorKeys::equals;
    case Qt::Key_Backspace:
        return CalculatorKeys::backspace;
    case Qt::Key_Delete:
        return CalculatorKeys::allClear;
    default:
        break;
    }
    // The character, not the key code: it follows the keyboard layout, and the numpad's keys
    // carry the same characters as the main ones.
    if (text.size() != 1)
        return std::nullopt;
    const QChar c = text.at(0);
    if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
        return QString(c);
    switch (c.unicode()) {
    case '.':
    case ',':
        return CalculatorKeys::point;
    case '+':
        return CalculatorKeys::plus;
    case '-':
    case 0x2212:
        return CalculatorKeys::minus;
    case '*':
    case 'x':
    case 'X':
    case 0x00d7:
        return CalculatorKeys::times;
    case '/':
    case 0x00f7:
        return CalculatorKeys::divide;
    case '%':
        return CalculatorKeys::percent;
    case '=':
        return CalculatorKeys::equals;
    default:
        return std::nullopt;
    }
}

} // namespace KeyboardTyping
