// SPDX-License-Identifier: GPL-3.0-or-later
#include "FormulaTokens.h"

#include <QTest>

using Tokens = QList<FormulaToken>;

// Table-driven checks of formulaTokens and highlightedToken. QtTest runs a _data slot first and
// then the slot of the same name once for each row, fetching the row's columns by name. An
// expected token gives its position, its text and whether it is an operator, so a row pins order
// and trimming as well as the split.
class TestFormulaTokens : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void tokens_data();
    void tokens();
    void highlight_data();
    void highlight();
};

void TestFormulaTokens::tokens_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<Tokens>("expected");

    QTest::newRow("worked example")
        << "(2 + 3) × 4 ="
        << Tokens { { 0, "(2", false }, { 1, "+", true }, { 2, "3)", false }, { 3, "×", true },
               { 4, "4", false }, { 5, "=", true } };
    QTest::newRow("division by zero")
        << "5 ÷ 0 ="
        << Tokens { { 0, "5", false }, { 1, "÷", true }, { 2, "0", false }, { 3, "=", true } };
    // The minus operator is the character "−", not the keyboard hyphen, so "-5" stays one number.
    QTest::newRow("negative number keeps its hyphen")
        << "-5 ×" << Tokens { { 0, "-5", false }, { 1, "×", true } };
    QTest::newRow("error") << "错误 +" << Tokens { { 0, "错误", false }, { 1, "+", true } };
    QTest::newRow("name") << "珠格" << Tokens { { 0, "珠格", false } };
    QTest::newRow("empty") << "" << Tokens {};
    QTest::newRow("padded digit") << "  7  " << Tokens { { 0, "7", false } };
    QTest::newRow("operator alone") << "+" << Tokens { { 0, "+", true } };
    QTest::newRow("percent") << "12%" << Tokens { { 0, "12", false }, { 1, "%", true } };
    QTest::newRow("sign") << "±3" << Tokens { { 0, "±", true }, { 1, "3", false } };
    QTest::newRow("inner whitespace kept") << "a b" << Tokens { { 0, "a b", false } };
    QTest::newRow("tabs trimmed, line breaks kept")
        << "\t1\n\t+" << Tokens { { 0, "1\n", false }, { 1, "+", true } };
    QTest::newRow("hyphen is not an operator") << "3 - 1" << Tokens { { 0, "3 - 1", false } };
    // U+0301 joins the "+" before it into one visible character. Looking at single code units
    // would find a "+" operator here, but the pair must stay plain text.
    QTest::newRow("combined mark makes no operator")
        << "+\u0301" << Tokens { { 0, "+\u0301", false } };
}

void TestFormulaTokens::tokens()
{
    QFETCH(QString, text);
    QTEST(formulaTokens(text), "expected");
}

void TestFormulaTokens::highlight_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("symbol");
    // QTEST looks the column up with the type of the tested value, so it must be exactly what
    // highlightedToken returns. That is why the numbers below are wrapped in qsizetype.
    QTest::addColumn<qsizetype>("index");
    // The tokens are "(2", "+", "3)", "+", "4", "=", so "+" stands at 1 and 3 and the later one
    // wins.
    QTest::newRow("last matching operator") << "(2 + 3) + 4 ="
                                            << "+" << qsizetype(3);
    QTest::newRow("no match") << "5 ×"
                              << "−" << qsizetype(-1);
    QTest::newRow("equals") << "5 × 4 ="
                            << "=" << qsizetype(3);
    QTest::newRow("text never matches") << "5"
                                        << "5" << qsizetype(-1);
}

void TestFormulaTokens::highlight()
{
    QFETCH(QString, text);
    QFETCH(QString, symbol);
    QTEST(highlightedToken(formulaTokens(text), symbol), "index");
}

QTEST_GUILESS_MAIN(TestFormulaTokens)
#include "tst_formulatokens.moc"
