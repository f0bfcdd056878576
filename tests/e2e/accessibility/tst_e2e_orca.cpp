// SPDX-License-Identifier: GPL-3.0-or-later
#include "AppWindows.h"
#include "CalculationRecord.h"
#include "Calculator.h"
#include "CalculatorDocument.h"
#include "TestDesktop.h"
#include "TestEnvironment.h"
#include "TestProcesses.h"
#include "TestSoundServer.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>

#include <csignal>
#include <sys/wait.h>

#include <functional>
#include <memory>

// The tray app as a blind user meets it: Orca itself runs on a private X server with a window
// manager and a tray, speaking through speech-dispatcher's dummy voice; what it says is read
// from its debug output ("SPEECH OUTPUT: '…'"), line by line.

namespace {

const QString program = QStringLiteral(BEADGRID_PROGRAM);
const QString orcaWrapper = QStringLiteral(BEADGRID_ORCA_WRAPPER);
const QString python = QStringLiteral("/usr/bin/python3");
const QString busLauncher = QStringLiteral("/usr/libexec/at-spi-bus-launcher");
const QString dummyVoice = QStringLiteral("/usr/lib/speech-dispatcher-modules/sd_dummy");
constexpr int appRecords = 300;

bool waitUntil(const std::function<bool()> &condition, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(50);
    }
    return true;
}

// Records of today, a second apart, the newest first as the history keeps them.
QList<CalculationRecord> recordsOfToday(int count)
{
    QList<CalculationRecord> records;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (int i = 0; i < count; ++i) {
        CalculationRecord record;
        record.formula = QStringLiteral("%1 + 1").arg(i);
        record.steps << record.formula + QStringLiteral(" = %1").arg(i + 1);
        record.result = QString::number(i + 1);
        const QDateTime at = now.addSecs(-(count - i) - 60);
        record.date = CalculationRecord::referenceSeconds(
            at.toLocalTime().date() == now.toLocalTime().date() ? at : now);
        records.prepend(record);
    }
    return records;
}

} // namespace

// Orca said something after mark that matches pattern; else fails with the last it said.
#define HEARD(mark, pattern)                                                                       \
    QVERIFY2(!waitForSpeech(mark, pattern).isEmpty(), qPrintable(lastSaid()))

class OrcaEndToEndTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();

    void typedSumSpeaksTheResult();
    void tabAndSpaceSpeakTheResult();
    void copyingTheResultIsHeard();
    void newestRecordIsHeard();
    void deletingAndUndoingByKeyboard();
    void keySoundsSpokenAsChecked();
    void escapeLeavesAndToggleOpens();

private:
    const QProcessEnvironment &environment() const { return m_desktop->environment(); }
    bool key(const QString &keys);
    /// Everything Orca said, oldest first.
    QStringList spoken() const;
    /// Waits until Orca has said something after mark that matches; returns it.
    QString waitForSpeech(qsizetype mark, const QRegularExpression &pattern, int timeoutMs = 15000);
    /// Tabs until Orca names the focus as one that matches (at most limit presses).
    bool tabTo(const QRegularExpression &focus, int limit = 60);
    QList<CalculationRecord> storedHistory() const;
    /// Whether the window or the popover is shown.
    bool calculatorShown() const
    {
        return m_desktop->window(appwindows::window()) || m_desktop->window(appwindows::popover());
    }
    QString lastSaid() const;

    std::unique_ptr<TestEnvironment> m_env;
    std::unique_ptr<TestDesktop> m_desktop;
    TestSoundServer m_sound;
    QString m_orcaLog;
    std::unique_ptr<QProcess> m_orca;
    QProcess *m_app = nullptr;
};

bool OrcaEndToEndTest::key(const QString &keys)
{
    return m_desktop->xdotool({ QStringLiteral("key"), keys });
}

QStringList OrcaEndToEndTest::spoken() const
{
    static const QRegularExpression line(QStringLiteral("SPEECH OUTPUT: '(.*)' ?\\{"));
    QStringList said;
    QFile log(m_orcaLog);
    if (!log.open(QIODevice::ReadOnly))
        return said;
    for (const QByteArray &text : log.readAll().split('\n')) {
        const QRegularExpressionMatch match = line.match(QString::fromUtf8(text));
        if (match.hasMatch())
            said << match.captured(1);
    }
    return said;
}

QString OrcaEndToEndTest::waitForSpeech(
    qsizetype mark, const QRegularExpression &pattern, int timeoutMs)
{
    QString found;
    waitUntil(
        [&] {
            // An Orca that ended says nothing more.
            if (m_orca->state() != QProcess::Running) {
                qWarning("Orca ended");
                return true;
            }
            const QStringList said = spoken();
            for (qsizetype i = mark; i < said.size(); ++i) {
                if (pattern.match(said[i]).hasMatch()) {
                    found = said[i];
                    return true;
                }
            }
            return false;
        },
        timeoutMs);
    return found;
}

bool OrcaEndToEndTest::tabTo(const QRegularExpression &focus, int limit)
{
    for (int i = 0; i < limit; ++i) {
        const qsizetype mark = spoken().size();
        if (!key(QStringLiteral("Tab")))
            return false;
        // Orca names each new focus as it arrives, by its name and role, after its echo of
        // the key.
        static const QRegularExpression named(QStringLiteral(" (push button|check box|label)"));
        const QString said = waitForSpeech(mark, named, 10000);
        if (focus.match(said).hasMatch())
            return true;
    }
    qWarning("%s", qPrintable(lastSaid()));
    return false;
}

QString OrcaEndToEndTest::lastSaid() const
{
    const QStringList said = spoken();
    return QStringLiteral("Orca said last: ")
        + said.mid(said.size() - 12).join(QStringLiteral(" | "));
}

QList<CalculationRecord> OrcaEndToEndTest::storedHistory() const
{
    QFile file(m_env->dataHome() + QStringLiteral("/beadgrid/nativeCalculator.json"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return CalculatorDocument::decode(file.readAll()).value_or(Calculator()).history();
}

void OrcaEndToEndTest::initTestCase()
{
    // Only where Orca cannot run at all is this skipped.
    for (const QString &tool :
        { QStringLiteral("Xvfb"), QStringLiteral("openbox"), QStringLiteral("tint2"),
            QStringLiteral("dbus-daemon"), QStringLiteral("xdotool"), QStringLiteral("xclip"),
            QStringLiteral("orca"), QStringLiteral("speech-dispatcher") }) {
        if (QStandardPaths::findExecutable(tool).isEmpty())
            QSKIP(qPrintable(QStringLiteral("needs %1 (scripts/deps test)").arg(tool)));
    }
    if (!QFile::exists(busLauncher) || !QFile::exists(dummyVoice))
        QSKIP("needs at-spi2-core and speech-dispatcher's dummy module (scripts/deps test)");
    m_env = std::make_unique<TestEnvironment>();
    QVERIFY(m_env->isValid());
    QDir().mkpath(m_env->runtimeDir());
    QFile::setPermissions(m_env->runtimeDir(),
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    // A day's long history.
    {
        Calculator calculator;
        calculator.records = recordsOfToday(appRecords);
        QDir().mkpath(m_env->dataHome() + QStringLiteral("/beadgrid"));
        QFile file(m_env->dataHome() + QStringLiteral("/beadgrid/nativeCalculator.json"));
        const auto json = CalculatorDocument::encode(calculator);
        QVERIFY(json && file.open(QIODevice::WriteOnly) && file.write(*json) == json->size());
    }
    // The dummy voice plays its message into a sound server of the test's own.
    QString why;
    if (!m_sound.start(m_env->root() + QStringLiteral("/sound"), 22050, &why))
        QSKIP(qPrintable(QStringLiteral("needs a sound server for the dummy voice: ") + why));
    const QString speechd = m_env->configHome() + QStringLiteral("/speech-dispatcher");
    QVERIFY(QDir().mkpath(speechd));
    QFile conf(speechd + QStringLiteral("/speechd.conf"));
    QVERIFY(conf.open(QIODevice::WriteOnly));
    conf.write("AddModule \"dummy\" \"sd_dummy\" \"\"\nDefaultModule dummy\n"
               "AudioOutputMethod \"pulse\"\n");
    conf.close();

    m_desktop = std::make_unique<TestDesktop>();
    m_desktop->isolate(m_env->root());
    QProcessEnvironment &environment = m_desktop->environment();
    environment.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    environment.insert(QStringLiteral("PULSE_SERVER"), m_sound.address());
    environment.remove(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"));
    QVERIFY2(m_desktop->startDisplay(QSize(1440, 900)), "Xvfb did not start");
    QVERIFY(m_desktop->startWindowManager());
    QVERIFY(m_desktop->startTray());
    QVERIFY2(m_desktop->startSessionBus(), "dbus-daemon did not start");
    QVERIFY(m_desktop->startDaemon(busLauncher, { "--launch-immediately" })->waitForStarted());

    m_orcaLog = m_env->root() + QStringLiteral("/orca.log");
    m_orca = std::make_unique<QProcess>();
    m_orca->setProcessEnvironment(environment);
    m_orca->setProcessChannelMode(QProcess::MergedChannels);
    startInOwnGroup(*m_orca, python, { orcaWrapper, m_orcaLog });
    QVERIFY(m_orca->waitForStarted());
    const bool on = waitUntil(
        [this] {
            return m_orca->state() != QProcess::Running
                || spoken().contains(QStringLiteral("Screen reader on."));
        },
        60000);
    if (m_orca->state() != QProcess::Running)
        QSKIP(qPrintable(QStringLiteral("Orca cannot start here: ")
            + QString::fromLocal8Bit(m_orca->readAll()).trimmed()));
    QVERIFY2(on, "Orca runs but never said that it is on");
    // Its voice is speech-dispatcher's dummy one, not none.
    QFile log(m_orcaLog);
    QVERIFY(log.open(QIODevice::ReadOnly));
    QVERIFY2(!log.readAll().contains("Speech Dispatcher service failed to connect"),
        "Orca found no speech-dispatcher");

    const qsizetype mark = spoken().size();
    m_app = m_desktop->startDaemon(program, {});
    QVERIFY(m_app->waitForStarted());
    // The window takes the focus, and with it the display.
    QVERIFY(
        !waitForSpeech(mark, QRegularExpression(QStringLiteral("计算结果：0 push button")), 30000)
             .isEmpty());
}

void OrcaEndToEndTest::cleanupTestCase()
{
    if (m_orca)
        stopProcess(*m_orca);
    m_desktop.reset();
    m_sound.stop();
}

void OrcaEndToEndTest::typedSumSpeaksTheResult()
{
    // A screen reader runs: the keyboard types without any setting.
    const qsizetype mark = spoken().size();
    for (const char *typed : { "2", "plus", "3", "equal" })
        QVERIFY(key(QString::fromLatin1(typed)));
    const QString result
        = waitForSpeech(mark, QRegularExpression(QStringLiteral("^notification 计算结果：5")));
    QVERIFY2(!result.isEmpty(), qPrintable(spoken().mid(mark).join(QStringLiteral(" | "))));
    // Said once, after Orca echoed the "=".
    const QStringList said = spoken().mid(mark);
    QCOMPARE(said.filter(QStringLiteral("计算结果：5")).size(), 1);
    QVERIFY(said.indexOf(result) > said.indexOf(QRegularExpression(QStringLiteral("^equal"))));
}

void OrcaEndToEndTest::tabAndSpaceSpeakTheResult()
{
    QVERIFY(key(QStringLiteral("Delete")));
    for (const char *name : { "^2 push button", "^\\+ push button", "^3 push button" }) {
        QVERIFY2(tabTo(QRegularExpression(QString::fromUtf8(name))), name);
        QVERIFY(key(QStringLiteral("space")));
    }
    QVERIFY(tabTo(QRegularExpression(QStringLiteral("^= push button"))));
    const qsizetype mark = spoken().size();
    QVERIFY(key(QStringLiteral("space")));
    HEARD(mark, QRegularExpression(QStringLiteral("^notification 计算结果：5")));
    // The focus stays on "=": the next Tab goes on from it, to the history button.
    QVERIFY(tabTo(QRegularExpression(QStringLiteral("^展开历史记录 collapsed push button")), 1));
}

void OrcaEndToEndTest::copyingTheResultIsHeard()
{
    QVERIFY(tabTo(QRegularExpression(QStringLiteral("^计算结果：5 push button"))));
    const qsizetype mark = spoken().size();
    QVERIFY(key(QStringLiteral("space")));
    HEARD(mark, QRegularExpression(QStringLiteral("已复制：5")));
    QProcess xclip;
    xclip.setProcessEnvironment(environment());
    xclip.start(QStringLiteral("xclip"), { "-o", "-selection", "clipboard" });
    QVERIFY(xclip.waitForFinished(15000));
    QCOMPARE(xclip.readAllStandardOutput(), QByteArray("5"));
}

void OrcaEndToEndTest::newestRecordIsHeard()
{
    QVERIFY(tabTo(QRegularExpression(QStringLiteral("^展开历史记录 collapsed push button"))));
    qsizetype mark = spoken().size();
    QVERIFY(key(QStringLiteral("space")));
    // Heard as a state: the button is expanded now.
    HEARD(mark, QRegularExpression(QStringLiteral("expanded")));
    mark = spoken().size();
    QVERIFY(key(QStringLiteral("Tab")));
    // Formula, 等于, result: the sum typed and the same one by Tab and Space.
    HEARD(mark, QRegularExpression(QStringLiteral("^2 \\+ 3 等于 5 push button")));
}

void OrcaEndToEndTest::deletingAndUndoingByKeyboard()
{
    // The two sums are saved.
    const qsizetype records = appRecords + 2;
    QVERIFY(waitUntil([&] { return storedHistory().size() == records; }, 15000));
    qsizetype mark = spoken().size();
    // Delete enters selection mode: the record is now a check box to tick.
    QVERIFY(key(QStringLiteral("Delete")));
    HEARD(mark, QRegularExpression(QStringLiteral("点击选择记录|check box")));
    mark = spoken().size();
    QVERIFY(key(QStringLiteral("Delete")));
    // The focus moves to the undo, which Orca names.
    HEARD(mark, QRegularExpression(QStringLiteral("^撤销删除 push button")));
    QVERIFY(waitUntil([&] { return storedHistory().size() == records - 1; }, 15000));
    QVERIFY(key(QStringLiteral("space")));
    QVERIFY(waitUntil([&] { return storedHistory().size() == records; }, 15000));
    QCOMPARE(storedHistory().first().formula, QStringLiteral("2 + 3"));
    // Out of selection mode again, by its done button.
    QVERIFY(tabTo(QRegularExpression(QStringLiteral("^完成选择 push button"))));
    QVERIFY(key(QStringLiteral("space")));
}

void OrcaEndToEndTest::keySoundsSpokenAsChecked()
{
    QVERIFY(tabTo(QRegularExpression(QStringLiteral("^设置 collapsed push button"))));
    qsizetype mark = spoken().size();
    QVERIFY(key(QStringLiteral("space")));
    HEARD(mark, QRegularExpression(QStringLiteral("expanded")));
    QVERIFY(tabTo(QRegularExpression(QStringLiteral("^按键声：关 check box not checked"))));
    mark = spoken().size();
    QVERIFY(key(QStringLiteral("space")));
    // Its new state, and the sound is on.
    HEARD(mark, QRegularExpression(QStringLiteral("(?<!not )checked")));
}

void OrcaEndToEndTest::escapeLeavesAndToggleOpens()
{
    QVERIFY(m_desktop->window(appwindows::window()).has_value());
    // Escape docks the window into the tray, which can bring it back.
    QVERIFY(key(QStringLiteral("Escape")));
    QVERIFY(waitUntil([&] { return !calculatorShown(); }, 15000));
    // The way back by keyboard: the command a desktop shortcut runs opens the panel under
    // the tray icon, and Orca reads where the focus lands.
    const qsizetype mark = spoken().size();
    QProcess toggle;
    toggle.setProcessEnvironment(environment());
    toggle.start(program, { "--toggle" });
    QVERIFY(toggle.waitForFinished(30000));
    QCOMPARE(toggle.exitCode(), 0);
    QVERIFY(waitUntil([&] { return m_desktop->window(appwindows::popover()).has_value(); }, 15000));
    HEARD(mark, QRegularExpression(QStringLiteral(" (label|push button|check box)")));
    // And Escape closes the panel again.
    QVERIFY(key(QStringLiteral("Escape")));
    QVERIFY(waitUntil([&] { return !calculatorShown(); }, 15000));
}

QTEST_GUILESS_MAIN(OrcaEndToEndTest)
#include "tst_e2e_orca.moc"
