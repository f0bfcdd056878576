// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QString>

/// The pieces of a caption line: operators, and the runs of text between them.
struct FormulaToken
{
    qint64 id = 0;
    QString text;
    bool operation = false;

    friend bool operator==(const FormulaToken &, const FormulaToken &) = default;
};

/// Splits a caption at the operator characters "+−×÷=%±", walking user-perceived
/// characters; runs are trimmed of spaces and tabs and dropped when empty.
QList<FormulaToken> formulaTokens(const QString &text);

/// The index of the token to highlight for activeSymbol: the last operator token equal to
/// it, or -1.
qsizetype highlightedToken(const QList<FormulaToken> &tokens, const QString &activeSymbol);
