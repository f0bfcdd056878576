// SPDX-License-Identifier: GPL-3.0-or-later
#include "AppWindows.h"
#include "ScreenReader.h"
#include "TestDesktop.h"
#include "TestEnvironment.h"
#include "TestProcesses.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

// What the screen shows of the popover's arrow and of the history sidebar's first frames: the
// real beadgrid on its own X server with openbox and a tint2 tray, at one and two pixels per
// point, read off the screen.
//  - The arrow's tip is at the tray icon's centre, with the tray last in the panel and in the
//    middle of the screen.
//  - While the sidebar unfolds, the strip it takes shows the desktop that was there, then more
//    and more of the sidebar, growing leftwards: never, not even for one frame, another
//    picture (such as a stale copy of the card drawn where the window grew).

namespace {

const QString program = QStringLiteral(BEADGRID_PROGRAM);

// From the calculator column's left edge and the card's top, in points.
const QPoint historyButton(23, 23);

// Light enough to be the card (or its arrow) over the dark desktop of Xvfb.
bool isCard(uint32_t pixel)
{
    return qGray(QRgb(pixel)) > 200;
}

} // namespace

class CardFramesTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void arrowPointsAtTheIcon_data();
    void arrowPointsAtTheIcon();
    void unfoldShowsNoStalePicture_data();
    void unfoldShowsNoStalePicture();

private:
    struct Reading
    {
        qint64 atMs;
        std::vector<uint32_t> pixels;
    };

    /// A desktop at scale with the tray last in a full-width panel or alone in a short panel
    /// in the middle, and beadgrid started on it with its window shown.
    void startDesktop(int scale, bool trayInTheMiddle);
    /// The popover or the standalone window, when shown.
    std::optional<XWindow> surface(bool popover) const
    {
        return m_desktop->window(popover ? appwindows::popover() : appwindows::window());
    }
    std::optional<QRect> trayIcon() const;
    void openPopover();
    void click(QPoint at) const { QVERIFY(m_desktop->click(at)); }
    QString screenshotPath(const QString &name) const;
    /// Reads area until it has stayed the same for a while; empty when it never did.
    std::vector<uint32_t> settledGrab(const QRect &area) const;
    /// Clicks at once area has settled and returns every changed picture of it, with its time
    /// from the click, until it has settled again; empty when it never did.
    std::vector<Reading> readAfterClick(QPoint at, const QRect &area) const;

    int m_scale = 1;
    std::unique_ptr<TestEnvironment> m_env;
    std::unique_ptr<TestDesktop> m_desktop;
    std::unique_ptr<ScreenReader> m_screen;
};

void CardFramesTest::initTestCase()
{
    for (const char *tool : { "Xvfb", "openbox", "tint2", "xdotool", "xwininfo", "xprop" }) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            QSKIP(qPrintable(QStringLiteral("needs %1 (scripts/deps test)").arg(tool)));
    }
}

void CardFramesTest::cleanup()
{
    m_screen.reset();
    m_desktop.reset();
    m_env.reset();
}

void CardFramesTest::startDesktop(int scale, bool trayInTheMiddle)
{
    m_scale = scale;
    m_env = std::make_unique<TestEnvironment>();
    QVERIFY(m_env->isValid());
    QVERIFY(QDir().mkpath(m_env->runtimeDir()));
    QFile::setPermissions(m_env->runtimeDir(),
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    m_desktop = std::make_unique<TestDesktop>();
    m_desktop->isolate(m_env->root());
    QProcessEnvironment &environment = m_desktop->environment();
    QVERIFY2(m_desktop->startDisplay(QSize(1440, 900) * scale), "Xvfb did not start");
    m_screen = std::make_unique<ScreenReader>(m_desktop->displayName());
    QVERIFY(m_screen->isValid());
    QVERIFY(m_desktop->startWindowManager());
    TestDesktop::Panel panel { .height = 30 * scale, .iconSize = 24 * scale };
    if (trayInTheMiddle) {
        panel.taskbar = false;
        panel.widthPercent = 20;
    }
    QVERIFY(m_desktop->startTray(panel));

    // Only the app is scaled; the panel draws its 2x sizes itself.
    environment.insert(QStringLiteral("QT_SCALE_FACTOR"), QString::number(scale));
    m_desktop->startDaemon(program, {});
    environment.remove(QStringLiteral("QT_SCALE_FACTOR"));
    QTRY_VERIFY_WITH_TIMEOUT(surface(false).has_value(), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(trayIcon().has_value(), 20000);
}

std::optional<QRect> CardFramesTest::trayIcon() const
{
    const std::optional<XWindow> icon = m_desktop->window(appwindows::trayIcon());
    return icon ? std::optional(icon->frame) : std::nullopt;
}

void CardFramesTest::openPopover()
{
    const QRect icon = *trayIcon();
    click(icon.center());
    QTRY_VERIFY_WITH_TIMEOUT(surface(true).has_value(), 10000);
}

QString CardFramesTest::screenshotPath(const QString &name) const
{
    const QString dir = qEnvironmentVariable("BEADGRID_SCREENSHOT_DIR", m_env->root());
    return dir + QStringLiteral("/card-frames-") + name + QStringLiteral(".png");
}

void CardFramesTest::arrowPointsAtTheIcon_data()
{
    QTest::addColumn<int>("scale");
    QTest::addColumn<bool>("middle");
    QTest::newRow("tray last in the panel") << 1 << false;
    QTest::newRow("tray in the middle") << 1 << true;
    QTest::newRow("tray last in the panel, 2x") << 2 << false;
    QTest::newRow("tray in the middle, 2x") << 2 << true;
}

void CardFramesTest::arrowPointsAtTheIcon()
{
    QFETCH(int, scale);
    QFETCH(bool, middle);
    startDesktop(scale, middle);
    if (QTest::currentTestFailed())
        return;
    openPopover();
    const QRect icon = *trayIcon();
    const QRect popover = surface(true)->frame;
    QVERIFY(QRect(QPoint(0, 0), QSize(1440, 900) * scale).contains(popover));
    m_desktop->screenshot(screenshotPath(QString::fromLatin1(QTest::currentDataTag())));

    // The arrow's topmost row of card pixels: its tip, whose middle must be the icon's.
    const QRect top(popover.x(), popover.y(), popover.width(), 10 * scale);
    const std::vector<uint32_t> pixels = m_screen->grab(top);
    QVERIFY(!pixels.empty());
    std::optional<double> tip;
    for (int y = 0; y < top.height() && !tip; ++y) {
        int first = -1;
        int last = -1;
        for (int x = 0; x < top.width(); ++x) {
            if (isCard(pixels[size_t(y) * size_t(top.width()) + size_t(x)])) {
                first = first < 0 ? x : first;
                last = x;
            }
        }
        if (first >= 0) {
            // One tip: the card's own edge is not reached yet, so the row is narrow.
            QVERIFY2(last - first < 8 * scale, qPrintable(QStringLiteral("row %1").arg(y)));
            tip = top.x() + (first + last + 1) / 2.0;
        }
    }
    QVERIFY2(tip.has_value(), "no arrow above the card");
    const double iconCentre = icon.x() + icon.width() / 2.0;
    qInfo("icon centre at %.1f px, the arrow's tip at %.1f px (scale %d)", iconCentre, *tip, scale);
    // Within a point.
    QVERIFY2(std::abs(*tip - iconCentre) <= scale,
        qPrintable(QStringLiteral("tip %1, icon %2").arg(*tip).arg(iconCentre)));
}

void CardFramesTest::unfoldShowsNoStalePicture_data()
{
    QTest::addColumn<int>("scale");
    QTest::addColumn<bool>("popover");
    QTest::newRow("window") << 1 << false;
    QTest::newRow("popover") << 1 << true;
    QTest::newRow("window, 2x") << 2 << false;
    QTest::newRow("popover, 2x") << 2 << true;
}

void CardFramesTest::unfoldShowsNoStalePicture()
{
    QFETCH(int, scale);
    QFETCH(bool, popover);
    startDesktop(scale, false);
    if (QTest::currentTestFailed())
        return;
    if (popover)
        openPopover();
    const QRect shown = surface(popover)->frame;
    const int cardTop = popover ? 10 * scale : 0;
    const QPoint calculator(shown.right() + 1 - 320 * scale, shown.top() + cardTop);
    // The strip left of the calculator that the open sidebar takes, arrow rows included.
    const int stripWidth = 230 * scale;
    const QRect strip(calculator.x() - stripWidth, shown.top(), stripWidth, shown.height());
    const std::vector<uint32_t> closed = settledGrab(strip);
    QVERIFY(!closed.empty());

    // Where a picture of the strip starts to differ from the desktop that was there.
    const auto leftmostChange = [&](const std::vector<uint32_t> &pixels) {
        int leftmost = stripWidth;
        for (int y = 0; y < strip.height(); ++y) {
            const size_t row = size_t(y) * size_t(stripWidth);
            for (int x = 0; x < leftmost; ++x) {
                if (pixels[row + size_t(x)] != closed[row + size_t(x)]) {
                    leftmost = x;
                    break;
                }
            }
        }
        return leftmost;
    };
    // The sidebar grows leftwards as it opens and shrinks rightwards as it closes: that edge
    // only ever moves one way.
    const auto check = [&](const std::vector<Reading> &readings, bool opening) {
        int edge = opening ? stripWidth : 0;
        QString frames;
        for (size_t i = 0; i < readings.size(); ++i) {
            const int leftmost = leftmostChange(readings[i].pixels);
            frames += QStringLiteral(" %1ms:%2").arg(readings[i].atMs).arg(leftmost);
            const bool wrongWay = opening ? leftmost > edge : leftmost < edge;
            if (wrongWay && i > 0) {
                // The picture before, for whoever reads the failure.
                QImage image(stripWidth, strip.height(), QImage::Format_RGB32);
                std::copy(readings[i - 1].pixels.begin(), readings[i - 1].pixels.end(),
                    reinterpret_cast<uint32_t *>(image.bits()));
                image.save(screenshotPath(
                    QStringLiteral("stale-") + QString::fromLatin1(QTest::currentDataTag())));
            }
            QVERIFY2(!wrongWay,
                qPrintable(QStringLiteral("at %1 ms the strip changed from %2 px on, after %3 "
                                          "px; pictures:%4")
                               .arg(readings[i].atMs)
                               .arg(leftmost)
                               .arg(edge)
                               .arg(frames)));
            edge = leftmost;
        }
        // What a user sees of the timing, for the record (the goals live in the benchmarks).
        qint64 longestGap = 0;
        for (size_t i = 1; i < readings.size(); ++i)
            longestGap = std::max(longestGap, readings[i].atMs - readings[i - 1].atMs);
        qInfo("%s: %zu pictures; the first %lld ms after the click, the last %lld ms, longest "
              "gap %lld ms; leftmost change per picture:%s",
            opening ? "opening" : "closing", readings.size(), readings.front().atMs,
            readings.back().atMs, longestGap, qPrintable(frames));
        // At rest the sidebar fills the strip, or the desktop is back.
        if (opening)
            QVERIFY(edge < 20 * scale);
        else
            QCOMPARE(edge, stripWidth);
    };

    const std::vector<Reading> opening = readAfterClick(calculator + historyButton * scale, strip);
    QVERIFY2(opening.size() > 3, "the sidebar opened without pictures to see");
    check(opening, true);
    if (QTest::currentTestFailed())
        return;
    const QPoint moved = calculator - QPoint(stripWidth, 0) + historyButton * scale;
    const std::vector<Reading> closing = readAfterClick(moved, strip);
    QVERIFY2(closing.size() > 3, "the sidebar closed without pictures to see");
    check(closing, false);
}

std::vector<uint32_t> CardFramesTest::settledGrab(const QRect &area) const
{
    std::vector<uint32_t> last = m_screen->grab(area);
    const QDeadlineTimer deadline(10000);
    for (int same = 0; same < 100 && !deadline.hasExpired();) {
        std::vector<uint32_t> now = m_screen->grab(area);
        same = now == last ? same + 1 : 0;
        last.swap(now);
    }
    return deadline.hasExpired() ? std::vector<uint32_t>() : last;
}

std::vector<CardFramesTest::Reading> CardFramesTest::readAfterClick(
    QPoint at, const QRect &area) const
{
    const std::vector<uint32_t> before = settledGrab(area);
    std::vector<Reading> readings;
    if (before.empty())
        return readings;
    QProcess clicker;
    clicker.setProcessEnvironment(m_desktop->environment());
    dieWithTest(clicker);
    QElapsedTimer sinceClick;
    clicker.start(QStringLiteral("xdotool"),
        { "mousemove", QString::number(at.x()), QString::number(at.y()), "click", "1" });
    sinceClick.start();
    const QDeadlineTimer deadline(10000);
    // Read as fast as the server answers until nothing has changed for 150 readings.
    for (int still = 0; !deadline.hasExpired() && still < 150;) {
        std::vector<uint32_t> now = m_screen->grab(area);
        if (now.empty())
            return {};
        const bool same = now == (readings.empty() ? before : readings.back().pixels);
        still = !readings.empty() && same ? still + 1 : 0;
        if (!same)
            readings.push_back({ sinceClick.elapsed(), std::move(now) });
    }
    clicker.waitForFinished();
    return deadline.hasExpired() ? std::vector<Reading>() : readings;
}

QTEST_GUILESS_MAIN(CardFramesTest)
#include "tst_cardframes.moc"
