// SPDX-License-Identifier: GPL-3.0-or-later
#include "AppWindows.h"
#include "TestDesktop.h"
#include "TestEnvironment.h"
#include "TestProcesses.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>

// The tray app at twice the pixels: QT_SCALE_FACTOR=2 on a 2880 × 1800 Xvfb with openbox and a
// tint2 tray of 48-pixel icons. Every size doubles, the popover still hangs under the icon,
// and the icon and the keys are drawn at the screen's resolution, not enlarged.

namespace {

const QString program = QStringLiteral(BEADGRID_PROGRAM);
constexpr int scale = 2;
constexpr int screenWidth = 1440 * scale;
constexpr int screenHeight = 900 * scale;
constexpr int panelHeight = 30 * scale;
// The cards in points, which this suite checks doubled in pixels.
const QSize windowPoints(320, 418);
const QSize popoverPoints(320, 408);
// The room a shown card keeps to its left for the closed sidebar.
constexpr int sidebarRoom = 230;
const QPoint key7(52, 217);
const QPoint keyEquals(267, 375);

/// How many pixels it takes along a row, from `from` in steps of dx, to get from above low to
/// high in grey: a sharp edge takes one or two, an enlarged one more.
int edgeWidth(const QImage &shot, QPoint from, int dx, int low, int high)
{
    int start = -1;
    for (int step = 0; step < 40; ++step) {
        const int grey = qGray(shot.pixel(from.x() + step * dx, from.y()));
        if (start < 0 && grey > low)
            start = step;
        if (grey >= high)
            return start < 0 ? 0 : step - start + 1;
    }
    return 1000;
}

} // namespace

class HiDpiTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void windowDoubles();
    void popoverHangsUnderTheIcon();
    void iconAndKeysAreSharp();

private:
    std::optional<XWindow> window() const { return m_desktop->window(appwindows::window()); }
    std::optional<XWindow> popover() const { return m_desktop->window(appwindows::popover()); }
    QImage screenshot(const QString &name) const;

    std::unique_ptr<TestEnvironment> m_env;
    std::unique_ptr<TestDesktop> m_desktop;
    QProcess *m_app = nullptr;
    QRect m_icon;
};

QImage HiDpiTest::screenshot(const QString &name) const
{
    const QString dir = qEnvironmentVariable("BEADGRID_SCREENSHOT_DIR", m_env->root());
    return m_desktop->screenshot(dir + QStringLiteral("/hidpi-") + name + QStringLiteral(".png"));
}

void HiDpiTest::initTestCase()
{
    for (const char *tool :
        { "Xvfb", "openbox", "tint2", "xdotool", "xwininfo", "xprop", "import" }) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            QSKIP(qPrintable(QStringLiteral("needs %1 (scripts/deps test)").arg(tool)));
    }
    m_env = std::make_unique<TestEnvironment>();
    QVERIFY(m_env->isValid());
    QVERIFY(QDir().mkpath(m_env->runtimeDir()));
    QFile::setPermissions(m_env->runtimeDir(),
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    m_desktop = std::make_unique<TestDesktop>();
    m_desktop->isolate(m_env->root());
    QVERIFY2(m_desktop->startDisplay(QSize(screenWidth, screenHeight)), "Xvfb did not start");
    QVERIFY(m_desktop->startWindowManager());
    QVERIFY(m_desktop->startTray({ .height = panelHeight, .iconSize = 24 * scale }));

    m_desktop->environment().insert(QStringLiteral("QT_SCALE_FACTOR"), QString::number(scale));
    m_app = m_desktop->startProgram(program);
    QVERIFY(m_app->waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(window().has_value(), 15000);
    // Once the tray has given it its size.
    QTRY_VERIFY_WITH_TIMEOUT(
        [this] {
            const std::optional<XWindow> icon = m_desktop->window(appwindows::trayIcon());
            m_icon = icon ? icon->frame : QRect();
            return m_icon.width() == 24 * scale;
        }(),
        10000);
}

void HiDpiTest::cleanupTestCase()
{
    m_desktop.reset();
}

void HiDpiTest::windowDoubles()
{
    // Centred below the panel in points, with the sidebar's room kept to its left, in pixels.
    const QPoint centred(
        (1440 - windowPoints.width()) / 2 - sidebarRoom, 30 + (870 - windowPoints.height()) / 2);
    QTRY_COMPARE_WITH_TIMEOUT(window().value_or(XWindow {}).frame,
        QRect(centred * scale, (windowPoints + QSize(sidebarRoom, 0)) * scale), 5000);
    QCOMPARE(m_icon.size(), QSize(48, 48));
    screenshot(QStringLiteral("window"));
}

void HiDpiTest::popoverHangsUnderTheIcon()
{
    QVERIFY(m_desktop->click(m_icon.center()));
    QTRY_VERIFY_WITH_TIMEOUT(popover().has_value(), 5000);
    const QRect card = popover()->frame;
    QCOMPARE(card.size(), (popoverPoints + QSize(sidebarRoom, 0)) * scale);
    QCOMPARE(card.top(), panelHeight);
    // The icon's centre, in points, pulled left so that the open rail fits, but no further
    // than the arrow can stand on the straight part of the card's top edge while the card
    // stays on screen.
    const double iconX = (m_icon.x() + m_icon.width() / 2.0) / scale;
    const int centered = qRound(qMin(iconX, 1440.0 - 212) - 160);
    const int left = std::clamp(int(std::ceil(iconX)) - 290, centered, 1440 - 320);
    QCOMPARE(card.right() + 1 - 320 * scale, left * scale);
    screenshot(QStringLiteral("popover"));
}

void HiDpiTest::iconAndKeysAreSharp()
{
    const QImage shot = screenshot(QStringLiteral("sharp"));
    QVERIFY(popover().has_value());
    const QRect card = popover()->frame;
    // The icon's light body against the panel: the edge is a pixel or two wide.
    const QPoint iconLeft(m_icon.left(), m_icon.top() + m_icon.height() * 2 / 3);
    const int iconEdge = edgeWidth(shot, iconLeft, 1, 80, 200);
    QVERIFY2(iconEdge <= 2, qPrintable(QStringLiteral("icon edge %1 pixels").arg(iconEdge)));
    // The keys are drawn where twice their points put them.
    const QPoint calculator(card.right() + 1 - 320 * scale, card.top());
    const QPoint equals = calculator + (keyEquals - QPoint(0, 10)) * scale;
    const QColor orange = shot.pixelColor(equals);
    QVERIFY2(orange.red() > 200 && orange.blue() < 80, qPrintable(orange.name()));
    // A digit's stroke is drawn in full ink, not smeared into greys.
    const QPoint seven = calculator + (key7 - QPoint(0, 10)) * scale;
    int darkest = 255;
    for (int dy = -16; dy <= 16; ++dy) {
        for (int dx = -16; dx <= 16; ++dx)
            darkest = qMin(darkest, qGray(shot.pixel(seven + QPoint(dx, dy))));
    }
    QVERIFY2(darkest < 80, qPrintable(QStringLiteral("the 7 is at best %1 grey").arg(darkest)));
}

QTEST_GUILESS_MAIN(HiDpiTest)
#include "tst_hidpi.moc"
