// SPDX-License-Identifier: GPL-3.0-or-later
#include "CalculatorAudio.h"
#include "CalculatorDocument.h"
#include "CalculatorSaver.h"
#include "CalculatorSession.h"
#include "CalculatorStore.h"
#include "Defaults.h"
#include "FakeAudioPlayer.h"
#include "FileSizeLimit.h"
#include "ManualClock.h"
#include "Pasteboard.h"
#include "SaveFailureNotice.h"
#include "SystemPasteboard.h"
#include "TestEnvironment.h"
#include "WavFixtures.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QTest>

#include <atomic>
#include <condition_variable>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// Runs a real CalculatorSession on a hand-driven clock, with fake audio players and a fresh
// TestEnvironment, and checks what it lays out, plays, copies and stores. init() builds these for
// each test, and tests then press keys, advance m_clock and read the frames that the layout
// callback put into m_layouts. Sounds are recognised by fixture clips whose one sample is the
// clip's position in the two name lists. The saving tests flush and then compare the bytes on disk
// with the engine's encoding of the state shown, often after destroying and rebuilding the session
// to play a relaunch.
const QStringList speechTokens = {
    "d0",
    "d1",
    "d2",
    "d3",
    "d4",
    "d5",
    "d6",
    "d7",
    "d8",
    "d9",
    "ten",
    "hundred",
    "thousand",
    "wan",
    "yi",
    "dot",
    "negative",
    "exponent",
    "power",
    "error",
    "equals",
    "plus",
    "minus",
    "multiply",
    "divide",
    "sign",
    "percent",
    "clear",
    "backspace",
};
// Samples number the clips from 1 through effectNames and then speechTokens, so "key-standard" is
// 1, "panel-close" 3 and "d0" 4. initTestCase() and clipsOf() must join the lists in the same
// order.
const QStringList effectNames = { "key-standard", "panel-open", "panel-close" };

// Every clip is one 16-bit sample whose value names it, so a played (merged) image tells
// which clips it was made of.
QByteArray wavOf(qint16 sample)
{
    return wavfixtures::canonical(wavfixtures::u16(quint16(sample)));
}

// Turns a played image back into clip names: it skips the 44-byte WAV header and reads
// little-endian 16-bit samples. An image with the samples 24 and 4 gives "equals" and "d0", in the
// order they sound.
QStringList clipsOf(const QByteArray &wav)
{
    QStringList names;
    const QStringList all = effectNames + speechTokens;
    for (qsizetype at = 44; at + 1 < wav.size(); at += 2) {
        const qint16 sample = qint16(quint8(wav[at]) | (quint8(wav[at + 1]) << 8));
        // A sample of 0 looks up index -1 and, like any number past the lists, becomes "?", so
        // stray data fails a comparison instead of passing for a clip.
        names << all.value(sample - 1, QStringLiteral("?"));
    }
    return names;
}

} // namespace

// Qt Test calls init() and cleanup() around each test function and each data row, so the rows
// share nothing but the fixture folder and what initTestCase() set for the process.
class SessionTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void historyFrames();
    void railFrames();
    void reversalStartsFromReachedWidth();
    void reduceMotionOnlyForHistory();
    void allClearClosesSidebar();
    void resetDuringAnimation();
    void highlight_data();
    void highlight();
    void startUpRestoresOnKeypad();
    void startUpBothAudioModesStored();
    void keysWaitForTheStoredHistory_data();
    void keysWaitForTheStoredHistory();
    void launchReadsAroundTheNotedRecords_data();
    void launchReadsAroundTheNotedRecords();
    void copyKeysUseClipboard();
    void launchWithoutANote_data();
    void launchWithoutANote();
    void firstRecordAfterLaunchLeavesTheListInPlace();
    void changeInPlaceIsNotCopied_data();
    void changeInPlaceIsNotCopied();
    void changeDuringTheCopyIsNotCopied();
    void specialFileInAFilesPlace_data();
    void specialFileInAFilesPlace();
    void saveFailureNamesWhatFailed_data();
    void saveFailureNamesWhatFailed();
    void everyKeySavesWhatItShows_data();
    void everyKeySavesWhatItShows();
    void assembledDocument_data();
    void assembledDocument();
    void historyChangedOnlyWithTheRecords_data();
    void historyChangedOnlyWithTheRecords();
    void collapseDoesNotSave();
    void latestStateWinsAndFlushes();
    void fullDiskKeepsTheDocument_data();
    void fullDiskKeepsTheDocument();
    void speech_data();
    void speech();
    void equalsInterruptsSpeech();
    void silentWithoutAudioMode();
    void flipSoundsBeforeTheViewsRedraw();
    void turningSoundsOnLoadsTheOutput();
    void audioModesExcludeEachOther();
    void closingRailHidesAbout();

private:
    std::unique_ptr<CalculatorSession> makeSession();
    QList<QPair<double, double>> runLayout(qint64 ms);
    void pressAll(const QStringList &keys);
    /// The app's document as stored, and as the engine encodes what the session shows.
    QByteArray storedDocument() const;
    QByteArray shownDocument() const;
    /// Rewrites the stored document in the same file, as another program might, keeping
    /// length bytes of it (all of them by default).
    bool rewriteInPlace(const QByteArray &bytes, qsizetype length = -1);
    QStringList lastSpoken() const;

    // Holds the WAV fixtures for the whole run; BEADGRID_DATA_DIR points here.
    QTemporaryDir m_resources;
    std::unique_ptr<TestEnvironment> m_env;
    std::unique_ptr<ManualClock> m_clock;
    std::unique_ptr<CalculatorSession> m_session;
    // History width and rail width of each reported frame, oldest first, until a test takes or
    // clears them.
    QList<QPair<double, double>> m_layouts;
    std::unique_ptr<FakeAudioPlayerFactory> m_players;
    // Read through a callback whenever the session asks, so a test can switch it on after the
    // session has been built.
    bool m_reduceMotion = false;
};

void SessionTest::initTestCase()
{
    // Installed once for the run, so that the copy keys reach the clipboard that
    // copyKeysUseClipboard() reads.
    platform::SystemPasteboard::install();
    QVERIFY(m_resources.isValid());
    const QString audio = m_resources.path() + "/Audio";
    QVERIFY(QDir().mkpath(audio + "/female"));
    const QStringList all = effectNames + speechTokens;
    for (qsizetype i = 0; i < all.size(); ++i) {
        // Effects lie directly in Audio and speech clips in the folder of the female voice, which
        // is the voice a fresh start stores.
        const QString folder = i < effectNames.size() ? audio : audio + "/female";
        const QString path = folder + "/" + all[i] + ".wav";
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(wavOf(qint16(i + 1)));
    }
    qputenv("BEADGRID_DATA_DIR", QFile::encodeName(m_resources.path()));
}

void SessionTest::init()
{
    // The environment comes first, because makeSession() opens Defaults::standard(), which has to
    // find this test's own folders.
    m_env = std::make_unique<TestEnvironment>();
    QVERIFY(m_env->isValid());
    m_clock = std::make_unique<ManualClock>();
    // CalculatorAudio is handed the clock, but the session is not, so the manual clock has to be
    // the system clock before the session is built.
    platform::Clock::setSystem(m_clock.get());
    m_reduceMotion = false;
    m_layouts.clear();
    m_players = std::make_unique<FakeAudioPlayerFactory>();
    m_players->duration = 0.05;
    m_session = makeSession();
}

void SessionTest::cleanup()
{
    // The session goes first: its audio holds a reference to the clock, and its destructor still
    // writes unsaved keys into the test environment.
    m_session.reset();
    // Unset before the clock is destroyed, or the system clock would be left pointing at freed
    // memory.
    platform::Clock::setSystem(nullptr);
    m_clock.reset();
    m_env.reset();
}

// Builds a session from whatever Defaults::standard() holds now, as a launch does. A test plays a
// relaunch by resetting m_session and calling this again; the old session has to be gone first,
// since its destructor may still save.
std::unique_ptr<CalculatorSession> SessionTest::makeSession()
{
    auto audio = std::make_unique<CalculatorAudio>(m_players->factory(), *m_clock);
    auto session = std::make_unique<CalculatorSession>(
        platform::Defaults::standard(), std::move(audio), [this] { return m_reduceMotion; });
    session->setLayoutDidChange([this](double history, double rail) {
        m_layouts.append({ history, rail });
    });
    return session;
}

// Advances the clock and hands over all frames collected since the list was last emptied,
// including those reported before the call. runLayout(0) therefore returns the frame that was
// drawn together with a key press.
QList<QPair<double, double>> SessionTest::runLayout(qint64 ms)
{
    m_clock->advance(ms);
    return std::exchange(m_layouts, {});
}

void SessionTest::pressAll(const QStringList &keys)
{
    for (const QString &key : keys)
        m_session->press(key);
}

QByteArray SessionTest::storedDocument() const
{
    return platform::Defaults::standard().data("nativeCalculator").value_or(QByteArray());
}

// The yardstick for storedDocument(). Call flushSaves() before comparing the two, because a key
// press does not wait for its save to reach the disk.
QByteArray SessionTest::shownDocument() const
{
    return CalculatorDocument::encode(m_session->calculator()).value_or(QByteArray());
}

bool SessionTest::rewriteInPlace(const QByteArray &bytes, qsizetype length)
{
    // ReadWrite neither truncates nor replaces the file, so it stays the same inode and only its
    // contents change. The callers pass as many bytes as the file holds; a length then cuts it
    // after writing.
    QFile file(platform::Defaults::standard().dataPath("nativeCalculator"));
    return file.open(QIODevice::ReadWrite) && file.write(bytes) == bytes.size()
        && (length < 0 || file.resize(length));
}

QStringList SessionTest::lastSpoken() const
{
    // A phrase is played as one merged image, so the newest player alone holds all its clips.
    return m_players->players.isEmpty() ? QStringList() : clipsOf(m_players->players.last()->wav());
}

void SessionTest::historyFrames()
{
    // The widths follow a cubic ease-out, 230 × (1 − (1 − k/15)³), rounded to whole points: k = 1
    // gives 43, k = 6 gives 180, and k = 14 already rounds to 230, which is why the last two are
    // equal.
    const QList<double> open
        = { 43, 80, 112, 139, 162, 180, 195, 207, 215, 221, 226, 228, 229, 230, 230 };
    m_session->press("翻转");
    QVERIFY(m_session->calculator().isHistory());
    // The first frame is drawn with the key; each further one 16 ms later, never sooner.
    QList<QPair<double, double>> frames = runLayout(0);
    QCOMPARE(frames.size(), 1);
    for (int k = 1; k < 15; ++k) {
        m_clock->advance(15);
        QCOMPARE(m_layouts.size(), 0);
        frames += runLayout(1);
        QCOMPARE(frames.size(), k + 1);
    }
    // A further second brings no frame, so the animation has stopped by itself and not merely
    // reached its width.
    QCOMPARE(runLayout(1000).size(), 0);
    for (int k = 0; k < 15; ++k)
        QCOMPARE(frames[k], qMakePair(open[k], 0.0));
    QCOMPARE(m_session->historyWidth(), 230.0);
    // 550 is the history's 230 beside 320 for the keypad. With the rail's 44 the same sum gives
    // the 364 and 594 in railFrames().
    QCOMPARE(m_session->panelWidth(), 550.0);

    m_session->press("翻转");
    frames = runLayout(1000);
    QCOMPARE(frames.size(), 15);
    // Closing runs the same curve down from the open width, so its first step is again 43 and
    // leaves 187.
    QCOMPARE(frames.first().first, 230.0 - 43);
    QCOMPARE(frames.last().first, 0.0);
}

void SessionTest::railFrames()
{
    // The rail starts and ends slowly, unlike the history: frames equally far from the two ends
    // add up to 44, such as 1 and 43 or 17 and 27, with 22 in the middle.
    const QList<double> open = { 1, 3, 7, 11, 17, 22, 27, 33, 37, 41, 43, 44 };
    m_session->toggleSettings();
    QVERIFY(m_session->settingsOpen());
    // Eleven intervals for twelve frames, because the first frame is drawn with the toggle itself.
    QList<QPair<double, double>> frames = runLayout(11 * 16);
    QCOMPARE(frames.size(), 12);
    for (int k = 0; k < 12; ++k)
        QCOMPARE(frames[k], qMakePair(0.0, open[k]));
    QCOMPARE(m_session->panelWidth(), 364.0);

    // History and rail open together: both widths are reported in every frame.
    m_session->press("翻转");
    frames = runLayout(1000);
    QCOMPARE(frames.last(), qMakePair(230.0, 44.0));
    QCOMPARE(m_session->panelWidth(), 594.0);

    m_session->toggleSettings();
    QVERIFY(!m_session->settingsOpen());
    frames = runLayout(1000);
    QCOMPARE(frames.size(), 12);
    QCOMPARE(frames.first(), qMakePair(230.0, 43.0));
    QCOMPARE(frames.last(), qMakePair(230.0, 0.0));
}

void SessionTest::reversalStartsFromReachedWidth()
{
    m_session->press("翻转");
    m_clock->advance(100); // frames at 0, 16, …, 96: seven of them
    QCOMPARE(m_session->historyWidth(), 195.0);
    m_layouts.clear();
    m_session->press("翻转");
    QVERIFY(!m_session->calculator().isHistory());
    // The closing curve is scaled to the 195 reached: 195 × (14/15)³ is about 158.5 and gives 159.
    // A reversal that started from the fully open width would jump to 187 first. It still takes
    // all fifteen frames.
    const QList<double> back = { 159, 127, 100, 77, 58, 42, 30, 20, 12, 7, 4, 2, 0, 0, 0 };
    const QList<QPair<double, double>> frames = runLayout(1000);
    QCOMPARE(frames.size(), 15);
    for (int k = 0; k < 15; ++k)
        QCOMPARE(frames[k].first, back[k]);

    // The rail reverses the same way.
    m_session->toggleSettings();
    m_clock->advance(5 * 16); // six frames: 22
    QCOMPARE(m_session->railWidth(), 22.0);
    m_session->toggleSettings();
    m_layouts.clear();
    m_clock->advance(1000);
    QCOMPARE(m_session->railWidth(), 0.0);
    QCOMPARE(m_layouts.size(), 11); // the first frame of the reversal came with the toggle
    // The rail must not swing past the 22 it turned back from, and each reported width is a whole
    // number.
    for (const auto &[history, rail] : m_layouts)
        QVERIFY(rail <= 22 && rail >= 0 && rail == std::round(rail));
}

void SessionTest::reduceMotionOnlyForHistory()
{
    m_reduceMotion = true;
    m_session->press("翻转");
    // With reduced motion the history goes to its final width in a single frame, both ways; the
    // rail below still takes its twelve.
    QCOMPARE(runLayout(1000), (QList<QPair<double, double>> { { 230, 0 } }));
    m_session->press("翻转");
    QCOMPARE(runLayout(1000), (QList<QPair<double, double>> { { 0, 0 } }));
    m_session->toggleSettings();
    QCOMPARE(runLayout(1000).size(), 12);
}

void SessionTest::allClearClosesSidebar()
{
    m_session->press("翻转");
    runLayout(1000);
    QCOMPARE(m_session->historyWidth(), 230.0);
    // AC brings back the keypad face, and the history then closes through the usual fifteen
    // frames, not at once.
    m_session->press("AC");
    QVERIFY(!m_session->calculator().isHistory());
    const QList<QPair<double, double>> frames = runLayout(1000);
    QCOMPARE(frames.size(), 15);
    QCOMPARE(frames.last(), qMakePair(0.0, 0.0));
    // With the keypad face showing, AC again changes nothing of the layout.
    m_session->press("AC");
    QCOMPARE(runLayout(1000).size(), 0);
}

void SessionTest::resetDuringAnimation()
{
    m_session->press("翻转");
    m_session->toggleSettings();
    m_session->setShowingAbout(true);
    // Three intervals in, both animations are still under way, so the reset has pending frames to
    // cancel.
    m_clock->advance(48);
    m_layouts.clear();
    m_session->resetPresentation();
    // The reset reports its layout without waiting for the clock. Reports in between may show one
    // part still open, so just the last one has to be closed on both sides.
    QVERIFY(m_layouts.size() >= 2);
    QCOMPARE(m_layouts.last(), qMakePair(0.0, 0.0));
    QVERIFY(!m_session->settingsOpen());
    QVERIFY(!m_session->showingAbout());
    QVERIFY(!m_session->calculator().isHistory());
    m_layouts.clear();
    m_clock->advance(1000);
    QCOMPARE(m_layouts.size(), 0);
    QCOMPARE(m_session->historyWidth(), 0.0);
    QCOMPARE(m_session->railWidth(), 0.0);
    // Nothing is left scheduled, so no frame of the interrupted animations can fire later and open
    // a panel again.
    QCOMPARE(m_clock->pendingCount(), 0);
}

void SessionTest::highlight_data()
{
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<QList<int>>("gaps"); // ms before each key after the first
    QTest::addColumn<int>("after"); // ms after the last key
    QTest::addColumn<QString>("expected"); // empty: none

    // This row and the next stand on either side of the limit: lit at 179 ms, dark at 180 ms.
    QTest::newRow("operator shown") << QStringList { "+" } << QList<int> {} << 179 << "+";
    QTest::newRow("cleared after 180 ms") << QStringList { "+" } << QList<int> {} << 180 << "";
    QTest::newRow("digit clears at once")
        << QStringList { "+", "3" } << QList<int> { 50 } << 0 << "";
    // The second key restarts the 180 ms: at 100 + 179 = 279 ms after the first key the symbol is
    // still lit, although the first key's own time ran out long before.
    QTest::newRow("second operator extends")
        << QStringList { "×", "×" } << QList<int> { 100 } << 179 << "×";
    QTest::newRow("second operator ends")
        << QStringList { "×", "×" } << QList<int> { 100 } << 180 << "";
    // The first operator's end would fall 80 ms after the second key. At 100 ms the newer symbol
    // must still be lit, so the older end may not clear it.
    QTest::newRow("newest operator")
        << QStringList { "×", "−" } << QList<int> { 100 } << 100 << "−";
    QTest::newRow("equals") << QStringList { "2", "=" } << QList<int> { 10 } << 0 << "=";
    QTest::newRow("history key clears")
        << QStringList { "%", "翻转" } << QList<int> { 10 } << 0 << "";
}

void SessionTest::highlight()
{
    QFETCH(QStringList, keys);
    QFETCH(QList<int>, gaps);
    QFETCH(int, after);
    QFETCH(QString, expected);
    m_session->press(keys.first());
    for (qsizetype i = 1; i < keys.size(); ++i) {
        // gaps has one entry fewer than keys: gaps[i - 1] is the pause before keys[i].
        m_clock->advance(gaps[i - 1]);
        m_session->press(keys[i]);
    }
    m_clock->advance(after);
    // No active symbol reads as an empty string, which is what the rows with "" expect.
    QCOMPARE(m_session->activeSymbol().value_or(QString()), expected);
}

void SessionTest::startUpRestoresOnKeypad()
{
    // A fresh install.
    QCOMPARE(m_session->calculator().display, QString("0"));
    QCOMPARE(m_session->calculator().caption, QString("珠格"));
    QVERIFY(m_session->calculator().history().isEmpty());
    QCOMPARE(platform::Defaults::standard().text("speechVoice"), QString("female"));
    // Start-up alone writes no document.
    m_session.reset();
    QVERIFY(!QFile::exists(platform::Defaults::standard().dataPath("nativeCalculator")));

    m_session = makeSession();
    pressAll({ "1", "+", "2", "=", "翻转" });
    const QString id = m_session->calculator().history().first().identityText();
    // Selecting a record on the history face sets up the two things a relaunch must drop, the face
    // and the selection, next to the figures it must keep.
    m_session->press("记录:" + id);
    pressAll({ "4", "×" });
    QVERIFY(m_session->calculator().isHistory());
    QVERIFY(m_session->calculator().selectedRecordID.has_value());
    // A copy, because the session that owns the calculator is destroyed on the next line.
    const Calculator before = m_session->calculator();
    m_session.reset();

    m_session = makeSession();
    // A reference on purpose: the records arrive later, and the retrying comparison at the end has
    // to see the session's own calculator change.
    const Calculator &after = m_session->calculator();
    QVERIFY(!after.isHistory());
    QVERIFY(!after.selectedRecordID.has_value());
    QCOMPARE(after.display, before.display);
    QCOMPARE(after.caption, before.caption);
    QCOMPARE(after.expression, before.expression);
    QCOMPARE(m_session->historyWidth(), 0.0);
    // The records follow the first frame.
    QTRY_COMPARE(after.history(), before.history());
}

void SessionTest::keysWaitForTheStoredHistory_data()
{
    QTest::addColumn<bool>("damaged");
    QTest::newRow("sound") << false;
    QTest::newRow("a record without its result") << true;
}

void SessionTest::keysWaitForTheStoredHistory()
{
    QFETCH(bool, damaged);
    m_session.reset();
    // Two finished calculations and a pending "5 +", so that the keys pressed after the launch
    // need the stored state as well as the stored records.
    Calculator stored;
    for (const char *key : { "1", "+", "2", "=", "3", "+", "4", "=", "5", "+" })
        stored.press(QString::fromUtf8(key));
    QByteArray bytes = CalculatorDocument::encode(stored).value();
    // The document stays well-formed JSON and loses one field of one record, so the first look
    // still succeeds and shows 5; the fault comes to light when the records are decoded.
    if (damaged)
        bytes.replace("\"result\":\"3\",", "");
    platform::Defaults &defaults = platform::Defaults::standard();
    QVERIFY(defaults.setData("nativeCalculator", bytes));

    // A key pressed before the records arrived is applied to the whole history.
    m_session = makeSession();
    QCOMPARE(m_session->calculator().display, QString("5"));
    // Pressed without waitForHistory(), so the session itself has to bring in the records before
    // it applies the keys.
    pressAll({ "6", "=" });
    m_session->flushSaves();
    const std::optional<Calculator> saved
        = CalculatorDocument::decode(defaults.data("nativeCalculator").value());
    QVERIFY(saved);
    QCOMPARE(*saved, m_session->calculator());
    if (damaged) {
        // As if it had not decoded at all: the damaged bytes kept aside, a fresh calculator.
        QCOMPARE(saved->history().size(), 0);
        // The pending "5 +" is gone along with the records, so "6 =" gives 6 where the sound
        // document gives 11.
        QCOMPARE(saved->display, QString("6"));
        QFile kept(defaults.dataPath("nativeCalculator") + ".damaged");
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), bytes);
    } else {
        // The stored "5 +" and the new keys make 5 + 6 = 11, and the new record stands in front of
        // the two stored ones.
        QCOMPARE(saved->history().size(), 3);
        QCOMPARE(saved->history().first().result, QString("11"));
        QCOMPARE(saved->history().mid(1), stored.history());
    }
}

void SessionTest::launchReadsAroundTheNotedRecords_data()
{
    QTest::addColumn<bool>("damaged");
    QTest::newRow("sound") << false;
    QTest::newRow("a string left open in a record") << true;
}

void SessionTest::launchReadsAroundTheNotedRecords()
{
    // After the app's own save, the next launch's first frame reads only what lies around the
    // records, as the save noted; the records follow, and damage there is found then. Sound,
    // they are kept as read and never encoded again, while every save stays the engine's own
    // encoding of what is shown.
    QFETCH(bool, damaged);
    pressAll({ "1", "+", "2", "=", "5" });
    m_session->flushSaves();
    m_session.reset();
    platform::Defaults &defaults = platform::Defaults::standard();
    QByteArray bytes = defaults.data("nativeCalculator").value();
    if (damaged) {
        // The nine characters of "result": lead to the value's opening quote. Had the text not
        // been found, -1 + 9 would give 8, which the next check refuses.
        const qsizetype quote = bytes.indexOf(R"("result":"3")") + 9;
        QVERIFY(quote > 9);
        // A first look that steps over the records could not read past it.
        bytes[quote] = 'x';
        // The same file with the same length, so the positions noted by the save still fit it.
        QVERIFY(rewriteInPlace(bytes));
        // Shows that this damage stops a plain first look, so the 5 displayed after the launch
        // must come from reading around the noted records.
        QVERIFY(!CalculatorDocument::decodeWithoutRecords(bytes));
    }

    m_session = makeSession();
    QCOMPARE(m_session->calculator().display, QString("5"));
    if (damaged) {
        pressAll({ "6" });
        // 6 and not 56: once the damage is found, a fresh calculator replaces the one shown first,
        // and the key is applied to that.
        QCOMPARE(m_session->calculator().display, QString("6"));
        QCOMPARE(m_session->calculator().history().size(), 0);
        QFile kept(defaults.dataPath("nativeCalculator") + ".damaged");
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), bytes);
        return;
    }
    // The two flips save with the records unchanged, "=" adds a record in front of the stored one,
    // and 7 saves once more on top of that.
    for (const char *key : { "翻转", "翻转", "×", "2", "=", "7" }) {
        m_session->press(QString::fromUtf8(key));
        m_session->flushSaves();
        QCOMPARE(storedDocument(), shownDocument());
    }
    QCOMPARE(m_session->calculator().history().size(), 2);
}

void SessionTest::startUpBothAudioModesStored()
{
    m_session.reset();
    platform::Defaults &defaults = platform::Defaults::standard();
    defaults.setBool("keySound", true);
    defaults.setBool("speakCalculation", true);
    defaults.setText("speechVoice", "male");
    // Start-up settles the conflict and writes the result back: speech wins over key sounds, and
    // the stored voice becomes the female one.
    m_session = makeSession();
    QVERIFY(!defaults.boolValue("keySound"));
    QVERIFY(defaults.boolValue("speakCalculation"));
    QCOMPARE(defaults.text("speechVoice"), QString("female"));
}

void SessionTest::copyKeysUseClipboard()
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    clipboard->setText("before");

    m_session->press("复制");
    QCOMPARE(clipboard->text(), QString("0"));
    QVERIFY(m_session->copiedFeedback());
    // The token goes up by one with each feedback: this copy makes it 1, the first "=" makes it 2,
    // and the "=" that ends in an error makes it 3.
    QCOMPARE(m_session->feedbackToken(), 1);
    // A copy key is saved like any other key, although it changes no figure on a fresh calculator.
    m_session->flushSaves();
    QVERIFY(QFile::exists(platform::Defaults::standard().dataPath("nativeCalculator")));

    pressAll({ "1", "2", "×", "3", "=" });
    QVERIFY(!m_session->copiedFeedback());
    QCOMPARE(m_session->feedbackToken(), 2);
    // Moves the display away from 36, so that the 36 found on the clipboard can come from nowhere
    // but the record.
    pressAll({ "AC", "5" });
    const CalculationRecord record = m_session->calculator().history().first();
    QCOMPARE(record.result, QString("36"));

    m_session->press("复制记录:" + record.identityText());
    QCOMPARE(clipboard->text(), QString("36"));
    // Record copies give no feedback, and identities are compared exactly.
    QCOMPARE(m_session->feedbackToken(), 2);
    // A fresh text on the clipboard, so that either of the next two keys would show if it copied
    // anything.
    clipboard->setText("kept");
    m_session->press("复制记录:" + record.identityText().toLower());
    m_session->press("复制记录:00000000-0000-0000-0000-000000000000");
    QCOMPARE(clipboard->text(), QString("kept"));
    QCOMPARE(m_session->feedbackToken(), 2);
    QCOMPARE(m_session->calculator().display, QString("5"));

    // "=" gives feedback also for an error result.
    pressAll({ "÷", "0", "=" });
    QCOMPARE(m_session->calculator().display, QString("错误"));
    QCOMPARE(m_session->feedbackToken(), 3);
    QVERIFY(!m_session->copiedFeedback());
}

void SessionTest::launchWithoutANote_data()
{
    QTest::addColumn<bool>("spaced");
    QTest::newRow("as the engine writes it") << false;
    QTest::newRow("spaced out by another writer") << true;
}

void SessionTest::launchWithoutANote()
{
    // A new login has no notes: the records read are compared with the engine's encoding, and
    // only the very same bytes are copied into later documents.
    QFETCH(bool, spaced);
    pressAll({ "1", "+", "2", "=", "4", "+", "4", "=" });
    m_session->flushSaves();
    m_session.reset();
    // Removed after the session is gone, so that no late save leaves a new note behind.
    for (const QString &note : QDir(m_env->runtimeDir()).entryList({ "beadgrid-checked-*" }))
        QVERIFY(QFile::remove(m_env->runtimeDir() + "/" + note));
    platform::Defaults &defaults = platform::Defaults::standard();
    if (spaced) {
        QByteArray bytes = defaults.data("nativeCalculator").value();
        // The meaning stays the same and the bytes differ. Copied as they stand, the extra spaces
        // would turn up in the next save and break the comparison with shownDocument().
        bytes.replace(R"(,"result":)", R"(, "result": )");
        QVERIFY(defaults.setData("nativeCalculator", bytes));
    }

    m_session = makeSession();
    // Lets the stored records arrive before the key, so that the save below has them to copy or to
    // encode.
    m_session->waitForHistory();
    QCOMPARE(m_session->calculator().history().size(), 2);
    pressAll({ "5" });
    m_session->flushSaves();
    QCOMPARE(storedDocument(), shownDocument());
}

void SessionTest::firstRecordAfterLaunchLeavesTheListInPlace()
{
    // The records read at launch are not moved to a new list by the next calculation, which
    // on a long history stalls the "=" that adds it.
    pressAll({ "1", "+", "2", "=", "4", "+", "4", "=" });
    m_session->flushSaves();
    m_session.reset();
    m_session = makeSession();
    m_session->waitForHistory();
    const CalculationRecord *const read = m_session->calculator().records->constData();
    pressAll({ "5", "+", "1", "=" });
    QCOMPARE(m_session->calculator().records->size(), 3);
    // The new record takes index 0 and the first one read moves to index 1. If its address is
    // unchanged, the list grew at its front without moving its elements; a reallocated list would
    // give another address.
    QCOMPARE(m_session->calculator().records->constData() + 1, read);
    QCOMPARE(m_session->calculator().history().at(1).result, QString("8"));
    m_session->flushSaves();
    QCOMPARE(storedDocument(), shownDocument());
}

void SessionTest::changeInPlaceIsNotCopied_data()
{
    QTest::addColumn<bool>("relaunch");
    QTest::addColumn<bool>("cutShort");
    QTest::newRow("records from the last save") << false << false;
    QTest::newRow("records read at launch") << true << false;
    QTest::newRow("the file cut short in the records") << false << true;
}

void SessionTest::changeInPlaceIsNotCopied()
{
    // The saver copies the stored records from the document it last wrote or read. Something
    // else rewriting that file in place, keeping its length or not, must not reach the next
    // save.
    QFETCH(bool, relaunch);
    QFETCH(bool, cutShort);
    pressAll({ "1", "+", "2", "=", "4", "+", "4", "=" });
    m_session->flushSaves();
    if (relaunch) {
        // The new session has only read the document and written none, so its saver copies from
        // what it read and not from a save of its own.
        m_session.reset();
        m_session = makeSession();
        m_session->waitForHistory();
    }
    platform::Defaults &defaults = platform::Defaults::standard();
    QByteArray bytes = defaults.data("nativeCalculator").value();
    const qsizetype result = bytes.indexOf(R"("result":"3")");
    QVERIFY(result > 0);
    // Offset 10 is the digit itself, after the nine characters of "result": and the opening quote.
    // The document stays valid and now claims that 1 + 2 is 9, so a copy would go through without
    // any decoding error.
    bytes[result + 10] = '9';
    // For the cut row the file ends just before the changed field, in the middle of the first
    // record; otherwise it keeps its length.
    QVERIFY(rewriteInPlace(bytes, cutShort ? result : -1));

    pressAll({ "5" });
    m_session->flushSaves();
    QCOMPARE(storedDocument(), shownDocument());
    // The records in memory were good all along, so encoding them again must not count as a loss.
    QVERIFY(!m_session->saver().lostRecords());
    // Encoded again, the records are copied from the new document from then on.
    pressAll({ "6" });
    m_session->flushSaves();
    QCOMPARE(storedDocument(), shownDocument());
}

void SessionTest::changeDuringTheCopyIsNotCopied()
{
    // The file is changed in place after the save has begun, while its records are being
    // copied: near their end, which a long history's copy reaches last. Whichever way the
    // race goes, the new document holds the records as the user made them.
    platform::Defaults &defaults = platform::Defaults::standard();
    {
        Calculator stored;
        stored.records.emplace();
        // Many records make the copy long enough for the other thread to reach the file while it
        // runs.
        for (int i = 0; i < 60000; ++i) {
            CalculationRecord record;
            record.formula = QStringLiteral("%1 + 1000").arg(i);
            record.steps = QStringList { record.formula + QStringLiteral(" = ") };
            record.result = QString::number(i + 1000);
            stored.records->append(record);
        }
        // Appended last, so it ends up near the end of the document. The other results start at
        // 1000, so "result":"3" occurs just once.
        CalculationRecord oldest;
        oldest.formula = QStringLiteral("1 + 2");
        oldest.steps = QStringList { QStringLiteral("1 + 2 = 3") };
        oldest.result = QStringLiteral("3");
        stored.records->append(oldest);
        QVERIFY(CalculatorStore(defaults, CalculatorSession::calculatorKey).save(stored));
    }
    // The session from init() has had no key pressed, so ending it writes nothing over the
    // document prepared here.
    m_session.reset();
    m_session = makeSession();
    m_session->waitForHistory();
    const QByteArray before = defaults.data("nativeCalculator").value();
    const qsizetype result = before.lastIndexOf(R"("result":"3")");
    // Holds the test to its plan: the byte to change must lie in the later half of the file, which
    // a copy from front to back reaches late.
    QVERIFY(result > before.size() / 2);
    // Opened now, so that a change that comes late goes to the replaced file, not the new one.
    const int old = ::open(
        QFile::encodeName(defaults.dataPath("nativeCalculator")).constData(), O_WRONLY | O_CLOEXEC);
    QVERIFY(old >= 0);
    // pwrite() goes to a fixed offset and needs no seek; offset 10 is again the digit of the
    // result.
    const auto changeOneByte = [&] { return ::pwrite(old, "9", 1, off_t(result + 10)) == 1; };

    const QString path = defaults.dataPath("nativeCalculator");
    const int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    QVERIFY(watch >= 0);
    // The watch is in place before the key is pressed, so the creation of the temporary file is
    // queued even if the thread starts late.
    QVERIFY(::inotify_add_watch(
                watch, QFile::encodeName(QFileInfo(path).absolutePath()).constData(), IN_CREATE)
        >= 0);
    std::atomic<bool> rewritten = false;
    std::thread changer([&] {
        // The saver's temporary file appearing means its copy is about to begin.
        alignas(inotify_event) char buffer[4096];
        const QByteArray prefix = QFileInfo(path).fileName().toUtf8() + '.';
        // At most 600 polls of 100 ms, about a minute, so that a save which creates no file ends
        // the thread instead of blocking join().
        for (int waited = 0; waited < 600 && !rewritten; ++waited) {
            pollfd ready { watch, POLLIN, 0 };
            if (::poll(&ready, 1, 100) <= 0)
                continue;
            const ssize_t got = ::read(watch, buffer, sizeof buffer);
            for (ssize_t at = 0; at < got;) {
                const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
                const QByteArray name(event->name);
                // The temporary file is named after the document with a dot and six more
                // characters. Checking the length keeps out neighbours such as ".damaged", which
                // has seven letters after the dot.
                if (name.startsWith(prefix) && name.size() == prefix.size() + 6)
                    rewritten = changeOneByte();
                // One read can return several events, each followed by len bytes of padded name,
                // so the step to the next is the header plus len.
                at += ssize_t(sizeof(inotify_event)) + event->len;
            }
        }
    });
    pressAll({ "5" });
    m_session->flushSaves();
    // Joined before any check: a failing QVERIFY returns from the function, and destroying a
    // thread that is still joinable would terminate the program.
    changer.join();
    ::close(watch);
    ::close(old);
    QVERIFY(rewritten);
    // A refused copy encodes the records again from memory and saves them.
    QTRY_VERIFY_WITH_TIMEOUT(m_session->saver().isSaved(), 60000);
    QCOMPARE(storedDocument(), shownDocument());
    QVERIFY(storedDocument().lastIndexOf(R"("result":"3")") > 0);
}

void SessionTest::specialFileInAFilesPlace_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reader");
    for (const char *kind : { "fifo", "/dev/zero", "/dev/urandom", "folder" }) {
        for (const char *reader : { "app launch", "widget store", "settings" })
            QTest::addRow("%s as the %s's file", kind, reader) << kind << reader;
    }
}

void SessionTest::specialFileInAFilesPlace()
{
    // Neither a FIFO, which would make a reader wait for a writer, nor a device that never
    // ends is read: the reader starts from a fresh state and keeps the thing aside.
    QFETCH(QString, kind);
    QFETCH(QString, reader);
    // Ends the session from init() before its file is swapped, so that the reader under test meets
    // the special file at its own start.
    m_session.reset();
    platform::Defaults &defaults = platform::Defaults::standard();
    const QString path = reader == "settings" ? defaults.settingsPath()
        : reader == "widget store"            ? CalculatorStore::widget().path()
                                              : defaults.dataPath(CalculatorSession::calculatorKey);
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile::remove(path);
    const QByteArray name = QFile::encodeName(path);
    if (kind == "fifo")
        QCOMPARE(::mkfifo(name.constData(), 0600), 0);
    else if (kind == "folder")
        QVERIFY(QDir().mkdir(path));
    else
        QCOMPARE(::symlink(kind.toLatin1().constData(), name.constData()), 0);

    // Should the reader wait for the FIFO after all, a writer comes by after a long while,
    // so that the test fails instead of hanging.
    std::mutex mutex;
    std::condition_variable doneChanged;
    bool done = false;
    bool hung = false;
    // Sleeps until done is set or 60 seconds are over. Opening the FIFO for writing then releases
    // a reader stuck in open(), and closing it again gives that reader an end of file.
    std::thread watchdog([&] {
        std::unique_lock lock(mutex);
        if (doneChanged.wait_for(lock, std::chrono::seconds(60), [&] { return done; }))
            return;
        hung = true;
        // Without a reader on the FIFO a non-blocking open for writing fails at once, so the
        // watchdog cannot get stuck here itself.
        const int fd = ::open(name.constData(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0)
            ::close(fd);
    });
    Calculator read;
    bool saved = false;
    if (reader == "app launch") {
        m_session = makeSession();
        m_session->waitForHistory();
        read = m_session->calculator();
        pressAll({ "7" });
        m_session->flushSaves();
        saved = m_session->saver().isSaved();
    } else if (reader == "widget store") {
        read = CalculatorStore::widget().load();
        Calculator next = read;
        next.press("7");
        saved = CalculatorStore::widget().save(next);
    } else {
        // The setting is put into a calculator's display so that the checks below serve all three
        // readers; "0" stands for a skin that was not found.
        read.display = defaults.text("skin").value_or("0");
        saved = defaults.setText("skin", "7");
    }
    {
        // Set under the mutex, so that the watchdog cannot miss it between testing done and going
        // to sleep.
        std::lock_guard lock(mutex);
        done = true;
    }
    doneChanged.notify_all();
    watchdog.join();
    QVERIFY(!hung);
    QCOMPARE(read.display, QStringLiteral("0"));
    QVERIFY(read.history().isEmpty());
    // Kept aside, not deleted, and a regular file of ours in its place.
    QVERIFY(QFileInfo(path + ".damaged").exists() || QFileInfo(path + ".damaged").isSymLink());
    QVERIFY(saved);
    struct stat info = {};
    // lstat() looks at the path itself, so a symbolic link left in place would fail even if it led
    // to a regular file.
    QCOMPARE(::lstat(name.constData(), &info), 0);
    QVERIFY(S_ISREG(info.st_mode));
}

void SessionTest::saveFailureNamesWhatFailed_data()
{
    QTest::addColumn<bool>("setting");
    QTest::newRow("a key") << false;
    QTest::newRow("a setting") << true;
}

void SessionTest::saveFailureNamesWhatFailed()
{
    // The app tells of calculations kept in memory only when calculations failed to save.
    QFETCH(bool, setting);
    platform::Defaults &defaults = platform::Defaults::standard();
    QStringList keys;
    platform::SaveFailureNotice notice(
        defaults, [&](const QString &key, const QString &) { keys << key; });
    {
        FileSizeLimit full(0);
        if (setting) {
            QVERIFY(!defaults.setBool(QStringLiteral("soundEnabled"), true));
        } else {
            pressAll({ "7" });
            m_session->flushSaves();
        }
        // Waited for inside the block, while writing still fails, so that a retry cannot succeed
        // before the failure has been told.
        QTRY_COMPARE(keys.size(), 1);
    }
    // One comparison for both rows: a failed key press must name the calculator's document, and a
    // failed setting must name something else.
    QCOMPARE(keys.first() == CalculatorSession::calculatorKey, !setting);
}

void SessionTest::everyKeySavesWhatItShows_data()
{
    QTest::addColumn<QStringList>("keys");
    QTest::newRow("every kind of change") << QStringList { "7", "+", "8", "=", "复制", "翻转", "⌫",
        "%", "2", "=", "×", "3", "=", "删除记录:", "清空记录", "4", "撤销清空", "=", "AC" };
    // Each new record goes in front of the ones the saver already holds encoded.
    QTest::newRow("records in a row")
        << QStringList { "1", "+", "1", "=", "2", "+", "2", "=", "3", "+", "3", "=", "4", "=" };
}

void SessionTest::everyKeySavesWhatItShows()
{
    // The document on disk after each key is byte for byte the engine's coding of the state
    // shown, whichever way the history changed (added, deleted, cleared, restored).
    QFETCH(QStringList, keys);
    platform::Defaults &defaults = platform::Defaults::standard();
    // Each key is a copy, because the deletion key is completed below.
    for (QString key : keys) {
        // The table cannot know an identity that is made at run time. at(1) is the second newest
        // record, so the deletion takes one from behind the front of the list.
        if (key == "删除记录:")
            key += m_session->calculator().history().at(1).identityText();
        m_session->press(key);
        m_session->flushSaves();
        const std::optional<QByteArray> bytes = defaults.data("nativeCalculator");
        QVERIFY2(bytes.has_value(), qPrintable(key));
        QCOMPARE(*bytes, CalculatorDocument::encode(m_session->calculator()).value());
        const std::optional<Calculator> stored = CalculatorDocument::decode(*bytes);
        QVERIFY2(stored && *stored == m_session->calculator(), qPrintable(key));
    }
    QVERIFY(!m_session->calculator().history().isEmpty());
    // No save was refused on the way, so the matching bytes are not the work of a later retry.
    QCOMPARE(m_session->saver().failedCount(), 0u);
}

void SessionTest::assembledDocument_data()
{
    QTest::addColumn<QStringList>("keys");
    QTest::newRow("fresh") << QStringList {};
    QTest::newRow("no records yet") << QStringList { "1", "+" };
    QTest::newRow("records") << QStringList { "1", "+", "2", "=", "3", "=" };
    QTest::newRow("cleared") << QStringList { "1", "=", "清空记录" };
    QTest::newRow("cleared and new") << QStringList { "1", "=", "清空记录", "5", "=" };
}

void SessionTest::assembledDocument()
{
    QFETCH(QStringList, keys);
    Calculator calculator;
    for (const QString &key : keys)
        calculator.press(key);
    // The rows go through a calculator without records, with some, with a history just cleared and
    // with a new record after clearing; in each the assembled bytes must equal those of the full
    // encoding.
    QCOMPARE(CalculatorSaver::assemble(calculator), CalculatorDocument::encode(calculator));
}

void SessionTest::historyChangedOnlyWithTheRecords_data()
{
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<int>("changes");
    QTest::newRow("typing") << QStringList { "1", "+", "2", "⌫", "±", "%", "复制" } << 0;
    QTest::newRow("equals") << QStringList { "1", "+", "2", "=", "3", "+", "4", "=" } << 2;
    // The "=" alone counts: flipping, paging and the closing AC leave the records as they are.
    QTest::newRow("history face") << QStringList { "1", "+", "1", "=", "翻转", "上一页", "下一页",
        "翻转", "AC" } << 1;
    // One signal each for the added record, the clearing and its undoing.
    QTest::newRow("clear and undo")
        << QStringList { "1", "+", "1", "=", "清空记录", "撤销清空" } << 3;
    QTest::newRow("all clear") << QStringList { "1", "+", "1", "=", "AC", "5", "⌫", "AC" } << 1;
}

void SessionTest::historyChangedOnlyWithTheRecords()
{
    QFETCH(QStringList, keys);
    QFETCH(int, changes);
    QSignalSpy spy(m_session.get(), &WorkspaceModel::historyChanged);
    pressAll(keys);
    QCOMPARE(spy.size(), changes);
}

void SessionTest::collapseDoesNotSave()
{
    pressAll({ "9", "=", "翻转" });
    m_session->flushSaves();
    m_session->collapseHistory();
    QVERIFY(!m_session->calculator().isHistory());
    QCOMPARE(m_session->historyWidth(), 0.0);
    m_session->resetPresentation();
    m_session->flushSaves();
    const auto stored
        = CalculatorDocument::decode(*platform::Defaults::standard().data("nativeCalculator"));
    // On disk the history face is still set: collapsing and resetting change the session without
    // saving. The next key saves the whole state and carries the closed face along.
    QVERIFY(stored && stored->isHistory());
    m_session->press("1");
    m_session->flushSaves();
    const auto next
        = CalculatorDocument::decode(*platform::Defaults::standard().data("nativeCalculator"));
    QVERIFY(next && !next->isHistory());
}

void SessionTest::latestStateWinsAndFlushes()
{
    // Many keys in a burst: the document on disk ends as the last state, and destroying the
    // session (a quit) leaves nothing unwritten.
    for (int i = 0; i < 200; ++i)
        m_session->press(QString::number(i % 10));
    m_session->press("=");
    // A copy taken before the session is destroyed, with no flushSaves() in between, so what is
    // found on disk depends on the destructor alone.
    const Calculator last = m_session->calculator();
    m_session.reset();
    const auto stored
        = CalculatorDocument::decode(*platform::Defaults::standard().data("nativeCalculator"));
    QVERIFY(stored.has_value());
    QCOMPARE(stored->history(), last.history());
    QCOMPARE(stored->display, last.display);
}

void SessionTest::fullDiskKeepsTheDocument_data()
{
    QTest::addColumn<int>("records");
    QTest::newRow("a short history") << 50;
    QTest::newRow("thousands of records") << 3000;
}

void SessionTest::fullDiskKeepsTheDocument()
{
    QFETCH(int, records);
    platform::Defaults &defaults = platform::Defaults::standard();
    {
        Calculator stored;
        stored.records = QList<CalculationRecord>();
        for (int i = 0; i < records; ++i) {
            CalculationRecord record;
            record.formula = QStringLiteral("%1 + 1 =").arg(i);
            record.steps = QStringList { record.formula };
            record.result = QString::number(i + 1);
            stored.records->append(record);
        }
        QVERIFY(CalculatorStore(defaults, CalculatorSession::calculatorKey).save(stored));
    }
    m_session.reset();
    m_session = makeSession();
    const QString path = defaults.dataPath(CalculatorSession::calculatorKey);
    // Reads the file directly and not through Defaults, so that the check rests on the bytes
    // really on disk.
    auto bytesOnDisk = [&] {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    const QByteArray before = bytesOnDisk();
    QStringList notices;
    platform::SaveFailureNotice notice(defaults, [&](const QString &reason) { notices << reason; });

    {
        // Within this block saves fail as on a full disk; the room comes back when full goes out
        // of scope.
        FileSizeLimit full(0);
        pressAll({ "7", "+", "1", "=" });
        m_session->flushSaves();
        // A failed save must leave the previous document whole, neither emptied nor cut short.
        QCOMPARE(bytesOnDisk(), before);
        QVERIFY(!m_session->saver().isSaved());
        QTRY_COMPARE(notices.size(), 1);
        // More keys and failed retries in the same episode tell the user nothing new.
        pressAll({ "×", "2", "=" });
        m_session->flushSaves();
        // Lets a queued second notice arrive before the count is taken; otherwise it might be
        // merely late and go unnoticed.
        QCoreApplication::processEvents();
        QCOMPARE(notices.size(), 1);
        QVERIFY(notice.isFailing());
        QCOMPARE(bytesOnDisk(), before);
    }
    // Room again: the saver's own retries write the state the user sees.
    QTRY_VERIFY_WITH_TIMEOUT(m_session->saver().isSaved(), 60000);
    QCOMPARE(bytesOnDisk(), CalculatorDocument::encode(m_session->calculator()).value());
    QTRY_VERIFY(!notice.isFailing());

    // A new episode is told again; a quit after the disk got room saves the last key.
    {
        FileSizeLimit full(0);
        m_session->press("5");
        m_session->flushSaves();
        QTRY_COMPARE(notices.size(), 2);
    }
    const Calculator last = m_session->calculator();
    // The limit ended with the block above, so the destructor's save can now store the 5 that
    // failed there.
    m_session.reset();
    QCOMPARE(bytesOnDisk(), CalculatorDocument::encode(last).value());
    QVERIFY(notices.first().contains(path));
}

void SessionTest::speech_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QStringList>("clips");
    QTest::newRow("AC") << "AC" << QStringList { "clear" };
    QTest::newRow("backspace") << "⌫" << QStringList { "backspace" };
    QTest::newRow("digit") << "7" << QStringList { "d7" };
    QTest::newRow("dot") << "." << QStringList { "dot" };
    QTest::newRow("minus") << "−" << QStringList { "minus" };
    QTest::newRow("sign") << "±" << QStringList { "sign" };
    // "=" speaks its own name and then the result, which is 0 on a fresh calculator.
    QTest::newRow("equals") << "=" << QStringList { "equals", "d0" };
}

void SessionTest::speech()
{
    QFETCH(QString, key);
    QFETCH(QStringList, clips);
    m_session->setAudioMode(AudioMode::Speech);
    m_session->press(key);
    // Speech starts from the clock and not inside press(), so time has to move before a player
    // exists.
    m_clock->advance(1);
    QCOMPARE(lastSpoken(), clips);
}

void SessionTest::equalsInterruptsSpeech()
{
    m_session->setAudioMode(AudioMode::Speech);
    pressAll({ "1", "2" });
    m_clock->advance(1);
    QVERIFY(!m_players->players.isEmpty());
    // Holds the player itself, so that its stop count can still be read after the audio code has
    // let go of it.
    const std::shared_ptr<FakeAudioPlayer> sounding = m_players->players.last();
    m_session->press("=");
    m_clock->advance(1);
    QVERIFY(sounding->stopCount() > 0);
    // The result 12 is spoken as "ten" and "d2", and the digits typed before do not turn up in the
    // new clip.
    QCOMPARE(lastSpoken(), (QStringList { "equals", "ten", "d2" }));
}

void SessionTest::silentWithoutAudioMode()
{
    pressAll({ "1", "+", "AC", "=", "翻转", "翻转" });
    m_session->toggleSettings();
    m_clock->advance(1000);
    QVERIFY(m_players->players.isEmpty());

    // With key sounds on: clicks for one-character keys and "AC", panel sounds for the
    // flip, nothing for history and copy keys.
    m_session->setAudioMode(AudioMode::Keys);
    pressAll({ "1", "AC", "复制", "上一页" });
    // The "1" and "AC" made one click each; the copy key and the page key made none.
    QCOMPARE(m_players->players.size(), 2);
    m_session->press("翻转");
    // The rail was already opened above while sounds were off, so this toggle closes it and plays
    // "panel-close".
    m_session->toggleSettings();
    QCOMPARE(m_players->players.size(), 4);
    QCOMPARE(clipsOf(m_players->players[0]->wav()), QStringList { "key-standard" });
    QCOMPARE(clipsOf(m_players->players[2]->wav()), QStringList { "panel-open" });
    QCOMPARE(clipsOf(m_players->players[3]->wav()), QStringList { "panel-close" });
}

void SessionTest::flipSoundsBeforeTheViewsRedraw()
{
    // The views rebuild for the other face when told of the flip; the sound must not wait.
    m_session->setAudioMode(AudioMode::Keys);
    QStringList soundingAtRedraw;
    // The signal is delivered directly, inside press(), so the lambda sees the player as it is at
    // the moment the views would redraw.
    connect(m_session.get(), &WorkspaceModel::calculatorChanged, this, [&] {
        const bool sounding
            = !m_players->players.isEmpty() && m_players->players.last()->isPlaying();
        soundingAtRedraw << (sounding ? clipsOf(m_players->players.last()->wav()).join(',')
                                      : QStringLiteral("silence"));
    });
    m_session->press("翻转");
    m_clock->advance(1000);
    m_session->press("翻转");
    QCOMPARE(soundingAtRedraw, (QStringList { "panel-open", "panel-close" }));
}

void SessionTest::turningSoundsOnLoadsTheOutput()
{
    // The first sound would wait for the output to load: it loads right after the toggle.
    m_session->setAudioMode(AudioMode::Off);
    m_clock->advance(1);
    QVERIFY(m_players->players.isEmpty());
    m_session->setAudioMode(AudioMode::Keys);
    // Nothing is loaded during the toggle itself; the work is left to the clock, which keeps the
    // switch from waiting for it.
    QVERIFY(m_players->players.isEmpty());
    m_clock->advance(1);
    QCOMPARE(m_players->players.size(), 1);
    QVERIFY(!m_players->players.first()->isPlaying());
    m_session->setAudioMode(AudioMode::Speech);
    m_clock->advance(1);
    // Speech gets a player of its own, which is loaded in the same way and stays silent until
    // something is spoken.
    QCOMPARE(m_players->players.size(), 2);
    QVERIFY(!m_players->players.last()->isPlaying());
}

void SessionTest::audioModesExcludeEachOther()
{
    platform::Defaults &defaults = platform::Defaults::standard();
    m_session->setAudioMode(AudioMode::Keys);
    QVERIFY(defaults.boolValue("keySound") && !defaults.boolValue("speakCalculation"));
    m_session->setAudioMode(AudioMode::Speech);
    QVERIFY(!defaults.boolValue("keySound") && defaults.boolValue("speakCalculation"));
    // Gives the audio a digit to speak, so that switching the mode off has something pending or
    // playing to drop.
    m_session->press("5");
    m_session->setAudioMode(AudioMode::Off);
    QVERIFY(!defaults.boolValue("keySound") && !defaults.boolValue("speakCalculation"));
    QVERIFY(m_session->audio().pending().isEmpty());
    QVERIFY(!m_session->audio().hasPlayback());
}

void SessionTest::closingRailHidesAbout()
{
    m_session->toggleSettings();
    m_clock->advance(1000);
    m_session->setShowingAbout(true);
    m_session->toggleSettings();
    // Checked without advancing the clock: the about page goes with the toggle, not at the end of
    // the closing animation.
    QVERIFY(!m_session->showingAbout());
    QVERIFY(!m_session->settingsOpen());
}

// Not the guiless form: the copy test needs the clipboard, which exists only with a
// QGuiApplication.
QTEST_MAIN(SessionTest)
#include "tst_session.moc"
