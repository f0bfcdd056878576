// SPDX-License-Identifier: GPL-3.0-or-later
#include "AppWindows.h"
#include "CalculatorDocument.h"
#include "CalculatorFace.h"
#include "CalculatorKey.h"
#include "CalculatorPanel.h"
#include "HistoryFace.h"
#include "Palette.h"
#include "ResultDisplay.h"
#include "TestDesktop.h"
#include "TestEnvironment.h"
#include "TestProcesses.h"
#include "WidgetCalculatorView.h"
#include "WidgetFamily.h"
#include "WidgetRenderer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTest>

#include <csignal>
#include <unistd.h>

#include <algorithm>
#include <limits>
#include <memory>

// The widget host on a real X server with a window manager: keys clicked with xdotool are
// performed and redrawn, a record's result lands on the X clipboard, and a command from the
// shell redraws the running widget. Screens are compared with the offscreen drawing of the
// same state.

namespace {

// The macro must expand to a string literal, as QStringLiteral takes nothing else. Started without
// arguments this program is the host; with state, perform or reload it is a command that returns.
const QString program = QStringLiteral(BEADGRID_WIDGET_PROGRAM);

struct Run
{
    // Stays -1 for a process that crashed or was killed at its timeout, so a comparison with 0
    // fails for those too.
    int exitCode = -1;
    QByteArray out;
};

// How many pixels of two images of one size differ clearly in some channel. The rounded
// corners are left out: without a compositor the window's mask cuts them without smoothing.
int difference(const QImage &a, const QImage &b)
{
    // A screenshot that failed is a null image of size 0x0. It ends here as the largest
    // difference, so a polling caller simply tries again.
    if (a.size() != b.size())
        return std::numeric_limits<int>::max();
    // Both images need the same 32-bit layout before their scan lines can be read as QRgb.
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    const int corner = int(WidgetFamilies::cornerRadius);
    int count = 0;
    for (int row = 0; row < x.height(); ++row) {
        const QRgb *p = reinterpret_cast<const QRgb *>(x.constScanLine(row));
        const QRgb *q = reinterpret_cast<const QRgb *>(y.constScanLine(row));
        // Only the four corner squares are skipped: a pixel must lie in a corner row and in a
        // corner column. The straight edges between them are still compared.
        const bool cornerRow = row < corner || row >= x.height() - corner;
        for (int column = 0; column < x.width(); ++column) {
            if (cornerRow && (column < corner || column >= x.width() - corner))
                continue;
            // The largest gap of the three channels counts, not their sum. With red 255 against
            // 215 the gap is 40 and the pixel passes; against 214 it is counted.
            const int d = std::max({ qAbs(qRed(p[column]) - qRed(q[column])),
                qAbs(qGreen(p[column]) - qGreen(q[column])),
                qAbs(qBlue(p[column]) - qBlue(q[column])) });
            if (d > 40)
                ++count;
        }
    }
    return count;
}

// What the screen shows for a state without a compositor: the card over the black root.
QImage expectedScreen(const Calculator &calculator)
{
    const QImage card = WidgetRenderer::render(
        Entry(QDateTime::currentDateTime(), calculator), platform::ColorScheme::Light);
    // RGB32 has no alpha, so transparent parts of the card turn into the black filled in here,
    // just as they do over the root started with -br.
    QImage screen(card.size(), QImage::Format_RGB32);
    screen.fill(Qt::black);
    QPainter painter(&screen);
    painter.drawImage(0, 0, card);
    return screen;
}

} // namespace

class WidgetHostEndToEndTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void clickKeysOnTheWidget();
    void aHeldKeyLooksPressed();
    void copyARecordFromTheHistoryFace();
    void performFromTheShellRedraws();
    void oneHostPerUser();
    void quitFromTheMenuKeepsTheCopy();
    void aSignalKeepsTheCopy_data();
    void aSignalKeepsTheCopy();

private:
    void startHost();
    QString clipboardText() const;
    Run run(const QString &command, const QStringList &arguments, int timeoutMs = 20000) const;
    Calculator storedState() const;
    QImage screen() const;
    QPoint centreOnScreen(const QWidget *control) const;
    void click(const QPoint &point) const;
    /// The offscreen widget laid out for a state, to find where its controls are.
    std::unique_ptr<WidgetCalculatorView> layoutFor(const Calculator &calculator) const;
    bool screenShows(const Calculator &calculator, int *seen = nullptr) const;

    std::unique_ptr<TestEnvironment> m_env;
    // Ends the host, the window manager and what the test adopted (the clipboard owners of
    // perform copy).
    std::unique_ptr<TestDesktop> m_desktop;
    QProcess *m_host = nullptr;
    QString m_windowId;
    // The host window's rectangle in root coordinates, set by startHost. The screenshot crop, the
    // click points and the size of the laid-out copy all depend on it.
    QRect m_window;
};

Run WidgetHostEndToEndTest::run(
    const QString &command, const QStringList &arguments, int timeoutMs) const
{
    QProcess process;
    process.setProcessEnvironment(m_desktop->environment());
    dieWithTest(process);
    process.start(command, arguments);
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
    }
    return { process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
        process.readAllStandardOutput() };
}

void WidgetHostEndToEndTest::initTestCase()
{
    for (const char *tool : { "Xvfb", "openbox", "xdotool", "xclip", "import", "xprop" }) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            QSKIP("needs Xvfb, openbox, xdotool, xclip, imagemagick and x11-utils "
                  "(scripts/deps test)");
    }
    m_env = std::make_unique<TestEnvironment>();
    m_desktop = std::make_unique<TestDesktop>();
    m_desktop->isolate(QDir::homePath());
    // -br: a black root, so that what lies outside the card is known.
    QVERIFY2(m_desktop->startDisplay(QSize(1024, 768), { "-br" }), "Xvfb did not start");
    QVERIFY(m_desktop->startWindowManager());

    // What a host and a shell command killed in the middle of a save left behind.
    const QString data = m_env->dataHome() + "/beadgrid-widget";
    const QString config = m_env->configHome() + "/beadgrid";
    QVERIFY(QDir().mkpath(data) && QDir().mkpath(config));
    const QStringList leftovers
        = { data + "/calculator.json.k9Lm2Q", config + "/beadgrid-widget-host.conf.Qz81aB" };
    for (const QString &path : leftovers) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(4096, 'x'));
    }

    startHost();
    QCOMPARE(m_window.size(), QSize(364, 382));
    QVERIFY(QRect(0, 0, 1024, 768).contains(m_window));
    // The widget's first picture is there before anything is clicked.
    QTRY_VERIFY_WITH_TIMEOUT(screenShows(Calculator()), 10000);
    for (const QString &path : leftovers)
        QVERIFY2(!QFile::exists(path), qPrintable(path));
}

void WidgetHostEndToEndTest::startHost()
{
    if (m_host)
        m_desktop->stopDaemon(m_host);
    m_host = m_desktop->startDaemon(program, {});
    QVERIFY(m_host->waitForStarted());

    // The one plain widget placed on the first start, titled with its display name and the
    // host's, so that window lists never take it for the app's window.
    QList<XWindow> windows;
    QTRY_VERIFY_WITH_TIMEOUT(
        !(windows = m_desktop->visibleWindows(appwindows::widgetHost)).isEmpty(), 20000);
    QVERIFY2(windows.size() == 1, "exactly one widget window");
    QCOMPARE(windows.first().title, QStringLiteral("珠格 — 珠格小组件"));
    m_windowId = windows.first().id;
    m_window = windows.first().frame;
}

void WidgetHostEndToEndTest::cleanupTestCase()
{
    m_desktop.reset();
}

// Reads the state through a separate process instead of from the host's window. Output that cannot
// be decoded counts as a fresh calculator.
Calculator WidgetHostEndToEndTest::storedState() const
{
    const Run state = run(program, { QStringLiteral("state") });
    return CalculatorDocument::decode(state.out.trimmed()).value_or(Calculator());
}

QImage WidgetHostEndToEndTest::screen() const
{
    // A window of 364x382 at (330, 193) gives 364x382+330+193. The crop is taken from the root, so
    // it shows what is really visible there, and +repage drops the crop's offset from the picture.
    const QString geometry = QStringLiteral("%1x%2+%3+%4")
                                 .arg(m_window.width())
                                 .arg(m_window.height())
                                 .arg(m_window.x())
                                 .arg(m_window.y());
    const Run shot = run(
        QStringLiteral("import"), { "-window", "root", "-crop", geometry, "+repage", "png:-" });
    return QImage::fromData(shot.out, "PNG");
}

bool WidgetHostEndToEndTest::screenShows(const Calculator &calculator, int *seen) const
{
    const int d = difference(screen(), expectedScreen(calculator));
    if (seen)
        *seen = d;
    // Tolerates up to four clearly different pixels. The exact number goes to seen, for the
    // failure message.
    return d <= 4;
}

std::unique_ptr<WidgetCalculatorView> WidgetHostEndToEndTest::layoutFor(
    const Calculator &calculator) const
{
    auto view
        = std::make_unique<WidgetCalculatorView>(Entry(QDateTime::currentDateTime(), calculator));
    view->setEnvironmentScheme(platform::ColorScheme::Light);
    // With this attribute show() still polishes and lays out the widget, but no window appears on
    // the screen. The controls belong to the returned view, so the caller must keep it while using
    // them.
    view->setAttribute(Qt::WA_DontShowOnScreen);
    view->resize(m_window.size());
    view->show();
    return view;
}

QPoint WidgetHostEndToEndTest::centreOnScreen(const QWidget *control) const
{
    const QWidget *view = control->window();
    // Adds widget coordinates to screen coordinates unscaled, so one logical unit must equal one
    // screen pixel. With the window at (330, 193), a centre at (50, 300) is clicked at (380, 493).
    return m_window.topLeft() + control->mapTo(view, control->rect().center());
}

void WidgetHostEndToEndTest::click(const QPoint &point) const
{
    // The --sync option holds back the click until the pointer has really moved.
    QCOMPARE(run(QStringLiteral("xdotool"),
                 { "mousemove", "--sync", QString::number(point.x()), QString::number(point.y()),
                     "click", "1" })
                 .exitCode,
        0);
}

void WidgetHostEndToEndTest::clickKeysOnTheWidget()
{
    // One layout serves all four clicks, because the keypad stays in view and its keys don't move.
    const auto layout = layoutFor(Calculator());
    Calculator expected;
    for (const char *text : { "2", "+", "3", "=" }) {
        const QString key = QString::fromUtf8(text);
        click(centreOnScreen(layout->panel()->gridKey(key)));
        expected.press(key);
        // Each click is performed and drawn before the next one.
        QTRY_COMPARE_WITH_TIMEOUT(storedState().display, expected.display, 10000);
    }
    const Calculator stored = storedState();
    QCOMPARE(stored.display, QStringLiteral("5"));
    QCOMPARE(stored.history().size(), 1);
    QCOMPARE(stored.history().first().formula, QStringLiteral("2 + 3"));
    int seen = 0;
    QTRY_VERIFY2_WITH_TIMEOUT(screenShows(stored, &seen), qPrintable(QString::number(seen)), 10000);
    // And not merely any picture: the fresh calculator's differs.
    QVERIFY(!screenShows(Calculator()));
}

void WidgetHostEndToEndTest::aHeldKeyLooksPressed()
{
    const Calculator before = storedState();
    const auto layout = layoutFor(before);
    const CalculatorKey *key = layout->panel()->gridKey(QStringLiteral("AC"));
    // A point of the key's fill, clear of its label and rounded corners.
    const QRect keyRect = key->exactRect().toRect();
    const QPoint fill = m_window.topLeft()
        + key->parentWidget()->mapTo(
            key->window(), QPoint(keyRect.left() + 14, keyRect.center().y()));
    const QPoint centre = centreOnScreen(key);
    const QColor pressed = Palette::forScheme(platform::ColorScheme::Light).orange;
    const auto fillColour = [&] {
        const Run shot = run(QStringLiteral("import"),
            { "-window", "root", "-crop", QStringLiteral("1x1+%1+%2").arg(fill.x()).arg(fill.y()),
                "+repage", "png:-" });
        return QImage::fromData(shot.out, "PNG").pixelColor(0, 0);
    };
    const QColor idle = fillColour();
    QVERIFY2(idle != pressed, "the key looks pressed before it is touched");

    QCOMPARE(run(QStringLiteral("xdotool"),
                 { "mousemove", "--sync", QString::number(centre.x()), QString::number(centre.y()),
                     "mousedown", "1" })
                 .exitCode,
        0);
    const auto release = qScopeGuard([&] { run(QStringLiteral("xdotool"), { "mouseup", "1" }); });
    // Pressed while held, reading after reading, and nothing performed yet.
    QTRY_COMPARE_WITH_TIMEOUT(fillColour(), pressed, 5000);
    for (int reading = 0; reading < 5; ++reading)
        QCOMPARE(fillColour(), pressed);
    QCOMPARE(storedState(), before);

    QCOMPARE(run(QStringLiteral("xdotool"), { "mouseup", "1" }).exitCode, 0);
    Calculator expected = before;
    expected.press(QStringLiteral("AC"));
    // AC keeps the record the next case copies and clears the display the one after types in.
    QTRY_COMPARE_WITH_TIMEOUT(storedState(), expected, 10000);
    // Released and redrawn, it looks as it did.
    QTRY_COMPARE_WITH_TIMEOUT(fillColour(), idle, 5000);
}

void WidgetHostEndToEndTest::copyARecordFromTheHistoryFace()
{
    const Calculator before = storedState();
    const auto keypad = layoutFor(before);
    click(centreOnScreen(keypad->panel()->calculatorFace()->flipKey()));
    QTRY_VERIFY_WITH_TIMEOUT(storedState().isHistory(), 10000);
    const Calculator history = storedState();
    // The picture has to show the history face before the next click, or that click could still
    // land on the keypad.
    QTRY_VERIFY_WITH_TIMEOUT(screenShows(history), 10000);

    // A new layout is needed, as the record's button exists only in the history state.
    const auto face = layoutFor(history);
    auto *historyFace = qobject_cast<HistoryFace *>(face->panel()->historyFace());
    QVERIFY(historyFace);
    QCOMPARE(historyFace->recordButtons().size(), 1);
    // Right of the short text, still on the record's row.
    HistoryRecordButton *record = historyFace->recordButtons().first();
    click(m_window.topLeft() + record->mapTo(face.get(), QPoint(record->width() - 20, 8)));
    QTRY_COMPARE_WITH_TIMEOUT(QString::fromUtf8(run(QStringLiteral("xclip"),
                                  { "-o", "-selection", "clipboard", "-target", "UTF8_STRING" })
                                                    .out),
        QStringLiteral("5"), 10000);
    // A copy leaves the calculator as it was.
    QCOMPARE(storedState(), history);
}

void WidgetHostEndToEndTest::performFromTheShellRedraws()
{
    const Calculator before = storedState();
    // Each argument after calculate is one key press. The first turns back from the history face;
    // then 4 begins a new number after the finished result 5, so the display reads 42 and not 542.
    QCOMPARE(run(program, { "perform", "calculate", "翻转", "4", "2" }).exitCode, 0);
    Calculator expected = before;
    for (const char *key : { "翻转", "4", "2" })
        expected.press(QString::fromUtf8(key));
    const Calculator stored = storedState();
    QCOMPARE(stored.display, QStringLiteral("42"));
    QVERIFY(!stored.isHistory());
    int seen = 0;
    QTRY_VERIFY2_WITH_TIMEOUT(screenShows(stored, &seen), qPrintable(QString::number(seen)), 10000);
    QVERIFY(!screenShows(before));
}

void WidgetHostEndToEndTest::oneHostPerUser()
{
    QElapsedTimer timer;
    timer.start();
    // A second start leaves the first in charge and returns.
    QCOMPARE(run(program, {}, 15000).exitCode, 0);
    QVERIFY(timer.elapsed() < 15000);
    QCOMPARE(m_host->state(), QProcess::Running);
    QCOMPARE(run(program, { "reload" }).exitCode, 0);
    QCOMPARE(m_desktop->visibleWindows(appwindows::widgetHost).size(), 1);
}

void WidgetHostEndToEndTest::quitFromTheMenuKeepsTheCopy()
{
    // The context menu of the widget's background; its last item quits the host.
    const QPoint background = m_window.topLeft() + QPoint(6, m_window.height() / 2);
    QCOMPARE(run(QStringLiteral("xdotool"),
                 { "mousemove", "--sync", QString::number(background.x()),
                     QString::number(background.y()), "click", "3" })
                 .exitCode,
        0);
    // Open once the host shows a window beside the widget's.
    const auto menuShown = [this] {
        const QList<XWindow> windows = m_desktop->visibleWindows(appwindows::widgetHost);
        return std::any_of(windows.begin(), windows.end(),
            [this](const XWindow &window) { return window.id != m_windowId; });
    };
    QTRY_VERIFY_WITH_TIMEOUT(menuShown(), 10000);
    QCOMPARE(run(QStringLiteral("xdotool"), { "key", "Up", "Return" }).exitCode, 0);
    QVERIFY(m_host->waitForFinished(10000));
    QCOMPARE(m_host->exitCode(), 0);
    // The result copied from the history face outlives the host.
    QCOMPARE(QString::fromUtf8(run(QStringLiteral("xclip"),
                 { "-o", "-selection", "clipboard", "-target", "UTF8_STRING" })
                                   .out),
        QStringLiteral("5"));
}

QString WidgetHostEndToEndTest::clipboardText() const
{
    // Without an owner of the selection the text is empty, so callers can poll until a copy
    // arrives.
    return QString::fromUtf8(
        run(QStringLiteral("xclip"), { "-o", "-selection", "clipboard", "-target", "UTF8_STRING" })
            .out);
}

void WidgetHostEndToEndTest::aSignalKeepsTheCopy_data()
{
    // The column's type must match the one in QFETCH. Each row runs the whole test again with a
    // new host.
    QTest::addColumn<int>("signal");
    QTest::newRow("TERM") << SIGTERM;
    QTest::newRow("INT") << SIGINT;
    QTest::newRow("HUP") << SIGHUP;
}

void WidgetHostEndToEndTest::aSignalKeepsTheCopy()
{
    QFETCH(int, signal);
    // Another program owns the clipboard first, so that only the host's copy can be read.
    QProcess other;
    other.setProcessEnvironment(m_desktop->environment());
    dieWithTest(other);
    other.start(QStringLiteral("xclip"), { "-i", "-selection", "clipboard" });
    QVERIFY(other.waitForStarted());
    other.write("other");
    other.closeWriteChannel();
    QTRY_COMPARE_WITH_TIMEOUT(clipboardText(), QStringLiteral("other"), 10000);

    startHost();
    const Calculator shown = storedState();
    QTRY_VERIFY_WITH_TIMEOUT(screenShows(shown), 10000);
    const auto layout = layoutFor(shown);
    click(centreOnScreen(layout->panel()->resultDisplay()));
    QTRY_COMPARE_WITH_TIMEOUT(clipboardText(), shown.display, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(other.state() == QProcess::NotRunning, 10000);

    QCOMPARE(::kill(pid_t(m_host->processId()), signal), 0);
    QVERIFY(m_host->waitForFinished(10000));
    QCOMPARE(m_host->exitStatus(), QProcess::NormalExit);
    QCOMPARE(clipboardText(), shown.display);
}

// Needs the full application object and not the guiless one, because layoutFor creates real
// widgets in this process.
QTEST_MAIN(WidgetHostEndToEndTest)
#include "tst_e2e_widget.moc"
