// SPDX-License-Identifier: GPL-3.0-or-later
#include "AppWindows.h"
#include "CalculationRecord.h"
#include "Calculator.h"
#include "CalculatorDocument.h"
#include "TestDesktop.h"
#include "TestEnvironment.h"
#include "TestProcesses.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <csignal>

#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

// The tray app and the widget host as a screen reader meets them: both run on a private X
// server with a window manager and a tray, on a private session bus with the accessibility
// bus; the probe is a client of that bus that runs the client library's main loop, so that
// it keeps names and states cached and updated by events, as screen readers do.

namespace {

// The three macros have to be defined by the build as string literals, since QStringLiteral
// accepts nothing else.
const QString program = QStringLiteral(BEADGRID_PROGRAM);
const QString widgetProgram = QStringLiteral(BEADGRID_WIDGET_PROGRAM);
const QString probeScript = QStringLiteral(BEADGRID_PROBE);
const QString python = QStringLiteral("/usr/bin/python3");
const QString busLauncher = QStringLiteral("/usr/libexec/at-spi-bus-launcher");
const QString appName = QStringLiteral("beadgrid");
const QString hostName = QStringLiteral("beadgrid-widget");
// Both counts also feed the expected names. With 300 records the newest is "299 + 1" with the
// result 300; with 6 records the widget shows "1/2" at three to a page.
constexpr int appRecords = 300;
constexpr int widgetRecords = 6;

// One accessible object as it was when the tree was read. It is a copy: later changes in the
// program do not reach it, so a test that waits for a change has to call find() or tree() again.
struct Node
{
    QList<int> path;
    QString role;
    QString name;
    QString hint;
    QStringList states;
    QStringList actions;
    // Zero marks a leaf; shownNames uses that to leave containers out of the reading order.
    int children = 0;

    // Both states are required, because a client can see one without the other.
    bool showing() const
    {
        return states.contains(QStringLiteral("showing"))
            && states.contains(QStringLiteral("visible"));
    }
    bool isUnder(const Node &other) const
    {
        return path.size() > other.path.size() && path.mid(0, other.path.size()) == other.path;
    }
};

// Waits for a condition by the clock: QTRY_* counts its steps, not the time a slow check
// (a walk of the tree, a count of events) takes.
bool waitUntil(const std::function<bool()> &condition, int timeoutMs)
{
    // The condition is tested before the clock, so it runs at least once. A slow condition can
    // overrun the timeout, since the deadline is looked at only between two tests.
    const QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        // qWait() runs the event loop, which lets the QProcess objects take in output. Conditions
        // such as canReadLine() would not change under a plain sleep.
        QTest::qWait(50);
    }
    return true;
}

// The expression runs anew at each poll, so one that acts repeats its action: waiting on count()
// presses the key again every time. On failure QVERIFY2 returns from the enclosing function, which
// therefore has to return void.
#define WAIT_VERIFY(expression, timeoutMs)                                                         \
    QVERIFY2(waitUntil([&] { return bool(expression); }, timeoutMs), #expression)
// The expected value is computed once, the actual one at each poll. The result of the wait is
// dropped on purpose: QCOMPARE evaluates the actual value a last time, so a timeout is reported
// with both values.
#define WAIT_COMPARE(actual, expected, timeoutMs)                                                  \
    do {                                                                                           \
        const std::decay_t<decltype(actual)> wanted = (expected);                                  \
        waitUntil([&] { return (actual) == wanted; }, timeoutMs);                                  \
        QCOMPARE(actual, wanted);                                                                  \
    } while (false)

// Records of today, a second apart, the newest first as the history keeps them; every fifth
// has five steps.
QList<CalculationRecord> recordsOfToday(int count)
{
    QList<CalculationRecord> records;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (int i = 0; i < count; ++i) {
        CalculationRecord record;
        record.formula = QStringLiteral("%1 + 1").arg(i);
        // With 6 records the newest has i = 5 and so gets five steps, which widgetHostTree() needs
        // for a second page of steps. With 300 the newest has i = 299 and gets one.
        const int steps = i % 5 == 0 ? 5 : 1;
        for (int s = 0; s < steps; ++s)
            record.steps << QStringLiteral("%1 + 1 = %2").arg(s).arg(s + 1);
        // The result is unique to each record, so names built from it, such as that of the delete
        // button, point at one record.
        record.result = QString::number(i + 1);
        // Never before today's midnight, however early the test runs.
        const QDateTime at = now.addSecs(-(count - i));
        record.date = CalculationRecord::referenceSeconds(
            at.toLocalTime().date() == now.toLocalTime().date() ? at : now);
        // The loop goes from the oldest to the newest, so prepending leaves the highest i in
        // front.
        records.prepend(record);
    }
    return records;
}

} // namespace

class AccessibilityEndToEndTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();

    void appTree_data();
    void appTree();
    void appReadsInDrawingOrder();
    void pressingKeysComputes();
    void clientFromBeforeSeesTheSidebarOpen();
    void foldedSidebarTakesNoAction();
    void fewEventsPerKey();
    void railAndAboutFaceShowForAClientFromBefore();
    void tabReachesEveryKeyAndSpacePresses();
    void widgetHostTree();

private:
    QByteArray run(const QString &name, const QStringList &arguments, int *exitCode = nullptr);
    QJsonObject ask(const QJsonObject &command);
    QList<Node> tree(const QString &app);
    std::optional<Node> find(const QString &app, const QString &name,
        const QString &role = QString(), bool onlyShowing = true);
    QStringList keptStates(const QString &as);
    QList<QJsonObject> count(const QString &app, const QString &name);
    QString focused();
    QImage windowShot(const QRect &frame);

    std::unique_ptr<TestEnvironment> m_env;
    std::unique_ptr<TestDesktop> m_desktop;
    QProcess *m_probe = nullptr;
    int m_asked = 0;
    QProcess *m_app = nullptr;
    QProcess *m_host = nullptr;
    // Set by clientFromBeforeSeesTheSidebarOpen() and required by foldedSidebarTakesNoAction(),
    // which cannot run alone.
    QString m_sidebarRecord;
};

QByteArray AccessibilityEndToEndTest::run(
    const QString &name, const QStringList &arguments, int *exitCode)
{
    QProcess process;
    process.setProcessEnvironment(m_desktop->environment());
    dieWithTest(process);
    process.start(name, arguments);
    if (!process.waitForFinished(20000)) {
        process.kill();
        process.waitForFinished();
    }
    if (exitCode)
        *exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return process.readAllStandardOutput();
}

QJsonObject AccessibilityEndToEndTest::ask(const QJsonObject &command)
{
    if (!m_probe || m_probe->state() != QProcess::Running)
        return { { "error", "the probe is not running" } };
    // Numbered, so that an answer that came too late is never taken for a later one's.
    QJsonObject numbered = command;
    const int id = ++m_asked;
    numbered.insert("id", id);
    m_probe->write(QJsonDocument(numbered).toJson(QJsonDocument::Compact) + '\n');
    QElapsedTimer took;
    took.start();
    const QDeadlineTimer deadline(60000);
    while (!deadline.hasExpired()) {
        while (!m_probe->canReadLine() && !deadline.hasExpired())
            m_probe->waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
        if (!m_probe->canReadLine())
            break;
        QJsonObject answer = QJsonDocument::fromJson(m_probe->readLine()).object();
        if (answer.value("id").toInt() != id)
            continue;
        if (took.elapsed() > 5000)
            qInfo("the probe took %lld ms to answer %s", took.elapsed(),
                qPrintable(command.value("cmd").toString()));
        answer.remove("id");
        return answer;
    }
    return { { "error", "the probe did not answer" } };
}

namespace {

Node nodeOf(const QJsonObject &o)
{
    Node node;
    for (const QJsonValue &index : o.value("path").toArray())
        node.path << index.toInt();
    node.role = o.value("role").toString();
    node.name = o.value("name").toString();
    node.hint = o.value("hint").toString();
    for (const QJsonValue &state : o.value("states").toArray())
        node.states << state.toString();
    for (const QJsonValue &action : o.value("actions").toArray())
        node.actions << action.toString();
    node.children = o.value("children").toInt();
    return node;
}

} // namespace

QList<Node> AccessibilityEndToEndTest::tree(const QString &app)
{
    QList<Node> nodes;
    const QJsonObject answer = ask({ { "cmd", "tree" }, { "app", app } });
    for (const QJsonValue &value : answer.value("nodes").toArray())
        nodes << nodeOf(value.toObject());
    return nodes;
}

std::optional<Node> AccessibilityEndToEndTest::find(
    const QString &app, const QString &name, const QString &role, bool onlyShowing)
{
    QJsonObject command { { "cmd", "find" }, { "app", app }, { "name", name },
        { "showing", onlyShowing } };
    if (!role.isEmpty())
        command.insert("role", role);
    const QJsonValue node = ask(command).value("node");
    return node.isObject() ? std::optional(nodeOf(node.toObject())) : std::nullopt;
}

// Reads the states of an object stored earlier with the "keep" command under this label. Unlike
// find() it does not look the object up afresh, so it shows what a client sees that has held on to
// it.
QStringList AccessibilityEndToEndTest::keptStates(const QString &as)
{
    QStringList states;
    for (const QJsonValue &state :
        ask({ { "cmd", "states" }, { "as", as } }).value("states").toArray())
        states << state.toString();
    return states;
}

QList<QJsonObject> AccessibilityEndToEndTest::count(const QString &app, const QString &name)
{
    QList<QJsonObject> events;
    const QJsonObject answer = ask({ { "cmd", "count" }, { "app", app }, { "name", name },
        { "action", "Press" }, { "quiet", 1.0 } });
    if (answer.contains("error"))
        qWarning("counting the events of %s: %s", qPrintable(name),
            qPrintable(answer.value("error").toString()));
    for (const QJsonValue &event : answer.value("events").toArray())
        events << event.toObject();
    return events;
}

// The role and name of the node that took the focus last, as a screen reader learns it: from
// the focus events.
QString AccessibilityEndToEndTest::focused()
{
    // The answer has the form "role:name", for instance "push button:7", or "label:" for a label
    // without a name.
    return ask({ { "cmd", "focused" } }).value("focused").toString();
}

QImage AccessibilityEndToEndTest::windowShot(const QRect &frame)
{
    return m_desktop->grab(frame);
}

void AccessibilityEndToEndTest::initTestCase()
{
    for (const QString &tool : { QStringLiteral("Xvfb"), QStringLiteral("openbox"),
             QStringLiteral("tint2"), QStringLiteral("dbus-daemon"), QStringLiteral("xdotool"),
             QStringLiteral("xclip"), QStringLiteral("import") }) {
        if (QStandardPaths::findExecutable(tool).isEmpty())
            QSKIP(qPrintable(QStringLiteral("needs %1 (scripts/deps test)").arg(tool)));
    }
    if (!QFile::exists(busLauncher))
        QSKIP("needs at-spi2-core (scripts/deps test)");
    {
        QProcess check;
        check.start(python, { "-c", "import pyatspi" });
        if (!check.waitForFinished(20000) || check.exitCode() != 0)
            QSKIP("needs python3-pyatspi (scripts/deps test)");
    }
    m_env = std::make_unique<TestEnvironment>();
    QVERIFY(m_env->isValid());
    QDir().mkpath(m_env->runtimeDir());
    QFile::setPermissions(m_env->runtimeDir(),
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    // A day's long history for the app, six records for the widget.
    auto store = [this](const QString &domain, const QString &key, int records) {
        Calculator calculator;
        calculator.records = recordsOfToday(records);
        const QString dir = m_env->dataHome() + QLatin1Char('/') + domain;
        QDir().mkpath(dir);
        QFile file(dir + QLatin1Char('/') + key + QStringLiteral(".json"));
        const auto json = CalculatorDocument::encode(calculator);
        return json && file.open(QIODevice::WriteOnly) && file.write(*json) == json->size();
    };
    QVERIFY(store(appName, QStringLiteral("nativeCalculator"), appRecords));
    QVERIFY(store(hostName, QStringLiteral("calculator"), widgetRecords));

    m_desktop = std::make_unique<TestDesktop>();
    m_desktop->isolate(m_env->root());
    m_desktop->environment().insert(
        QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    QVERIFY2(m_desktop->startDisplay(QSize(1440, 900)), "Xvfb did not start");
    // No tray: with one, the app's window would hide into it when the widget, started after
    // it, takes the focus, or not, as the tray had come up by then or not.
    QVERIFY(m_desktop->startWindowManager());

    // The private session bus, then the accessibility bus that it offers, which the launcher
    // starts in its process group.
    QVERIFY2(m_desktop->startSessionBus(), "dbus-daemon did not start");
    QProcess *launcher = m_desktop->startDaemon(busLauncher, { "--launch-immediately" });
    QVERIFY(launcher->waitForStarted());

    m_probe = m_desktop->startClient(python, { probeScript });
    QVERIFY(m_probe->waitForStarted());
    WAIT_VERIFY(m_probe->canReadLine(), 30000);
    QVERIFY(m_probe->readLine().contains("ready"));

    m_app = m_desktop->startDaemon(program, {});
    QVERIFY(m_app->waitForStarted());
    WAIT_VERIFY(find(appName, QStringLiteral("计算结果：0")).has_value(), 30000);
    m_host = m_desktop->startDaemon(widgetProgram, {});
    QVERIFY(m_host->waitForStarted());
    WAIT_VERIFY(find(hostName, QStringLiteral("计算结果：0")).has_value(), 30000);

    // The programs learn of the probe's listeners over the bus: a key's events arrive once
    // they have.
    WAIT_VERIFY(!count(appName, QStringLiteral("1")).isEmpty(), 30000);
    QVERIFY(!count(appName, QStringLiteral("AC")).isEmpty());
}

void AccessibilityEndToEndTest::cleanupTestCase()
{
    if (m_probe)
        m_probe->closeWriteChannel();
    m_desktop.reset();
}

void AccessibilityEndToEndTest::appTree_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("role");
    QTest::addColumn<QString>("hint");
    QTest::addColumn<bool>("showing");
    QTest::addColumn<bool>("presses");

    // The role as the accessibility interface names it, not a Qt class name.
    const QString button = QStringLiteral("push button");
    QTest::newRow("history button") << "展开历史记录" << button << "展开历史记录" << true << true;
    QTest::newRow("settings button") << "设置" << button << "设置" << true << true;
    QTest::newRow("display") << "计算结果：0" << button << "点击复制结果" << true << true;
    QTest::newRow("backspace") << "退格" << button << "" << true << true;
    for (const char *key : { "AC", "±", "%", "÷", "×", "−", "+", "=", "0", "7", "." })
        QTest::newRow(key) << QString::fromUtf8(key) << button << "" << true << true;
    // Out of the tree while not shown: the rail, the sidebar column and the about face.
    QTest::newRow("closed rail") << "" << QStringLiteral("tool bar") << "" << false << false;
    // The row relies on the folded sidebar being the first unnamed panel in the tree, since find()
    // returns the first match.
    QTest::newRow("folded sidebar") << "" << QStringLiteral("panel") << "" << false << false;
    QTest::newRow("about face title") << "珠格" << QStringLiteral("label") << "" << false << false;
    QTest::newRow("about face hint")
        << "点击右侧版本图标返回计算器" << QStringLiteral("label") << "" << false << false;
}

void AccessibilityEndToEndTest::appTree()
{
    QFETCH(QString, name);
    QFETCH(QString, role);
    QFETCH(QString, hint);
    QFETCH(bool, showing);
    QFETCH(bool, presses);
    // Nodes that are not shown are accepted too; otherwise the rows for the closed parts could not
    // tell a hidden node from an absent one.
    const std::optional<Node> node = find(appName, name, role, false);
    QVERIFY2(node, qPrintable(name + QLatin1Char('/') + role));
    QCOMPARE(node->role, role);
    QCOMPARE(node->hint, hint);
    QCOMPARE(node->showing(), showing);
    // Compared both ways: a button must offer the action, and a hidden part must not.
    QCOMPARE(node->actions.contains(QStringLiteral("Press")), presses);
    // The unnamed rows are containers. While closed, such a container stays in the tree as an
    // empty node, with none of its contents below it.
    if (!showing && name.isEmpty())
        QCOMPARE(node->children, 0);
    if (presses)
        QVERIFY(node->states.contains(QStringLiteral("focusable")));
}

void AccessibilityEndToEndTest::appReadsInDrawingOrder()
{
    QStringList read;
    for (const Node &node : tree(appName)) {
        // Containers and other roles are dropped, so the list compares just what would be read
        // out: 2 header buttons, the caption, the display and 20 keys.
        if (node.showing()
            && (node.role == QLatin1String("push button") || node.role == QLatin1String("label")))
            read << node.name;
    }
    // The header, then the caption (empty on a fresh calculator), the display and the keys.
    const QStringList expected { "展开历史记录", "设置", "", "计算结果：0", "AC", "±", "%", "÷",
        "7", "8", "9", "×", "4", "5", "6", "−", "1", "2", "3", "+", "退格", "0", ".", "=" };
    QCOMPARE(read, expected);
}

void AccessibilityEndToEndTest::pressingKeysComputes()
{
    // count() returns after the press has led to events, which is why the results below are looked
    // up once, without waiting.
    for (const char *key : { "7", "×", "8", "=" })
        QVERIFY(!count(appName, QString::fromUtf8(key)).isEmpty());
    QVERIFY(find(appName, QStringLiteral("计算结果：56")).has_value());
    QVERIFY(find(appName, QStringLiteral("7 × 8 ="), QStringLiteral("label")).has_value());
    // Clears the display for the slots that follow.
    QVERIFY(!count(appName, QStringLiteral("AC")).isEmpty());
    QVERIFY(find(appName, QStringLiteral("计算结果：0")).has_value());
}

void AccessibilityEndToEndTest::clientFromBeforeSeesTheSidebarOpen()
{
    // Looked at while folded, as a screen reader that started before does.
    QCOMPARE(ask({ { "cmd", "keep" }, { "app", appName }, { "name", "" }, { "role", "panel" },
                     { "as", "column" } })
                 .value("ok")
                 .toBool(),
        true);
    QVERIFY(!keptStates(QStringLiteral("column")).contains(QStringLiteral("visible")));
    QVERIFY(!count(appName, QStringLiteral("展开历史记录")).isEmpty());
    WAIT_VERIFY(keptStates(QStringLiteral("column")).contains(QStringLiteral("visible"))
            && keptStates(QStringLiteral("column")).contains(QStringLiteral("showing")),
        30000);
    // The hint follows the button's new tooltip.
    const std::optional<Node> button = find(appName, QStringLiteral("收起历史记录"));
    QVERIFY(button);
    QCOMPARE(button->hint, QStringLiteral("收起历史记录"));
    // The records of today are there to read, the newest first.
    const QString newest = QStringLiteral("%1 + 1 等于 %2").arg(appRecords - 1).arg(appRecords);
    WAIT_VERIFY(find(appName, newest).has_value(), 30000);
    m_sidebarRecord = newest;
}

void AccessibilityEndToEndTest::foldedSidebarTakesNoAction()
{
    QVERIFY(!m_sidebarRecord.isEmpty());
    const QString trash = QStringLiteral("删除记录：%1").arg(appRecords);
    QVERIFY(ask(
        { { "cmd", "keep" }, { "app", appName }, { "name", m_sidebarRecord }, { "as", "record" } })
                .value("ok")
                .toBool());
    QVERIFY(
        ask({ { "cmd", "act" }, { "as", "record" }, { "action", "管理记录" } }).contains("done"));
    WAIT_VERIFY(find(appName, trash).has_value(), 30000);
    // The record's hint follows selection mode, though the probe read it before; the box
    // says whether it is ticked.
    WAIT_COMPARE(find(appName, m_sidebarRecord)->hint, QStringLiteral("点击选择记录"), 30000);
    const QString box = QStringLiteral("选择记录：%1").arg(appRecords);
    QVERIFY(!find(appName, box, QStringLiteral("check box"))->states.contains("checked"));
    QVERIFY(!count(appName, box).isEmpty());
    WAIT_VERIFY(find(appName, box, QStringLiteral("check box"))->states.contains("checked"), 30000);
    QVERIFY(ask({ { "cmd", "keep" }, { "app", appName }, { "name", trash }, { "as", "trash" } })
                .value("ok")
                .toBool());

    QVERIFY(!count(appName, QStringLiteral("收起历史记录")).isEmpty());
    WAIT_VERIFY(!keptStates(QStringLiteral("column")).contains(QStringLiteral("showing")), 30000);
    for (const Node &node : tree(appName)) {
        QVERIFY2(node.name != m_sidebarRecord && node.name != trash,
            "a record of the folded sidebar is in the tree");
    }
    // What a client kept from before does nothing now.
    ask({ { "cmd", "act" }, { "as", "trash" }, { "action", "Press" } });
    ask({ { "cmd", "act" }, { "as", "record" }, { "action", "复制结果" } });
    // A key after them is served after them: once it shows, they are done with.
    const QList<QJsonObject> nine = count(appName, QStringLiteral("9"));
    QVERIFY2(m_app->state() == QProcess::Running, "the app ended on a folded record's action");
    QVERIFY(!nine.isEmpty());
    QVERIFY(find(appName, QStringLiteral("计算结果：9")).has_value());
    int exitCode = 0;
    const QByteArray clipboard = run(QStringLiteral("xclip"),
        { "-o", "-selection", "clipboard", "-target", "UTF8_STRING" }, &exitCode);
    QVERIFY2(exitCode != 0 || clipboard != QByteArray::number(appRecords),
        "a folded record copied its result");
    QVERIFY(!count(appName, QStringLiteral("展开历史记录")).isEmpty());
    WAIT_VERIFY(find(appName, m_sidebarRecord).has_value(), 30000);
    QVERIFY(!count(appName, QStringLiteral("收起历史记录")).isEmpty());
    QVERIFY(!count(appName, QStringLiteral("AC")).isEmpty());
}

void AccessibilityEndToEndTest::fewEventsPerKey()
{
    // 300 records of today, the sidebar opened once and folded again.
    for (const char *key : { "7", "+", "8", "=", "AC" }) {
        // The events that a single press caused, in the order the probe gives them.
        const QList<QJsonObject> events = count(appName, QString::fromUtf8(key));
        // Counted by type for the report, so that a failure tells which kind of event has grown.
        QMap<QString, int> kinds;
        for (const QJsonObject &event : events)
            ++kinds[event.value("type").toString()];
        QStringList summary;
        for (auto kind = kinds.cbegin(); kind != kinds.cend(); ++kind)
            summary << QStringLiteral("%1 × %2").arg(kind.value()).arg(kind.key());
        // The -1 stands for no events. It would pass the time limit, so the check for an empty
        // list has to come first.
        const double last = events.isEmpty() ? -1 : events.last().value("ms").toDouble();
        const QString report = QStringLiteral("key %1: %2 events, the last after %3 ms (%4)")
                                   .arg(QString::fromUtf8(key))
                                   .arg(events.size())
                                   .arg(last)
                                   .arg(summary.join(QStringLiteral(", ")));
        // Logged on success too, so the margin below the limits can be read from a passing run.
        qInfo("%s", qPrintable(report));
        QVERIFY(!events.isEmpty());
        // A change in one key must not make the app announce its long history again: at most 10
        // events, the last within 50 ms.
        QVERIFY2(events.size() <= 10, qPrintable(report));
        QVERIFY2(last <= 50, qPrintable(report));
    }
}

void AccessibilityEndToEndTest::railAndAboutFaceShowForAClientFromBefore()
{
    QVERIFY(ask({ { "cmd", "keep" }, { "app", appName }, { "name", "珠格" }, { "role", "label" },
                    { "as", "about" } })
                .value("ok")
                .toBool());
    QVERIFY(!keptStates(QStringLiteral("about")).contains(QStringLiteral("visible")));
    const QList<QJsonObject> opening = count(appName, QStringLiteral("设置"));
    QVERIFY(!opening.isEmpty());
    for (const QJsonObject &event : opening) {
        QVERIFY2(!event.value("type").toString().contains(QStringLiteral("checked")),
            "opening the rail is no checked change");
    }
    WAIT_VERIFY(find(appName, QStringLiteral("版本与功能介绍")).has_value(), 30000);
    QVERIFY(!count(appName, QStringLiteral("版本与功能介绍")).isEmpty());
    auto aboutShown = [this] {
        const QStringList states = keptStates(QStringLiteral("about"));
        return states.contains(QStringLiteral("visible"))
            && states.contains(QStringLiteral("showing"));
    };
    WAIT_VERIFY(aboutShown(), 30000);
    QVERIFY(!find(appName, QStringLiteral("AC")).has_value());
    QVERIFY(!count(appName, QStringLiteral("版本与功能介绍")).isEmpty());
    WAIT_VERIFY(!aboutShown(), 30000);
    WAIT_VERIFY(find(appName, QStringLiteral("AC")).has_value(), 30000);
    QVERIFY(!count(appName, QStringLiteral("设置")).isEmpty());
    WAIT_VERIFY(!find(appName, QStringLiteral("版本与功能介绍")).has_value(), 30000);
}

void AccessibilityEndToEndTest::tabReachesEveryKeyAndSpacePresses()
{
    QVERIFY(!count(appName, QStringLiteral("1")).isEmpty());
    QVERIFY(!count(appName, QStringLiteral("AC")).isEmpty());
    // The calculator column: the window keeps the room of the sidebar closed before at its left.
    const std::optional<XWindow> shown = m_desktop->window(appwindows::window());
    QVERIFY(shown.has_value());
    const QRect window = shown->frame;
    const QRect frame(window.right() + 1 - 320, window.y(), 320, window.height());
    // Activate the window through its background, between the header's buttons, and leave
    // the pointer off it.
    run(QStringLiteral("xdotool"),
        { "mousemove", QString::number(frame.x() + 160), QString::number(frame.y() + 20), "click",
            "1", "mousemove", "5", "800" });
    // The window, once active, gives the focus to the first in reading order with a name:
    // the display (the caption is empty).
    const QString button = QStringLiteral("push button:");
    QStringList expected { button + QStringLiteral("计算结果：0") };
    for (const char *key : { "AC", "±", "%", "÷", "7", "8", "9", "×", "4", "5", "6", "−", "1", "2",
             "3", "+", "退格", "0", ".", "=" })
        expected << button + QString::fromUtf8(key);
    expected << button + QStringLiteral("展开历史记录") << button + QStringLiteral("设置");
    WAIT_COMPARE(focused(), expected.first(), 30000);
    const QImage unfocused = windowShot(frame);
    for (qsizetype i = 1; i < expected.size(); ++i) {
        run(QStringLiteral("xdotool"), { "key", "Tab" });
        WAIT_COMPARE(focused(), expected[i], 5000);
        if (expected[i] == button + QStringLiteral("7")) {
            // Nothing is drawn for the focus.
            QCOMPARE(windowShot(frame), unfocused);
        }
    }
    // Back to "7" and press it with Space. The probe listens for the focus as a screen reader
    // does, so the keyboard types too: Return on the keypad is "=".
    for (qsizetype i = expected.indexOf(button + QStringLiteral("7")); i < expected.size() - 1; ++i)
        run(QStringLiteral("xdotool"), { "key", "shift+Tab" });
    WAIT_COMPARE(focused(), button + QStringLiteral("7"), 5000);
    run(QStringLiteral("xdotool"), { "key", "space" });
    WAIT_VERIFY(find(appName, QStringLiteral("计算结果：7")).has_value(), 5000);
    // "=" ends the number: the 8 typed next starts a new one (a press of "7" would give 778).
    run(QStringLiteral("xdotool"), { "key", "Return" });
    run(QStringLiteral("xdotool"), { "key", "8" });
    WAIT_VERIFY(find(appName, QStringLiteral("计算结果：8")).has_value(), 5000);
    QCOMPARE(focused(), button + QStringLiteral("7"));
}

void AccessibilityEndToEndTest::widgetHostTree()
{
    const std::optional<Node> flip = find(hostName, QStringLiteral("查看计算记录"));
    QVERIFY(flip);
    QVERIFY(flip->actions.contains(QStringLiteral("Press")));
    QVERIFY(find(hostName, QStringLiteral("退格"), QStringLiteral("push button")).has_value());
    QVERIFY(!count(hostName, QStringLiteral("查看计算记录")).isEmpty());

    // The history face: its texts, in reading order with its controls.
    const QList<CalculationRecord> records = [this] {
        QFile file(m_env->dataHome() + QStringLiteral("/beadgrid-widget/calculator.json"));
        return file.open(QIODevice::ReadOnly)
            ? CalculatorDocument::decode(file.readAll()).value_or(Calculator()).history()
            : QList<CalculationRecord>();
    }();
    QCOMPARE(records.size(), widgetRecords);
    auto shownNames = [this] {
        QStringList names;
        for (const Node &node : tree(hostName)) {
            if (node.showing() && node.children == 0 && node.role != QLatin1String("filler"))
                names << node.name;
        }
        return names;
    };
    WAIT_VERIFY(shownNames().contains(QStringLiteral("6 条记录")), 30000);
    QStringList expected { "计算记录", "返回计算器" };
    for (const CalculationRecord &record : records.mid(0, 3)) {
        expected << record.formula + QStringLiteral(" =") << QString()
                 << QStringLiteral("查看计算过程：") + record.formula
                 << QStringLiteral("复制计算结果：") + record.result;
    }
    expected << "上一页"
             << "1/2"
             << "下一页"
             << "6 条记录"
             << "清空记录";
    QStringList names = shownNames();
    // Times follow the locale: compare them by place.
    for (qsizetype i = 0; i < expected.size() && i < names.size(); ++i) {
        if (expected[i].isEmpty() && names[i].contains(QLatin1Char(':')))
            expected[i] = names[i];
    }
    QCOMPARE(names, expected);

    // The steps of the newest record (which has five): "计算过程", the lines and their page.
    int exitCode = -1;
    run(widgetProgram,
        { "perform", "calculate", QStringLiteral("记录:") + records.first().identityText() },
        &exitCode);
    QCOMPARE(exitCode, 0);
    WAIT_VERIFY(shownNames().contains(QStringLiteral("计算过程")), 30000);
    names = shownNames();
    for (const char *text :
        { "返回记录", "1.  0 + 1 = 1", "4.  3 + 1 = 4", "过程上一页", "1/2", "过程下一页" })
        QVERIFY2(names.contains(QString::fromUtf8(text)), text);
    QVERIFY(names.indexOf("4.  3 + 1 = 4") < names.indexOf("过程上一页"));
    QVERIFY(!names.contains(QStringLiteral("计算记录")));
}

// The test needs no GUI application of its own: the programs under test have their own display
// connection, and QImage works without one.
QTEST_GUILESS_MAIN(AccessibilityEndToEndTest)
#include "tst_e2e_accessibility.moc"
