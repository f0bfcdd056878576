// SPDX-License-Identifier: GPL-3.0-or-later
#include "ShellGeometry.h"

#include <QTest>

// Screens below are Qt screens (y down): a 1440-point-wide screen with a 30-point top panel.

namespace {

const QRect wideScreen(0, 0, 1440, 900);
const QRect wideAvailable(0, 30, 1440, 870);

// A tray icon of 24 × 24 points centred on x, in the top panel.
QRectF iconAt(double centreX)
{
    return QRectF(centreX - 12, 3, 24, 24);
}

} // namespace

class ShellGeometryTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void rounding_data();
    void rounding();
    void popoverUnderIcon_data();
    void popoverUnderIcon();
    void popoverStaysOnScreenUnderABottomTray();
    void popoverWithoutScreenFollowsTheIcon();
    void historyOpensInPopover();
    void popoverAtTheRightEndOpensOnScreen();
    void popoverAtTheLeftEndKeepsTheKeypadStill();
    void historyOpensInWindow();
    void railOpensInWindow();
    void centredOnAvailableArea_data();
    void centredOnAvailableArea();
    void screenUnderPointer_data();
    void screenUnderPointer();
    void dockZone_data();
    void dockZone();
};

void ShellGeometryTest::rounding_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("rounded");
    QTest::newRow("half up") << 2.5 << 3;
    QTest::newRow("half away from zero") << -2.5 << -3;
    QTest::newRow("below half") << 1.49 << 1;
    QTest::newRow("whole") << 230.0 << 230;
}

void ShellGeometryTest::rounding()
{
    QFETCH(double, value);
    QFETCH(int, rounded);
    QCOMPARE(shell::roundPoints(value), rounded);
}

void ShellGeometryTest::popoverUnderIcon_data()
{
    QTest::addColumn<double>("iconX");
    QTest::addColumn<QRect>("available");
    QTest::addColumn<double>("centerX");
    QTest::addColumn<int>("left");
    QTest::addColumn<double>("arrowX");

    QTest::newRow("middle of the screen") << 720.0 << wideAvailable << 720.0 << 560 << 160.0;
    QTest::newRow("near the right end") << 1300.0 << wideAvailable << 1228.0 << 1068 << 232.0;
    // Beyond the straight part of the card's top edge (20 + 10 from its end) the card moves
    // right rather than the arrow left...
    QTest::newRow("at the right end") << 1400.0 << wideAvailable << 1228.0 << 1110 << 290.0;
    // ... as far as the screen's edge, with the arrow over the card's corner.
    QTest::newRow("last in the panel") << 1428.0 << wideAvailable << 1228.0 << 1120 << 308.0;
    QTest::newRow("near the left end") << 300.0 << wideAvailable << 398.0 << 238 << 62.0;
    QTest::newRow("on a second screen")
        << 1800.0 << QRect(1440, 30, 1920, 1050) << 1838.0 << 1678 << 122.0;
    QTest::newRow("at the right end of a second screen")
        << 3350.0 << QRect(1440, 30, 1920, 1050) << 3148.0 << 3040 << 310.0;
    // 500 points cannot hold both limits (398 from the left, 212 from the right); the card
    // moves left for the arrow as far as the open sidebar still fits.
    QTest::newRow("narrow screen, left limit wins")
        << 250.0 << QRect(0, 30, 500, 870) << 398.0 << 230 << 20.0;
    // An icon first in the panel gets the arrow nearest it, over the card's square corner: the
    // sidebar keeps its room, so that the keypad stays where it is as it unfolds.
    QTest::newRow("first in the panel") << 12.0 << wideAvailable << 398.0 << 230 << -218.0;
}

void ShellGeometryTest::popoverUnderIcon()
{
    QFETCH(double, iconX);
    QFETCH(QRect, available);
    QFETCH(double, centerX);
    QFETCH(int, left);
    QFETCH(double, arrowX);

    const shell::PopoverAnchor anchor = shell::anchorPopover(iconAt(iconX), available);
    QCOMPARE(anchor.anchorX, iconX);
    QCOMPARE(anchor.centerX, centerX);
    // The icon ends at 27, inside the 30-point panel: the popover hangs from the panel's edge.
    QCOMPARE(anchor.topY, 30.0);

    const shell::PopoverPlacement placement
        = shell::placePopover(anchor, 0, QSize(shell::calculatorWidth, shell::popoverHeight));
    QCOMPARE(placement.frame, QRect(left, 30, 320, 408));
    QCOMPARE(placement.menuArrowX, arrowX);
    // The arrow's tip is at the icon's centre on screen.
    QCOMPARE(placement.frame.x() + placement.menuArrowX, iconX);
}

void ShellGeometryTest::popoverStaysOnScreenUnderABottomTray()
{
    const QRect available(0, 0, 1440, 870);
    const shell::PopoverAnchor anchor = shell::anchorPopover(QRectF(700, 873, 24, 24), available);
    QCOMPARE(anchor.topY, 870.0 - 408);
    const QRect frame = shell::placePopover(anchor, 0, QSize(320, 408)).frame;
    QVERIFY(available.contains(frame));
}

void ShellGeometryTest::popoverWithoutScreenFollowsTheIcon()
{
    const shell::PopoverAnchor anchor = shell::anchorPopover(iconAt(100), std::nullopt);
    QCOMPARE(anchor.centerX, 100.0);
    QCOMPARE(anchor.topY, 27.0);
    QCOMPARE(shell::placePopover(anchor, 0, QSize(320, 408)).frame.x(), -60);
}

void ShellGeometryTest::historyOpensInPopover()
{
    const shell::PopoverAnchor anchor = shell::anchorPopover(iconAt(1300), wideAvailable);
    const shell::PopoverPlacement closed = shell::placePopover(anchor, 0, QSize(320, 408));
    QCOMPARE(closed.content, QRect(0, 0, 320, 408));
    const QRect openFrame(1228 - 390, 30, 550, 408);
    // Every frame of the sidebar animation, down to the last one: the panel keeps the room of
    // the open sidebar, and the view inside it keeps the calculator (and the arrow's tip)
    // where they were on screen.
    for (double width : { 1.0, 43.0, 115.0, 229.0, 230.0 }) {
        const shell::PopoverPlacement open
            = shell::placePopover(anchor, width, QSize(int(320 + width), 408));
        QCOMPARE(open.frame, openFrame);
        QCOMPARE(open.content, QRect(230 - int(width), 0, 320 + int(width), 408));
        const int viewLeft = open.frame.x() + open.content.x();
        QCOMPARE(viewLeft + int(width), closed.frame.x());
        QCOMPARE(open.menuArrowX, closed.menuArrowX + width);
        QCOMPARE(viewLeft + open.menuArrowX, 1300.0);
    }
    // Fully open history and rail stay inside the available area.
    const QRect full = shell::placePopover(anchor, 230, QSize(594, 408)).frame;
    QVERIFY(wideAvailable.contains(full));
    QCOMPARE(full.right() + 1, 1440 - 8);
    // A rail on its way keeps its room as well.
    QCOMPARE(shell::placePopover(anchor, 0, QSize(330, 408)).frame.width(), 364);
    // Closed while the panel keeps its room: nothing moves, the arrow included.
    const shell::PopoverPlacement kept
        = shell::placePopover(anchor, 0, QSize(320, 408), /*historyRoomKept*/ true);
    QCOMPARE(kept.frame, openFrame);
    QCOMPARE(kept.content, QRect(230, 0, 320, 408));
    QCOMPARE(kept.frame.x() + kept.content.x() + kept.menuArrowX, 1300.0);
}

void ShellGeometryTest::popoverAtTheRightEndOpensOnScreen()
{
    // The icon last in the panel, 12 points from the screen's edge: the card sits against the
    // edge, and stays there whatever opens, the arrow at the icon all along.
    const shell::PopoverAnchor anchor = shell::anchorPopover(iconAt(1428), wideAvailable);
    std::optional<QRect> railFrame;
    for (double rail : { 0.0, 1.0, 20.0, 43.0, 44.0 }) {
        const shell::PopoverPlacement placed
            = shell::placePopover(anchor, 0, QSize(int(320 + rail), 408));
        const int viewLeft = placed.frame.x() + placed.content.x();
        QVERIFY(wideAvailable.contains(placed.frame));
        QCOMPARE(viewLeft + placed.content.width(), 1440);
        QCOMPARE(viewLeft + placed.menuArrowX, 1428.0);
        // While the rail opens the frame keeps its room and its place; the card moves in it.
        if (rail > 0) {
            if (!railFrame)
                railFrame = placed.frame;
            QCOMPARE(placed.frame, *railFrame);
        }
    }
    std::optional<QRect> historyFrame;
    for (double history : { 1.0, 115.0, 230.0 }) {
        const shell::PopoverPlacement placed
            = shell::placePopover(anchor, history, QSize(int(320 + history), 408));
        const int viewLeft = placed.frame.x() + placed.content.x();
        QVERIFY(wideAvailable.contains(placed.frame));
        // The sidebar grows to the left; the calculator does not move.
        QCOMPARE(viewLeft + int(history), 1120);
        QCOMPARE(viewLeft + placed.menuArrowX, 1428.0);
        if (!historyFrame)
            historyFrame = placed.frame;
        QCOMPARE(placed.frame, *historyFrame);
    }
}

void ShellGeometryTest::popoverAtTheLeftEndKeepsTheKeypadStill()
{
    // The icon first in the panel: the card does not move left beyond the open sidebar's room,
    // so that the calculator stays put while the sidebar unfolds, and the arrow's tip reaches
    // the icon once the sidebar is open.
    const shell::PopoverAnchor anchor = shell::anchorPopover(iconAt(12), wideAvailable);
    for (double history : { 0.0, 1.0, 115.0, 230.0 }) {
        const shell::PopoverPlacement placed
            = shell::placePopover(anchor, history, QSize(int(320 + history), 408), true);
        const int viewLeft = placed.frame.x() + placed.content.x();
        QVERIFY(wideAvailable.contains(placed.frame));
        QCOMPARE(viewLeft + int(history), 230);
        QCOMPARE(viewLeft + placed.menuArrowX, 12.0);
    }
}

void ShellGeometryTest::historyOpensInWindow()
{
    const QRect window(560, 256, 320, 418);
    const double calculatorX = window.x();
    const QRect open(330, 256, 550, 418);
    for (double width : { 1.0, 43.0, 187.0, 230.0 }) {
        // The window is widened once; the view moves inside it.
        QCOMPARE(shell::resizedWindowFrame(window, calculatorX, width, 0), open);
        const QRect content = shell::contentRect(width, 0, 418);
        QCOMPARE(content.width(), 320 + int(width));
        QCOMPARE(content.height(), 418);
        // The calculator column has not moved on screen.
        QCOMPARE(open.x() + content.x() + width, calculatorX);
    }
    // Closing it again gives the window back exactly.
    QCOMPARE(shell::resizedWindowFrame(open, calculatorX, 0, 0), window);
    QCOMPARE(shell::contentRect(0, 0, 418), QRect(0, 0, 320, 418));
    // Unless the window keeps the room: then the calculator stays inside it.
    QCOMPARE(shell::resizedWindowFrame(open, calculatorX, 0, 0, /*historyRoomKept*/ true), open);
    QCOMPARE(shell::contentRect(0, 0, 418, /*historyRoomKept*/ true), QRect(230, 0, 320, 418));
    QCOMPARE(shell::resizedWindowFrame(open, calculatorX, 0, 44, true), QRect(330, 256, 594, 418));
}

void ShellGeometryTest::railOpensInWindow()
{
    const QRect window(560, 256, 320, 418);
    for (double width : { 1.0, 22.0, 44.0 }) {
        QCOMPARE(shell::resizedWindowFrame(window, 560, 0, width), QRect(560, 256, 364, 418));
        QCOMPARE(shell::contentRect(0, width, 418), QRect(0, 0, 320 + int(width), 418));
    }
    QCOMPARE(shell::resizedWindowFrame(window, 560, 230, 44), QRect(330, 256, 594, 418));
}

void ShellGeometryTest::centredOnAvailableArea_data()
{
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QPoint>("origin");
    QTest::newRow("wide screen") << wideAvailable << QSize(320, 418) << QPoint(560, 256);
    QTest::newRow("second screen")
        << QRect(1440, 0, 1920, 1080) << QSize(320, 418) << QPoint(2240, 331);
    // 1441 / 2 − 160 = 560.5, rounded away from zero.
    QTest::newRow("odd width") << QRect(0, 0, 1441, 900) << QSize(320, 418) << QPoint(561, 241);
}

void ShellGeometryTest::centredOnAvailableArea()
{
    QFETCH(QRect, available);
    QFETCH(QSize, size);
    QFETCH(QPoint, origin);
    QCOMPARE(shell::centredOrigin(available, size), origin);
}

void ShellGeometryTest::screenUnderPointer_data()
{
    QTest::addColumn<QPoint>("pointer");
    QTest::addColumn<qsizetype>("screen");
    QTest::newRow("first screen corner") << QPoint(0, 0) << qsizetype(0);
    QTest::newRow("last column of the first") << QPoint(1439, 500) << qsizetype(0);
    QTest::newRow("first column of the second") << QPoint(1440, 500) << qsizetype(1);
    QTest::newRow("last row of the second") << QPoint(2000, 1079) << qsizetype(1);
    QTest::newRow("below the second") << QPoint(2000, 1080) << qsizetype(-1);
    QTest::newRow("below the first, beside the second") << QPoint(100, 950) << qsizetype(-1);
}

void ShellGeometryTest::screenUnderPointer()
{
    QFETCH(QPoint, pointer);
    QFETCH(qsizetype, screen);
    const QList<QRect> screens = { wideScreen, QRect(1440, 0, 1920, 1080) };
    QCOMPARE(shell::screenIndexAt(screens, pointer), screen);
}

void ShellGeometryTest::dockZone_data()
{
    QTest::addColumn<int>("top");
    QTest::addColumn<bool>("docks");
    QTest::newRow("5 points below the top") << 35 << true;
    QTest::newRow("15 points below the top") << 45 << false;
    QTest::newRow("exactly 10 below") << 40 << true;
    QTest::newRow("11 below") << 41 << false;
    QTest::newRow("pushed over the panel") << 0 << true;
    QTest::newRow("middle of the screen") << 256 << false;
}

void ShellGeometryTest::dockZone()
{
    QFETCH(int, top);
    QFETCH(bool, docks);
    QCOMPARE(shell::inDockZone(QRect(560, top, 320, 418), wideAvailable), docks);
}

QTEST_APPLESS_MAIN(ShellGeometryTest)
#include "tst_shellgeometry.moc"
