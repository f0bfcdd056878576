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
    std::optional<XWindow> appWindow(int height) const;
    QImage screenshot(const QString &name) const;

    std::unique_ptr<TestEnvironment> m_env;
    TestDisplay m_display;
    std::unique_ptr<TestDesktop> m_desktop;
    std::unique_ptr<QProcess> m_app;
    QRect m_icon;
};

std::optional<XWindow> HiDpiTest::appWindow(int height) const
{
    return m_desktop->visibleWindow(QStringLiteral("beadgrid"), height);
}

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

    QVERIFY2(m_display.start(QSize(screenWidth, screenHeight)), "Xvfb did not start");
    m_desktop = std::make_unique<TestDesktop>();
    QProcessEnvironment &environment = m_desktop->environment();
    environment.insert(QStringLiteral("DISPLAY"), m_display.name());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("HOME"), m_env->root());
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));

    const QString tint2rc = m_env->root() + QStringLiteral("/tint2rc");
    QFile rc(tint2rc);
    QVERIFY(rc.open(QIODevice::WriteOnly));
    rc.write("panel_items = TS\n"
             "panel_position = top center horizontal\n"
             "panel_size = 100% 60\n"
             "strut_policy = follow_size\n"
             "systray_padding = 8 6 8\n"
             "systray_icon_size = 48\n");
    rc.close();
    m_desktop->startDaemon(QStringLiteral("openbox"), {});
    m_desktop->startDaemon(QStringLiteral("tint2"), { "-c", tint2rc });
    // The app is placed in the work area: wait for the window manager to leave out the panel.
    QTRY_COMPARE_WITH_TIMEOUT(m_desktop->workArea().top(), panelHeight, 20000);

    QProcessEnvironment appEnvironment = environment;
    appEnvironment.insert(QStringLiteral("QT_SCALE_FACTOR"), QString::number(scale));
    m_app = std::make_unique<QProcess>();
    m_app->setProcessEnvironment(appEnvironment);
    m_app->setProcessChannelMode(QProcess::ForwardedChannels);
    dieWithTest(*m_app);
    m_app->start(program, {});
    QVERIFY(m_app->waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(appWindow(418 * scale).has_value(), 15000);
    QTRY_VERIFY_WITH_TIMEOUT(
        [this] {
            for (const XWindow &window : m_desktop->visibleWindows(QStringLiteral("beadgrid"))) {
                // Once the tray has given it its size.
                if (window.frame.bottom() < panelHeight && window.frame.width() == 48) {
                    m_icon = window.frame;
                    return true;
                }
            }
            return false;
        }(),
        10000);
}

void HiDpiTest::cleanupTestCase()
{
    if (m_app)
        stopProcess(*m_app);
    if (m_desktop)
        m_desktop->stopAll();
    m_display.stop();
}

void HiDpiTest::windowDoubles()
{
    // (560, 256, 320, 418) in points, centred below the panel, in pixels, with the sidebar's
    // room kept to its left.
    QTRY_COMPARE_WITH_TIMEOUT(appWindow(418 * scale)->frame,
        QRect((560 - 230) * scale, 256 * scale, 550 * scale, 418 * scale), 5000);
    QCOMPARE(m_icon.size(), QSize(48, 48));
    screenshot(QStringLiteral("window"));
}

void HiDpiTest::popoverHangsUnderTheIcon()
{
    QVERIFY(m_desktop->click(m_icon.center()));
    QTRY_VERIFY_WITH_TIMEOUT(appWindow(408 * scale).has_value(), 5000);
    const QRect popover = appWindow(408 * scale)->frame;
    QCOMPARE(popover.size(), QSize(550 * scale, 408 * scale));
    QCOMPARE(popover.top(), panelHeight);
    // The icon's centre, in points, pulled left so that the open rail fits, but no further
    // than the arrow can stand on the straight part of the card's top edge while the card
    // stays on screen.
    const double iconX = (m_icon.x() + m_icon.width() / 2.0) / scale;
    const int centered = qRound(qMin(iconX, 1440.0 - 212) - 160);
    const int left = std::clamp(int(std::ceil(iconX)) - 290, centered, 1440 - 320);
    QCOMPARE(popover.right() + 1 - 320 * scale, left * scale);
    screenshot(QStringLiteral("popover"));
}

void HiDpiTest::iconAndKeysAreSharp()
{
    const QImage shot = screenshot(QStringLiteral("sharp"));
    const QRect popover = appWindow(408 * scale)->frame;
    // The icon's light body against the panel: the edge is a pixel or two wide.
    const QPoint iconLeft(m_icon.left(), m_icon.top() + m_icon.height() * 2 / 3);
    const int iconEdge = edgeWidth(shot, iconLeft, 1, 80, 200);
    QVERIFY2(iconEdge <= 2, qPrintable(QStringLiteral("icon edge %1 pixels").arg(iconEdge)));
    // The keys are drawn where twice their points put them.
    const QPoint calculator(popover.right() + 1 - 320 * scale, popover.top());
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
