// SPDX-License-Identifier: GPL-3.0-or-later
#include "AppSettings.h"
#include "CalculatorAudio.h"
#include "CalculatorDocument.h"
#include "CalculatorHeader.h"
#include "CalculatorKey.h"
#include "CalculatorKeys.h"
#include "CalculatorPanel.h"
#include "CalculatorSession.h"
#include "Defaults.h"
#include "FakeAudioPlayer.h"
#include "FormulaCaption.h"
#include "HistoryButton.h"
#include "MainView.h"
#include "ManualClock.h"
#include "NativeCard.h"
#include "NativeWorkspace.h"
#include "ResultDisplay.h"
#include "TestEnvironment.h"
#include "WavFixtures.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// The keyboard as a second way to press the calculator's keys: off unless asked for, and
// then each typed key is a click of its key, whatever follows from the click.

namespace {

/// One typed key: what the keyboard sends, and the key of the panel a click would press.
struct Typed
{
    Qt::Key code;
    QString text;
    Qt::KeyboardModifiers modifiers;
    // The name that gridKey looks up for the click run. It differs from the typed text where
    // several typed keys share one key of the panel: "x", "*" and "np*" all lead to "×", and ","
    // leads to ".".
    QString panelKey;
};

// The typed keys by a short name: a character for the main keys, "np" before a numpad key.
Typed typed(const QString &name)
{
    // Built once, on the first call. An unknown name gives a default Typed rather than an error,
    // so names in the test rows must match the table exactly.
    static const QHash<QString, Typed> keys = [] {
        QHash<QString, Typed> k;
        // Qt numbers Key_0 to Key_9 consecutively, so Key_0 + 7 is Key_7. Main and numpad digits
        // share the code and the text and differ only in KeypadModifier.
        for (int d = 0; d <= 9; ++d) {
            const QString digit = QString::number(d);
            k.insert(digit, { Qt::Key(Qt::Key_0 + d), digit, Qt::NoModifier, digit });
            k.insert("np" + digit, { Qt::Key(Qt::Key_0 + d), digit, Qt::KeypadModifier, digit });
        }
        k.insert(".", { Qt::Key_Period, ".", Qt::NoModifier, "." });
        k.insert(",", { Qt::Key_Comma, ",", Qt::NoModifier, "." });
        // Shift is sent along where a common layout needs it for the character. The rows using "+"
        // and "%" thus also show that Shift does not stop a key from being typed.
        k.insert("+", { Qt::Key_Plus, "+", Qt::ShiftModifier, "+" });
        // The panel names its minus with the typographic sign, not with the hyphen that is typed.
        // Looking up the typed character itself would not match; "×" and "÷" need the same
        // translation.
        k.insert("-", { Qt::Key_Minus, "-", Qt::NoModifier, "−" });
        k.insert("*", { Qt::Key_Asterisk, "*", Qt::ShiftModifier, "×" });
        k.insert("x", { Qt::Key_X, "x", Qt::NoModifier, "×" });
        k.insert("/", { Qt::Key_Slash, "/", Qt::NoModifier, "÷" });
        k.insert("%", { Qt::Key_Percent, "%", Qt::ShiftModifier, "%" });
        k.insert("=", { Qt::Key_Equal, "=", Qt::NoModifier, "=" });
        k.insert("np+", { Qt::Key_Plus, "+", Qt::KeypadModifier, "+" });
        k.insert("np*", { Qt::Key_Asterisk, "*", Qt::KeypadModifier, "×" });
        k.insert("np/", { Qt::Key_Slash, "/", Qt::KeypadModifier, "÷" });
        k.insert("np-", { Qt::Key_Minus, "-", Qt::KeypadModifier, "−" });
        k.insert("np.", { Qt::Key_Period, ".", Qt::KeypadModifier, "." });
        k.insert("Enter", { Qt::Key_Enter, "\r", Qt::KeypadModifier, "=" });
        k.insert("Return", { Qt::Key_Return, "\r", Qt::NoModifier, "=" });
        k.insert(
            "Backspace", { Qt::Key_Backspace, "\b", Qt::NoModifier, CalculatorKeys::backspace });
        // Delete clears everything, unlike Backspace, which takes back one digit: "123" becomes
        // "12" with Backspace, while Delete leads to "0".
        k.insert("Delete", { Qt::Key_Delete, QString(QChar(0x7f)), Qt::NoModifier, "AC" });
        return k;
    }();
    return keys.value(name);
}

/// What a run of keys left: the display, the caption, the document stored, the sounds.
struct Outcome
{
    QString display;
    QString caption;
    // Formula and result of each calculation, in the order of the history, as plain strings that
    // outlive the session they came from.
    QList<QPair<QString, QString>> records;
    // Counts the players made since init, whether or not they are still playing.
    int sounds = 0;
};

} // namespace

// Each test gets a fresh environment, clock, player factory and session from init, then opens the
// window itself through makeView. That split lets a test write the typing setting before or after
// the panel exists. Keys go in through type or mouse clicks, and outcome gathers what they left
// for comparison.
class TypingTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void typedKeyIsAClick_data();
    void typedKeyIsAClick();
    void nothingTypedWithTheSettingOff();
    void typedKeyShowsPressedWhileHeld();
    void controlKeepsReturnAndShortcutsPass();
    void escapeHidesWhereItCanElseClears_data();
    void escapeHidesWhereItCanElseClears();

private:
    void makeView();
    CalculatorPanel *panel() const { return m_view->card()->workspace()->panel(); }
    QWidget *keyboardTarget() const;
    void type(const Typed &key, QTest::KeyAction action = QTest::Click);
    Outcome outcome();

    // Shared by all tests and kept for the whole run, because BEADGRID_DATA_DIR points into it.
    QTemporaryDir m_resources;
    std::unique_ptr<TestEnvironment> m_env;
    std::unique_ptr<ManualClock> m_clock;
    std::unique_ptr<FakeAudioPlayerFactory> m_players;
    std::unique_ptr<CalculatorSession> m_session;
    std::unique_ptr<MainView> m_view;
};

void TypingTest::initTestCase()
{
    // One click sound, so that every key's sound is counted.
    QVERIFY(m_resources.isValid());
    const QString audio = m_resources.path() + "/Audio";
    QVERIFY(QDir().mkpath(audio));
    // Only effect clips are written, no speech. A single 16-bit sample is enough, since the tests
    // count the fake players and do not look at the audio.
    for (const char *name : { "key-standard", "panel-open", "panel-close" }) {
        QFile file(audio + "/" + name + ".wav");
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(wavfixtures::canonical(wavfixtures::u16(1)));
    }
    qputenv("BEADGRID_DATA_DIR", QFile::encodeName(m_resources.path()));
}

// Also called in the middle of typedKeyIsAClick, so it must build a complete new fixture after
// cleanup and must not rely on running once per test.
void TypingTest::init()
{
    m_env = std::make_unique<TestEnvironment>();
    QVERIFY(m_env->isValid());
    m_clock = std::make_unique<ManualClock>();
    // The system clock is process-wide and is handed a bare pointer. cleanup has to take it back
    // before m_clock is freed.
    platform::Clock::setSystem(m_clock.get());
    m_players = std::make_unique<FakeAudioPlayerFactory>();
    // In seconds, so a fake sound lasts 10 ms.
    m_players->duration = 0.01;
    m_session = std::make_unique<CalculatorSession>(platform::Defaults::standard(),
        std::make_unique<CalculatorAudio>(m_players->factory(), *m_clock), [] { return true; });
    // With key sounds on, every press asks the factory for a player, which is what Outcome::sounds
    // relies on.
    m_session->setAudioMode(AudioMode::Keys);
}

// Order matters. The view was built on a reference to the session, and the session's audio on a
// reference to the clock, so users go before what they use. The environment was made first and
// goes last. m_players stays until the next init replaces it.
void TypingTest::cleanup()
{
    m_view.reset();
    m_session.reset();
    platform::Clock::setSystem(nullptr);
    m_clock.reset();
    m_env.reset();
}

// The window must be active before keys are sent: QApplication::focusWidget reports focus only for
// the active window, and keyboardTarget would otherwise fall back to the view.
void TypingTest::makeView()
{
    m_view = std::make_unique<MainView>(*m_session, [] {});
    m_view->show();
    QApplication::setActiveWindow(m_view.get());
    QVERIFY(QTest::qWaitForWindowActive(m_view.get()));
}

QWidget *TypingTest::keyboardTarget() const
{
    // Where the window's keyboard delivers: the focus widget, else the window.
    QWidget *focus = QApplication::focusWidget();
    return focus ? focus : m_view.get();
}

// The target is looked up for each event, so keys follow the focus when a test moves it. The
// default action, Click, sends a press and a release; pass Press or Release to look at the state
// in between.
void TypingTest::type(const Typed &key, QTest::KeyAction action)
{
    QTest::sendKeyEvent(action, keyboardTarget(), key.code, key.text, key.modifiers);
}

Outcome TypingTest::outcome()
{
    // Saves pending work first; otherwise the comparison below could read a document older than
    // the calculator.
    m_session->flushSaves();
    Outcome o;
    o.display = panel()->resultDisplay()->displayText();
    o.caption = panel()->caption()->text();
    // Nothing stored is allowed here and skips the comparison; nothingTypedWithTheSettingOff
    // checks for that case itself.
    const std::optional<QByteArray> stored
        = platform::Defaults::standard().data(CalculatorSession::calculatorKey);
    // Data that does not decode leaves this empty and counts as a difference. The difference is
    // reported through the display text because QVERIFY cannot return from a function that has a
    // result; the caller's QCOMPARE then fails with readable words.
    const std::optional<Calculator> document
        = stored ? CalculatorDocument::decode(*stored) : std::nullopt;
    // What is stored is what is shown.
    if (stored && !(document && *document == m_session->calculator()))
        o.display = QStringLiteral("(stored document differs from the calculator)");
    for (const CalculationRecord &record : m_session->calculator().history())
        o.records.append({ record.formula, record.result });
    o.sounds = int(m_players->players.size());
    return o;
}

// An empty caption means the row does not fix it; the typed and the clicked run are still compared
// with each other.
void TypingTest::typedKeyIsAClick_data()
{
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<QString>("display");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<int>("records");

    QTest::newRow("sum with Return") << QStringList { "1", "2", "+", "3", "Return" } << "15"
                                     << "12 + 3 =" << 1;
    QTest::newRow("numpad product with Enter")
        << QStringList { "np7", "np*", "np8", "Enter" } << "56"
        << "7 × 8 =" << 1;
    QTest::newRow("x, comma and =") << QStringList { "2", ",", "5", "x", "2", "=" } << "5"
                                    << "2.5 × 2 =" << 1;
    // The minus carries on from the first result: 9 ÷ 3 = 3, then 3 − 1 = 2. That makes two
    // records, and the caption shows the latter.
    QTest::newRow("quotient and difference")
        << QStringList { "9", "/", "3", "=", "-", "1", "=" } << "2"
        << "3 − 1 =" << 2;
    // A chain worked from left to right: 1.5 − 1 = 0.5, then 0.5 ÷ 2 = 0.25. The caption brackets
    // the first step, and the single Enter makes a single record.
    QTest::newRow("numpad point, minus and divide")
        << QStringList { "np1", "np.", "np5", "np-", "np1", "np/", "np2", "Enter" } << "0.25"
        << "(1.5 − 1) ÷ 2 =" << 1;
    QTest::newRow("backspace") << QStringList { "1", "2", "3", "Backspace" } << "12"
                               << "" << 0;
    // Percent acts at once, 50 becoming 0.5, and without "=" no record is made.
    QTest::newRow("percent") << QStringList { "5", "0", "%" } << "0.5"
                             << "" << 0;
    QTest::newRow("delete clears") << QStringList { "4", "+", "4", "Delete" } << "0"
                                   << "" << 0;
}

// Runs the row twice, typed and then clicked, and compares the two outcomes. The expected values
// are checked on the typed run first, so two runs that are wrong in the same way do not pass.
void TypingTest::typedKeyIsAClick()
{
    QFETCH(QStringList, keys);
    QFETCH(QString, display);
    QFETCH(QString, caption);
    QFETCH(int, records);

    // Typed, with the setting on.
    platform::Defaults::standard().setBool(AppSettings::keyboardTyping, true);
    makeView();
    QVERIFY(panel()->typingEnabled());
    for (const QString &name : std::as_const(keys))
        type(typed(name));
    const Outcome byKeyboard = outcome();
    QCOMPARE(byKeyboard.display, display);
    if (!caption.isEmpty())
        QCOMPARE(byKeyboard.caption, caption);
    QCOMPARE(byKeyboard.records.size(), records);

    // The same keys clicked, from a fresh start.
    cleanup();
    // Rebuilds everything so that history, stored document and sound count start again. byKeyboard
    // holds copies and survives this; the framework's own cleanup later clears the second fixture.
    init();
    makeView();
    for (const QString &name : std::as_const(keys)) {
        CalculatorKey *key = panel()->gridKey(typed(name).panelKey);
        QVERIFY2(key, qPrintable(name));
        QTest::mouseClick(key, Qt::LeftButton, {}, key->rect().center());
    }
    const Outcome byPointer = outcome();
    QCOMPARE(byKeyboard.display, byPointer.display);
    QCOMPARE(byKeyboard.caption, byPointer.caption);
    QCOMPARE(byKeyboard.records, byPointer.records);
    // A sound for every key, as for every click.
    QCOMPARE(byKeyboard.sounds, byPointer.sounds);
    // Equal counts alone would also hold if both runs were silent. "1", "2", "+", "3", "Return"
    // must give five sounds.
    QCOMPARE(byKeyboard.sounds, int(keys.size()));
}

// The setting is not written before the window opens, so this also fixes the default as off.
void TypingTest::nothingTypedWithTheSettingOff()
{
    makeView();
    QVERIFY(!panel()->typingEnabled());
    // (Return and Enter press the control with the focus, as they always do.)
    for (const char *name : { "1", "+", "2", "=", "np3", "np*", "Backspace", "Delete", "%" })
        type(typed(QString::fromLatin1(name)));
    const Outcome o = outcome();
    QCOMPARE(o.display, QStringLiteral("0"));
    QCOMPARE(o.records.size(), 0);
    QCOMPARE(o.sounds, 0);
    // outcome has already flushed the saves, so an absent document means the ignored keys left
    // nothing to save.
    QVERIFY(!platform::Defaults::standard().data(CalculatorSession::calculatorKey));

    // Turned on while the window is open, it types from the next key on.
    platform::Defaults::standard().setBool(AppSettings::keyboardTyping, true);
    // A display of exactly "7" also shows that the keys ignored earlier were not kept and
    // replayed.
    type(typed("7"));
    QCOMPARE(outcome().display, QStringLiteral("7"));
}

void TypingTest::typedKeyShowsPressedWhileHeld()
{
    platform::Defaults::standard().setBool(AppSettings::keyboardTyping, true);
    makeView();
    CalculatorKey *seven = panel()->gridKey("7");
    // Press and release are sent apart so that the held state can be seen.
    type(typed("7"), QTest::Press);
    // Pressed at once, as a click is.
    QCOMPARE(panel()->resultDisplay()->displayText(), QStringLiteral("7"));
    QVERIFY(seven->appearance().active);
    type(typed("7"), QTest::Release);
    QVERIFY(!seven->appearance().active);
    // The release must not enter the digit again, which would show "77".
    QCOMPARE(panel()->resultDisplay()->displayText(), QStringLiteral("7"));
}

// Follows one calculation through three places for the focus and modifiers: on the keypad, on a
// control outside it, and with Ctrl held.
void TypingTest::controlKeepsReturnAndShortcutsPass()
{
    platform::Defaults::standard().setBool(AppSettings::keyboardTyping, true);
    makeView();
    // On the keypad Space presses the focused key and Return is "=".
    CalculatorKey *four = panel()->gridKey("4");
    four->setFocus(Qt::TabFocusReason);
    QCOMPARE(QApplication::focusWidget(), four);
    QTest::keyClick(four, Qt::Key_Space);
    QCOMPARE(panel()->resultDisplay()->displayText(), QStringLiteral("4"));
    type(typed("+"));
    type(typed("1"));
    type(typed("Return"));
    // 4 + 1 = 5 with one record shows that Return acted as "=" and did not press the focused key,
    // which would have added a digit instead.
    QCOMPARE(panel()->resultDisplay()->displayText(), QStringLiteral("5"));
    QCOMPARE(m_session->calculator().history().size(), 1);
    // Outside it, Return presses the control with the focus: here the history opens.
    QWidget *history = m_view->card()->header()->historyButton();
    history->setFocus(Qt::TabFocusReason);
    type(typed("Return"));
    QVERIFY(m_session->calculator().isHistory());
    // Still one record: Return opened the history without also acting as "=".
    QCOMPARE(m_session->calculator().history().size(), 1);
    // Keys held with Ctrl are the desktop's, not the calculator's.
    QTest::sendKeyEvent(QTest::Click, keyboardTarget(), Qt::Key_1, "1", Qt::ControlModifier);
    QCOMPARE(panel()->resultDisplay()->displayText(), QStringLiteral("5"));
}

void TypingTest::escapeHidesWhereItCanElseClears_data()
{
    QTest::addColumn<bool>("typing");
    QTest::addColumn<bool>("canHide");
    QTest::addColumn<QString>("display");
    QTest::addColumn<int>("hidden");
    // The popover, or the window with a tray to bring it back: Escape hides it, typing or not.
    QTest::newRow("hides, typing on") << true << true << "12" << 1;
    QTest::newRow("hides, typing off") << false << true << "12" << 1;
    // A window nothing could bring back stays; with typing Escape is "AC" there.
    QTest::newRow("stays, typing on") << true << false << "0" << 0;
    QTest::newRow("stays, typing off") << false << false << "12" << 0;
}

// The digits are clicked, not typed, so that "12" is entered in the rows with typing off as well.
void TypingTest::escapeHidesWhereItCanElseClears()
{
    QFETCH(bool, typing);
    QFETCH(bool, canHide);
    QFETCH(QString, display);
    QFETCH(int, hidden);
    makeView();
    int hides = 0;
    // The handler's result tells the panel whether it was hidden. On false the window stays, and
    // Escape can go on to clear if typing is on. Only successful hides are counted, so the "stays"
    // rows expect 0 even though the handler may be asked.
    panel()->setDismiss([&] {
        hides += canHide ? 1 : 0;
        return canHide;
    });
    for (const char *key : { "1", "2" }) {
        CalculatorKey *button = panel()->gridKey(QString::fromLatin1(key));
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    }
    // Written after the window is open and the digits are in, so Escape must follow the current
    // setting.
    platform::Defaults::standard().setBool(AppSettings::keyboardTyping, typing);
    QTest::keyClick(keyboardTarget(), Qt::Key_Escape);
    QCOMPARE(hides, hidden);
    QCOMPARE(panel()->resultDisplay()->displayText(), display);
}

QTEST_MAIN(TypingTest)
#include "tst_typing.moc"
