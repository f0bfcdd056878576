// SPDX-License-Identifier: GPL-3.0-or-later
#include "FormulaTokens.h"

#include <QTextBoundaryFinder>

namespace {

// Cuts a caption into operator and text tokens in one pass over its graphemes; the look-up then
// searches those tokens backwards, so that a repeated symbol resolves to its last use.
bool isOperator(QStringView grapheme)
{
    // A match needs a grapheme of a single UTF-16 unit, so an operator carrying a combining mark
    // stays text, and so does the ASCII hyphen, which is not in this list.
    static const QString operators = QStringLiteral("+−×÷=%±");
    return grapheme.size() == 1 && operators.contains(grapheme.front());
}

QStringView trimmedRun(QStringView run)
{
    auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    qsizetype begin = 0;
    qsizetype end = run.size();
    while (begin < end && blank(run[begin]))
        ++begin;
    while (end > begin && blank(run[end - 1]))
        --end;
    return run.mid(begin, end - begin);
}

} // namespace

QList<FormulaToken> formulaTokens(const QString &text)
{
    QList<FormulaToken> tokens;
    qsizetype runStart = 0;
    // Ids are list positions: each token takes the size of the list before it is appended.
    auto flush = [&](qsizetype runEnd) {
        const QStringView run = trimmedRun(QStringView(text).mid(runStart, runEnd - runStart));
        if (!run.isEmpty())
            tokens.append({ tokens.size(), run.toString(), false });
    };

    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    for (qsizetype end = graphemes.toNextBoundary(); end != -1;
         start = end, end = graphemes.toNextBoundary()) {
        const QStringView grapheme = QStringView(text).mid(start, end - start);
        if (isOperator(grapheme)) {
            flush(start);
            tokens.append({ tokens.size(), grapheme.toString(), true });
            runStart = end;
        }
    }
    // No operator follows the last run, so it is flushed here: "12 + 3" gives 12, + and 3.
    flush(text.size());
    return tokens;
}

qsizetype highlightedToken(const QList<FormulaToken> &tokens, const QString &activeSymbol)
{
    for (qsizetype i = tokens.size() - 1; i >= 0; --i) {
        if (tokens[i].operation && tokens[i].text == activeSymbol)
            return i;
    }
    return -1;
}
