// SPDX-License-Identifier: GPL-3.0-or-later
#include "CalculatorAudio.h"

#include <QTest>

class TestNumberTokens : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void tokens_data();
    void tokens();
};

void TestNumberTokens::tokens_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected"); // tokens joined by spaces

    const auto row = [](const char *text, const char *expected) {
        QTest::newRow(text) << QString::fromUtf8(text) << QString::fromUtf8(expected);
    };
    row("0", "d0");
    row("7", "d7");
    row("10", "ten");
    row("12", "ten d2");
    row("20", "d2 ten");
    row("105", "d1 hundred d0 d5");
    row("1000", "d1 thousand");
    row("1010", "d1 thousand d0 d1 ten");
    row("10000", "d1 wan");
    row("100000000", "d1 yi");
    row("123456789", "d1 yi d2 thousand d3 hundred d4 ten d5 wan d6 thousand d7 hundred d8 ten d9");
    row("0.5", "d0 dot d5");
    row("12.5", "ten d2 dot d5");
    row("-3", "negative d3");
    row("-7", "negative d7");
    // Spelled from the decimal text, digit for digit, with no binary noise.
    row("0.333333333333", "d0 dot d3 d3 d3 d3 d3 d3 d3 d3 d3 d3 d3 d3");
    row("0.3", "d0 dot d3");
    row("1e+28", "d1 exponent d2 ten d8 power");
    row("1E+5", "d1 exponent d5 power");
    row("-2.5e-07", "negative d2 dot d5 exponent negative d7 power");
    row("错误", "error");
    // Text that is not plain decimal is read character by character.
    row("1,000", "d1 d0 d0 d0");
    row("inf", "");
    row("nan", "");
    row("1.2.3", "d1 dot d2 dot d3");
    row("\u0663", "d\u0663"); // a numeric character outside the table
    row("", "d0");
    row("e5", "d5"); // one piece: no exponent
    row("1e2e3", "d1"); // more than two pieces: no exponent either
    row("错误!", "");
}

void TestNumberTokens::tokens()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(CalculatorAudio::numberTokens(text).join(u' '), expected);
}

QTEST_GUILESS_MAIN(TestNumberTokens)
#include "tst_numbertokens.moc"
