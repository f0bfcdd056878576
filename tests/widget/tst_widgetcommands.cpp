// SPDX-License-Identifier: GPL-3.0-or-later
#include "CalculatorStore.h"
#include "TestEnvironment.h"
#include "TestProcesses.h"

#include <QElapsedTimer>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// The commands of beadgrid-widget that belong to the widgets: render and reload, run as the
// real program without a display.

namespace {

// Leaves the environment to runHeadless(). renderAtAScale() calls that helper directly, because it
// has to change a variable for the child.
ProcessRun runWidget(const QStringList &arguments)
{
    return runHeadless(QStringLiteral(BEADGRID_WIDGET_PROGRAM), arguments);
}

// Equal but for the rounding of premultiplied pixels.
bool near(const QColor &a, const QColor &b)
{
    // Colours may differ by one step, alpha may not. For an expected (28, 28, 31, 245) a red of 27
    // to 29 passes, but an alpha of 244 fails.
    return qAbs(a.red() - b.red()) <= 1 && qAbs(a.green() - b.green()) <= 1
        && qAbs(a.blue() - b.blue()) <= 1 && a.alpha() == b.alpha();
}

} // namespace

// The tests store a calculator, let the real program draw it into a picture file or reload it, and
// then look at exit code, messages and single pixels. The state reaches the program through the
// store in m_env, and the pictures come back through m_dir, so a test that draws needs both before
// its first run.
class WidgetCommandsTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void renderUsageErrors_data();
    void renderUsageErrors();
    void renderDrawsTheStoredState();
    void renderConfiguredWidget();
    void renderToAnUnwritablePlace();
    void renderAtAScale_data();
    void renderAtAScale();
    void reloadWithoutAHost();
    void helpNamesTheCommands();

private:
    // Builds the path and nothing else: no file or folder is created, which
    // renderToAnUnwritablePlace() relies on.
    QString out(const QString &name) const { return m_dir->filePath(name); }
    std::unique_ptr<TestEnvironment> m_env;
    std::unique_ptr<QTemporaryDir> m_dir;
};

void WidgetCommandsTest::init()
{
    m_env = std::make_unique<TestEnvironment>();
    m_dir = std::make_unique<QTemporaryDir>();
}

// Takes things down in the reverse order of init().
void WidgetCommandsTest::cleanup()
{
    m_dir.reset();
    m_env.reset();
}

void WidgetCommandsTest::renderUsageErrors_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("no kind") << QStringList { "render", "--out", "x.png" };
    QTest::newRow("no out") << QStringList { "render", "--kind", "BeadgridWidget" };
    // Kinds are matched by exact case: the same letters in lower case are an unknown kind.
    QTest::newRow("unknown kind") << QStringList { "render", "--kind", "beadgridwidget", "--out",
        "x.png" };
    // "--skin warm" is valid for the themed widget, as renderConfiguredWidget() shows. Here it is
    // an error because the plain widget takes no options, and it is not silently ignored.
    QTest::newRow("plain widget has no options")
        << QStringList { "render", "--kind", "BeadgridWidget", "--skin", "warm", "--out", "x.png" };
    QTest::newRow("unknown appearance") << QStringList { "render", "--kind", "BeadgridThemedWidget",
        "--appearance", "Dark", "--out", "x.png" };
    QTest::newRow("unknown skin") << QStringList { "render", "--kind", "BeadgridThemedWidget",
        "--skin", "sepia", "--out", "x.png" };
    QTest::newRow("scale not a number")
        << QStringList { "render", "--kind", "BeadgridWidget", "--scale", "two", "--out", "x.png" };
    QTest::newRow("scale zero") << QStringList { "render", "--kind", "BeadgridWidget", "--scale",
        "0", "--out", "x.png" };
    // There is an upper bound as well as a lower one: 3 is accepted in renderAtAScale(), 100 is
    // not.
    QTest::newRow("scale too large")
        << QStringList { "render", "--kind", "BeadgridWidget", "--scale", "100", "--out", "x.png" };
    QTest::newRow("stray operand")
        << QStringList { "render", "now", "--kind", "BeadgridWidget", "--out", "x.png" };
}

void WidgetCommandsTest::renderUsageErrors()
{
    QFETCH(QStringList, arguments);
    const ProcessRun run = runWidget(arguments);
    QCOMPARE(run.exitCode, 2);
    QCOMPARE(run.err.count('\n'), 1);
    QVERIFY(run.err.startsWith("beadgrid-widget: "));
    // The rows give a relative name, so the picture is looked for in the working directory of the
    // test and not in m_dir.
    QVERIFY(!QFile::exists(QStringLiteral("x.png")));
}

void WidgetCommandsTest::renderDrawsTheStoredState()
{
    // Drawn before anything is stored. This picture of an empty calculator is what the later one
    // has to differ from.
    QCOMPARE(
        runWidget({ "render", "--kind", "BeadgridWidget", "--out", out("fresh.png") }).exitCode, 0);
    Calculator calculator;
    for (const char *key : { "6", "×", "7", "=" })
        calculator.press(QString::fromUtf8(key));
    // Saved before the second run, since the program is a separate process and learns the state,
    // here 6 × 7 = 42, from the store alone.
    QVERIFY(CalculatorStore::widget().save(calculator));
    const ProcessRun run
        = runWidget({ "render", "--kind", "BeadgridWidget", "--out", out("42.png") });
    QCOMPARE(run.exitCode, 0);
    QVERIFY(run.err.isEmpty());

    const QImage fresh(out("fresh.png"));
    const QImage answer(out("42.png"));
    // The natural size at scale 1, the same that the host gives its window.
    QCOMPARE(answer.size(), QSize(364, 382));
    QCOMPARE(answer.pixelColor(0, 0).alpha(), 0);
    // The sample lies 6 pixels from the left edge and about halfway down the height of 382, on the
    // fill of the card. The corner checked above lies outside the card and is fully transparent.
    QVERIFY(near(answer.pixelColor(6, 190), QColor(255, 255, 255, 245)));
    QVERIFY(fresh != answer);
    // Rendering reads; it never writes the store.
    QCOMPARE(CalculatorStore::read(), calculator);
}

void WidgetCommandsTest::renderConfiguredWidget()
{
    const ProcessRun dark = runWidget({ "render", "--kind", "BeadgridThemedWidget", "--appearance",
        "dark", "--out", out("dark.png") });
    QCOMPARE(dark.exitCode, 0);
    QVERIFY(near(QImage(out("dark.png")).pixelColor(6, 190), QColor(28, 28, 31, 245)));
    const ProcessRun warm = runWidget({ "render", "--kind", "BeadgridThemedWidget", "--appearance",
        "light", "--skin", "warm", "--out", out("warm.png") });
    QCOMPARE(warm.exitCode, 0);
    // The warm skin covers the card fully, with alpha 255, where the plain and the dark card let a
    // little through with 245.
    QCOMPARE(QImage(out("warm.png")).pixelColor(6, 190).alpha(), 255);
}

void WidgetCommandsTest::renderToAnUnwritablePlace()
{
    const ProcessRun run
        = runWidget({ "render", "--kind", "BeadgridWidget", "--out", out("missing/folder/x.png") });
    // The arguments are well formed, so this is a failure while running, with code 1, and not a
    // usage error.
    QCOMPARE(run.exitCode, 1);
    QVERIFY(run.err.contains("cannot write"));
}

void WidgetCommandsTest::renderAtAScale_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("scaleFactor");
    QTest::addColumn<int>("scale");
    QTest::newRow("--scale 2") << QStringList { "--scale", "2" } << QString() << 2;
    QTest::newRow("QT_SCALE_FACTOR=2") << QStringList() << QStringLiteral("2") << 2;
    // When both are given the option decides: the picture is three times as large, neither twice
    // nor six times.
    QTest::newRow("--scale 3 over QT_SCALE_FACTOR=2")
        << QStringList { "--scale", "3" } << QStringLiteral("2") << 3;
}

void WidgetCommandsTest::renderAtAScale()
{
    QFETCH(QStringList, options);
    QFETCH(QString, scaleFactor);
    QFETCH(int, scale);
    QVERIFY(
        runWidget({ "render", "--kind", "BeadgridWidget", "--out", out("1x.png") }).exitCode == 0);
    // Starts from the variables of the test process and changes one of them, so the child keeps
    // the rest.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // A factor set outside the test would otherwise reach the child and could change the row that
    // gives --scale alone.
    environment.remove(QStringLiteral("QT_SCALE_FACTOR"));
    if (!scaleFactor.isEmpty())
        environment.insert(QStringLiteral("QT_SCALE_FACTOR"), scaleFactor);
    const ProcessRun run = runHeadless(QStringLiteral(BEADGRID_WIDGET_PROGRAM),
        QStringList { "render", "--kind", "BeadgridWidget", "--out", out("scaled.png") } + options,
        environment);
    QCOMPARE(run.exitCode, 0);
    const QImage one(out("1x.png"));
    const QImage scaled(out("scaled.png"));
    // 364 × 382 becomes 728 × 764 at scale 2 and 1092 × 1146 at scale 3.
    QCOMPARE(scaled.size(), one.size() * scale);
    // The same card, drawn finer: the card's edge and its fill where the 1× picture has them.
    QCOMPARE(scaled.pixelColor(0, 0).alpha(), 0);
    // The sample point moves with the scale: (6, 190) is found at (12, 380) for 2 and at (18, 570)
    // for 3.
    QVERIFY(near(scaled.pixelColor(6 * scale, 190 * scale), one.pixelColor(6, 190)));
}

// Having no host is no error: there is nothing to redraw, so the command succeeds and says
// nothing.
void WidgetCommandsTest::reloadWithoutAHost()
{
    QElapsedTimer timer;
    timer.start();
    const ProcessRun run = runWidget({ "reload" });
    QCOMPARE(run.exitCode, 0);
    QVERIFY(run.out.isEmpty() && run.err.isEmpty());
    // Includes starting the process, so the bound is wide. It is there to catch a command that
    // keeps waiting for a host.
    QVERIFY(timer.elapsed() < 10000);
    QCOMPARE(runWidget({ "reload", "now" }).exitCode, 2);
}

void WidgetCommandsTest::helpNamesTheCommands()
{
    const ProcessRun run = runWidget({ "--help" });
    QCOMPARE(run.exitCode, 0);
    QVERIFY(run.out.contains("reload"));
    QVERIFY(run.out.contains("render --kind KIND"));
}

// Pictures can be loaded and read without a GUI application, so the test needs no display either.
QTEST_GUILESS_MAIN(WidgetCommandsTest)
#include "tst_widgetcommands.moc"
