// SPDX-License-Identifier: GPL-3.0-or-later
#include "CalculatorSession.h"

#include "AppSettings.h"
#include "CalculatorAudio.h"
#include "CalculatorKeys.h"
#include "CalculatorSaver.h"
#include "CalculatorStore.h"
#include "Defaults.h"
#include "HistoryLoader.h"
#include "Pasteboard.h"

#include <QHash>

#include <cmath>

namespace {

const QString operatorCharacters = QStringLiteral("+−×÷=%±");
const QString voice = QStringLiteral("female");

// Fast at first, slow at the end: at t = 0.5, u is 0.5 and the result is 1 - 0.125 = 0.875.
double easeOutCubic(double t)
{
    const double u = 1 - t;
    return 1 - u * u * u;
}

// Slow at both ends: t = 0.25 gives 0.0625 * 2.5 = 0.15625, and t = 0.5 gives exactly 0.5.
double smoothstep(double t)
{
    return t * t * (3 - 2 * t);
}

/// One user-perceived key character: the operator and digit keys, not the history keys.
bool isSingleCharacter(const QString &key)
{
    // QString counts UTF-16 units, so one character outside the basic plane has size 2 and starts
    // with a high surrogate.
    return key.size() == 1 || (key.size() == 2 && key.at(0).isHighSurrogate());
}

QString spokenClip(const QString &key)
{
    static const QHash<QString, QString> clips = {
        { QStringLiteral("+"), QStringLiteral("plus") },
        { QStringLiteral("−"), QStringLiteral("minus") },
        { QStringLiteral("×"), QStringLiteral("multiply") },
        { QStringLiteral("÷"), QStringLiteral("divide") },
        { QStringLiteral("."), QStringLiteral("dot") },
        { QStringLiteral("±"), QStringLiteral("sign") },
        { QStringLiteral("%"), QStringLiteral("percent") },
        { QStringLiteral("AC"), QStringLiteral("clear") },
        { QStringLiteral("⌫"), QStringLiteral("backspace") },
    };
    // Keys outside the table, such as digits, get a "d" in front: "7" becomes "d7". "=" has no
    // entry because sound() speaks it together with the result.
    return clips.value(key, QStringLiteral("d") + key);
}

} // namespace

// A slot for at most one loader. The session constructor moves it out, which leaves the slot null
// for later sessions.
std::unique_ptr<HistoryLoader> &CalculatorSession::preloaded()
{
    static std::unique_ptr<HistoryLoader> loader;
    return loader;
}

void CalculatorSession::preload(const QString &domain)
{
    preloaded() = std::make_unique<HistoryLoader>(domain, calculatorKey, true);
}

void CalculatorSession::loadHistory()
{
    if (m_loader)
        m_loader->proceed();
}

CalculatorSession::CalculatorSession(platform::Defaults &defaults,
    std::unique_ptr<CalculatorAudio> audio, std::function<bool()> reduceMotion, QObject *parent)
    : WorkspaceModel(parent)
    , m_audio(std::move(audio))
    , m_defaults(defaults)
    , m_reduceMotion(std::move(reduceMotion))
    , m_saver(std::make_unique<CalculatorSaver>(defaults.domain(), calculatorKey, [this] {
        // Changed in place under the saver: written again from the records held here.
        QMetaObject::invokeMethod(this, &CalculatorSession::save, Qt::QueuedConnection);
    }))
{
    // The records follow once decoded, so that a long history does not hold up the first
    // frame; any key waits for them.
    m_loader = std::move(preloaded());
    if (!m_loader || m_loader->domain() != defaults.domain() || m_loader->key() != calculatorKey)
        m_loader = std::make_unique<HistoryLoader>(defaults.domain(), calculatorKey);
    m_loader->whenWhole([this] {
        QMetaObject::invokeMethod(this, &CalculatorSession::waitForHistory, Qt::QueuedConnection);
    });
    if (std::optional<Calculator> state = m_loader->state()) {
        m_calculator = std::move(*state);
    } else {
        m_loader.reset();
        m_calculator = CalculatorStore(m_defaults, calculatorKey).load();
    }
    // The app always opens on the keypad with nothing selected; the rest stays as stored.
    m_calculator.showingHistory = false;
    m_calculator.selectedRecordID.reset();
    m_historyMark = historyMark();

    m_defaults.setText(QStringLiteral("speechVoice"), voice);
    if (m_defaults.boolValue(AppSettings::speakCalculation))
        m_defaults.setBool(AppSettings::keySound, false);
}

CalculatorSession::~CalculatorSession()
{
    m_loader.reset();
    cancelAnimation(m_historyAnimation);
    cancelAnimation(m_railAnimation);
    if (m_symbolReset)
        platform::Clock::system().cancel(m_symbolReset);
    flushSaves();
}

void CalculatorSession::setShowingAbout(bool showing)
{
    if (m_showingAbout == showing)
        return;
    m_showingAbout = showing;
    Q_EMIT showingAboutChanged(showing);
    Q_EMIT changed();
}

void CalculatorSession::setMenuArrowX(double x)
{
    if (m_menuArrowX == x)
        return;
    m_menuArrowX = x;
    Q_EMIT menuArrowXChanged(x);
    Q_EMIT changed();
}

void CalculatorSession::waitForHistory()
{
    if (!m_loader)
        return;
    std::optional<Calculator> whole = m_loader->whole();
    std::optional<DocumentNote::FileSpan> stored = m_loader->takeStoredRecords();
    m_loader.reset();
    if (whole) {
        m_calculator.records = std::move(whole->records);
        m_calculator.clearedRecords = std::move(whole->clearedRecords);
        if (stored && m_calculator.records)
            m_saver->adopt(*m_calculator.records, std::move(*stored));
    } else {
        // Its records did not decode after all: the document is treated as it would have
        // been at once (kept aside, and a fresh calculator).
        const bool history = m_calculator.isHistory();
        m_calculator = CalculatorStore(m_defaults, calculatorKey).load();
        m_calculator.showingHistory = history;
        m_calculator.selectedRecordID.reset();
    }
    notifyCalculator();
}

void CalculatorSession::press(const QString &key)
{
    // Must come before the engine and save(): a record added earlier would be overwritten when the
    // lists arrive, and a state saved without them would replace the stored history.
    waitForHistory();
    const bool wasHistory = m_calculator.isHistory();
    if (Calculator::isCopyKey(key)) {
        copy(key);
    } else {
        // In place: a copy would make the engine duplicate a long history on "=".
        m_calculator.press(key);
        // The flip's panel sound belongs to the click: it goes out before the views redraw
        // for the other face, which can take a while.
        if (key == CalculatorKeys::flip)
            m_audio->panel(m_calculator.isHistory());
        notifyCalculator();
    }

    if (key == CalculatorKeys::flip) {
        animateHistory(m_calculator.isHistory());
    } else if (wasHistory && !m_calculator.isHistory()) {
        // "AC" also leaves the history face; the sidebar must not stay open beside the keys.
        animateHistory(false);
    }

    highlight(key);
    save();

    if (key == CalculatorKeys::copy || key == CalculatorKeys::equals) {
        m_copiedFeedback = key == CalculatorKeys::copy;
        // Counts up on every copy or "=", so two copies in a row can be told apart although
        // copiedFeedback stays true.
        ++m_feedbackToken;
        Q_EMIT copiedFeedbackChanged(m_copiedFeedback);
        Q_EMIT feedbackTokenChanged(m_feedbackToken);
        Q_EMIT changed();
    }

    sound(key);
}

void CalculatorSession::copy(const QString &key)
{
    const QString text = m_calculator.copyText(key);
    // With nothing to copy, the pasteboard keeps what it had.
    if (!text.isEmpty())
        platform::Pasteboard::general().setString(text);
}

void CalculatorSession::highlight(const QString &key)
{
    if (key.size() != 1 || !operatorCharacters.contains(key.at(0))) {
        // The reset timer of an earlier operator is left running: it only clears again.
        setActiveSymbol(std::nullopt);
        return;
    }
    platform::Clock &clock = platform::Clock::system();
    // Otherwise the earlier timer would cut the new highlight short: "+" at 0 ms and "−" at 100 ms
    // would clear at 180 ms instead of 280 ms.
    if (m_symbolReset)
        clock.cancel(m_symbolReset);
    setActiveSymbol(key);
    m_symbolReset = clock.schedule(symbolResetMs, this, [this] {
        m_symbolReset = 0;
        setActiveSymbol(std::nullopt);
    });
}

void CalculatorSession::save()
{
    m_saver->submit(m_calculator);
}

void CalculatorSession::flushSaves()
{
    m_saver->flush();
    // Records that the saver lost from its file are encoded again from the ones held here.
    if (m_saver->lostRecords()) {
        save();
        m_saver->flush();
    }
}

void CalculatorSession::sound(const QString &key)
{
    if (!isSingleCharacter(key) && key != QLatin1String("AC"))
        return;
    // Read now, not cached: the rail's switches take effect with the next key.
    if (m_defaults.boolValue(AppSettings::speakCalculation)) {
        if (key == QLatin1String("=")) {
            QStringList tokens { QStringLiteral("equals") };
            // The display already holds the result here, since press() calls sound() last.
            tokens += CalculatorAudio::numberTokens(m_calculator.display);
            m_audio->speak(tokens, voice, true);
        } else {
            m_audio->speak({ spokenClip(key) }, voice, false);
        }
    } else if (m_defaults.boolValue(AppSettings::keySound)) {
        m_audio->click();
    }
}

void CalculatorSession::setAudioMode(AudioMode mode)
{
    m_audio->stop();
    // Both go off before one goes on, so they are never on together; any other mode leaves both
    // off.
    m_defaults.setBool(AppSettings::keySound, false);
    m_defaults.setBool(AppSettings::speakCalculation, false);
    if (mode == AudioMode::Keys)
        m_defaults.setBool(AppSettings::keySound, true);
    else if (mode == AudioMode::Speech)
        m_defaults.setBool(AppSettings::speakCalculation, true);
    // Right after the toggle's click, not in it: the first sound must not wait for the output.
    platform::Clock::system().schedule(0, this, [this] { m_audio->warmUp(); });
}

void CalculatorSession::toggleSettings()
{
    setSettingsOpen(!m_settingsOpen);
    m_audio->panel(m_settingsOpen);
    if (!m_settingsOpen)
        setShowingAbout(false);
    // Starts from the current width, so a toggle in mid-slide turns back from where the rail is.
    startAnimation(m_railAnimation, railFrames, m_railWidth, m_settingsOpen ? railOpenWidth : 0,
        smoothstep, &CalculatorSession::setRailWidth);
}

void CalculatorSession::animateHistory(bool show)
{
    // Needed for the direct assignment below as well: a frame still scheduled would overwrite the
    // final width.
    cancelAnimation(m_historyAnimation);
    const double to = show ? historyOpenWidth : 0;
    if (m_reduceMotion && m_reduceMotion()) {
        setHistoryWidth(to);
        return;
    }
    startAnimation(m_historyAnimation, historyFrames, m_historyWidth, to, easeOutCubic,
        &CalculatorSession::setHistoryWidth);
}

// Runs frames steps from one width to another. With 12 frames the last one comes 11 * 16 = 176 ms
// after the first.
void CalculatorSession::startAnimation(Animation &animation, int frames, double from, double to,
    double (*ease)(double), void (CalculatorSession::*assign)(double))
{
    cancelAnimation(animation);
    // The first frame is drawn at once; the following ones come every 16 ms.
    runFrame(animation, animation.generation, 1, frames, from, to, ease, assign);
}

void CalculatorSession::runFrame(Animation &animation, quint64 generation, int frame, int frames,
    double from, double to, double (*ease)(double), void (CalculatorSession::*assign)(double))
{
    if (generation != animation.generation)
        return;
    animation.timer = 0;
    // The last frame uses exactly 1, whatever the curve returns. From 0 to 100 with smoothstep,
    // frame 3 of 12 has t = 0.25 and e = 0.15625, which gives a width of 16.
    const double e = frame == frames ? 1.0 : ease(double(frame) / frames);
    // std::round takes halves away from zero.
    (this->*assign)(std::round(from + (to - from) * e));
    // The assignment emits signals, and a slot may have cancelled or restarted this animation.
    // Scheduling then would overwrite the newer timer's id.
    if (frame == frames || generation != animation.generation)
        return;
    animation.timer = platform::Clock::system().schedule(frameIntervalMs, this,
        [this, &animation, generation, frame, frames, from, to, ease, assign] {
            runFrame(animation, generation, frame + 1, frames, from, to, ease, assign);
        });
}

void CalculatorSession::cancelAnimation(Animation &animation)
{
    // Raised even without a timer, so that a frame in the middle of its assignment also stops.
    ++animation.generation;
    if (animation.timer) {
        platform::Clock::system().cancel(animation.timer);
        animation.timer = 0;
    }
}

void CalculatorSession::collapseHistory()
{
    if (!m_calculator.isHistory())
        return;
    m_calculator.showingHistory = false;
    m_calculator.selectedRecordID.reset();
    notifyCalculator();
    setHistoryWidth(0);
}

void CalculatorSession::resetPresentation()
{
    // Both stop first, or a pending frame would open a width again after it was set to 0.
    cancelAnimation(m_railAnimation);
    cancelAnimation(m_historyAnimation);
    setRailWidth(0);
    // Not left to collapseHistory(), which returns early on the keypad, where a closing sidebar
    // can still have some width.
    setHistoryWidth(0);
    setSettingsOpen(false);
    setShowingAbout(false);
    collapseHistory();
}

CalculatorSession::HistoryMark CalculatorSession::historyMark() const
{
    // A missing list keeps null and -1, so it differs from an empty one with count 0. The pointers
    // are only compared, never read through.
    HistoryMark mark;
    if (m_calculator.records) {
        mark.records = m_calculator.records->constData();
        mark.recordCount = m_calculator.records->size();
    }
    if (m_calculator.clearedRecords) {
        mark.cleared = m_calculator.clearedRecords->constData();
        mark.clearedCount = m_calculator.clearedRecords->size();
    }
    return mark;
}

void CalculatorSession::notifyCalculator()
{
    const HistoryMark mark = historyMark();
    if (mark != m_historyMark) {
        // Stored before the signal, so that a slot that leads back here does not report the same
        // change again.
        m_historyMark = mark;
        Q_EMIT historyChanged();
    }
    Q_EMIT calculatorChanged();
    Q_EMIT changed();
}

void CalculatorSession::setSettingsOpen(bool open)
{
    if (m_settingsOpen == open)
        return;
    m_settingsOpen = open;
    Q_EMIT settingsOpenChanged(open);
    Q_EMIT changed();
}

// Width assignments always report, even when the value stays: the shell relies on one call
// per assignment to keep the window in step.
void CalculatorSession::setRailWidth(double width)
{
    // Rounding can repeat a width: for a target of 20, the first of 12 smoothstep frames gives
    // about 0.39, so 0 again. No signal goes out then, but the layout is still reported.
    const bool moved = m_railWidth != width;
    m_railWidth = width;
    if (moved) {
        Q_EMIT railWidthChanged(width);
        Q_EMIT changed();
    }
    reportLayout();
}

void CalculatorSession::setHistoryWidth(double width)
{
    const bool moved = m_historyWidth != width;
    m_historyWidth = width;
    if (moved) {
        Q_EMIT historyWidthChanged(width);
        Q_EMIT changed();
    }
    reportLayout();
}

void CalculatorSession::setActiveSymbol(std::optional<QString> symbol)
{
    // Two empty optionals compare equal, so clearing an already cleared symbol stays silent.
    if (m_activeSymbol == symbol)
        return;
    m_activeSymbol = std::move(symbol);
    Q_EMIT activeSymbolChanged();
    Q_EMIT changed();
}

void CalculatorSession::reportLayout()
{
    // Calling an empty std::function would throw. Both widths are passed whichever one was
    // assigned.
    if (m_layoutDidChange)
        m_layoutDidChange(m_historyWidth, m_railWidth);
}
