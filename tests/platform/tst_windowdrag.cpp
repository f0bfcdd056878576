// SPDX-License-Identifier: GPL-3.0-or-later
#include "WindowDrag.h"

#include <QTest>

#include <optional>

// A window dragged by its background follows the pointer from the press on, once the pointer
// has left the slack around the press; a click within the slack moves nothing.
class WindowDragTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void follows_data();
    void follows();
    void nothingWithoutAPress();
};

void WindowDragTest::follows_data()
{
    // Each row gives the slack, the pointer's offsets from the press, the result expected from the
    // last moveTo(), and whether release() reports a move.
    QTest::addColumn<int>("threshold");
    QTest::addColumn<QList<QPoint>>("motions");
    QTest::addColumn<std::optional<QPoint>>("last");
    QTest::addColumn<bool>("moved");
    const std::optional<QPoint> none;
    QTest::newRow("no slack: the first motion moves")
        << 0 << QList<QPoint> { { 1, 0 } } << std::optional(QPoint(101, 50)) << true;
    // The offsets here add up to 2 at most, below the slack of 3, while the (2, 1) of the next row
    // adds up to exactly 3 and must already move the window.
    QTest::newRow("a jitter within the slack")
        << 3 << QList<QPoint> { { 1, 1 }, { 0, 2 } } << none << false;
    QTest::newRow("out of the slack")
        << 3 << QList<QPoint> { { 2, 1 } } << std::optional(QPoint(102, 51)) << true;
    // The second motion is within the slack again but must still count: 100 + 1 gives 101.
    QTest::newRow("back near the press once moving")
        << 3 << QList<QPoint> { { 5, 0 }, { 1, 0 } } << std::optional(QPoint(101, 50)) << true;
}

void WindowDragTest::follows()
{
    QFETCH(int, threshold);
    QFETCH(QList<QPoint>, motions);
    QFETCH(std::optional<QPoint>, last);
    QFETCH(bool, moved);
    platform::WindowDrag drag(threshold);
    const QPoint press(400, 300);
    drag.press(press, QPoint(100, 50));
    QVERIFY(drag.isActive());
    std::optional<QPoint> target;
    // Only the result of the last motion is kept, so earlier motions matter just through the state
    // they leave in drag.
    for (const QPoint &motion : std::as_const(motions))
        target = drag.moveTo(press + motion);
    QCOMPARE(target, last);
    QCOMPARE(drag.release(), moved);
    QVERIFY(!drag.isActive());
    // The offset is far beyond every slack in the table, so only the ended drag can explain an
    // empty result.
    QCOMPARE(drag.moveTo(press + QPoint(50, 50)), std::nullopt);
}

void WindowDragTest::nothingWithoutAPress()
{
    platform::WindowDrag drag;
    QCOMPARE(drag.moveTo(QPoint(10, 10)), std::nullopt);
    QVERIFY(!drag.release());
}

QTEST_GUILESS_MAIN(WindowDragTest)
#include "tst_windowdrag.moc"
