// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Calculator.h"
#include "Clock.h"
#include "WorkspaceModel.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class CalculatorAudio;
class CalculatorSaver;
class HistoryLoader;

namespace platform {
class Defaults;
}

/// The app's one controller: its calculator, its sounds and the presentation around the
/// panel (settings rail, history sidebar, about face, caption highlight, result feedback).
/// Every key of the app passes through press(). Lives on the interface thread.
class CalculatorSession : public WorkspaceModel
{
    Q_OBJECT
public:
    static constexpr int historyFrames = 15;
    static constexpr int railFrames = 12;
    static constexpr int frameIntervalMs = 16;
    static constexpr int symbolResetMs = 180;

    static inline const QString calculatorKey = QStringLiteral("nativeCalculator");

    /// Called with (history width, rail width) after every change of either.
    using LayoutCallback = std::function<void(double historyWidth, double railWidth)>;

    /// Starts reading the stored calculator of domain before any session exists, so that it
    /// overlaps the toolkit's start; the next session of that domain takes the reading over.
    /// Its records are decoded only once loadHistory() is called (or a key needs them).
    static void preload(const QString &domain);
    /// Lets a preloaded history decode: the shell calls it once the first frame is drawn.
    void loadHistory();

    /// Restores the calculator under "nativeCalculator" of defaults. Timers run on
    /// platform::Clock::system() and copies go to platform::Pasteboard::general(), both
    /// looked up at use; reduceMotion is asked at every history animation.
    CalculatorSession(platform::Defaults &defaults, std::unique_ptr<CalculatorAudio> audio,
        std::function<bool()> reduceMotion, QObject *parent = nullptr);
    /// Writes what is still waiting to be saved.
    ~CalculatorSession() override;

    const Calculator &calculator() const override { return m_calculator; }
    bool settingsOpen() const override { return m_settingsOpen; }
    double railWidth() const override { return m_railWidth; }
    double historyWidth() const override { return m_historyWidth; }
    double menuArrowX() const override { return m_menuArrowX; }
    const std::optional<QString> &activeSymbol() const override { return m_activeSymbol; }
    bool showingAbout() const override { return m_showingAbout; }
    qint64 feedbackToken() const override { return m_feedbackToken; }
    bool copiedFeedback() const override { return m_copiedFeedback; }

    void setShowingAbout(bool showing) override;
    void setMenuArrowX(double x);
    void setLayoutDidChange(LayoutCallback callback) { m_layoutDidChange = std::move(callback); }
    const LayoutCallback &layoutDidChange() const { return m_layoutDidChange; }

    /// Handles one key: copy keys are served here, every other key goes to the engine;
    /// then sidebar, highlight, save, feedback and sound.
    void press(const QString &key) override;
    /// "keys" turns key clicks on, "speech" spoken keys; anything else turns both off.
    void setAudioMode(AudioMode mode) override;
    /// Opens or closes the settings rail, animated; closing also hides the about face.
    void toggleSettings() override;
    /// Hides the history at once, without animation and without saving.
    void collapseHistory();
    /// Closed presentation at once: no rail, no sidebar, no about face.
    void resetPresentation();
    /// Blocks until every key's state is on disk; the shell calls it before quitting.
    void flushSaves();
    /// Until the stored history is decoded, the calculator holds no records; this waits for
    /// them (keys do so themselves). They arrive on their own once the event loop runs (and,
    /// when preloaded, loadHistory() was called).
    void waitForHistory();

    CalculatorAudio &audio() { return *m_audio; }
    CalculatorSaver &saver() { return *m_saver; }

private:
    struct Animation
    {
        platform::Clock::TimerId timer = 0;
        quint64 generation = 0;
    };

    void copy(const QString &key);
    void animateHistory(bool show);
    void startAnimation(Animation &animation, int frames, double from, double to,
        double (*ease)(double), void (CalculatorSession::*assign)(double));
    void runFrame(Animation &animation, quint64 generation, int frame, int frames, double from,
        double to, double (*ease)(double), void (CalculatorSession::*assign)(double));
    void cancelAnimation(Animation &animation);
    void highlight(const QString &key);
    void save();
    void sound(const QString &key);
    void notifyCalculator();
    /// Which lists the records are: the engine never edits a record list in place, so a
    /// changed history is a list of another size or another buffer.
    struct HistoryMark
    {
        const void *records = nullptr;
        qsizetype recordCount = -1;
        const void *cleared = nullptr;
        qsizetype clearedCount = -1;
        friend bool operator==(const HistoryMark &, const HistoryMark &) = default;
    };
    HistoryMark historyMark() const;
    static std::unique_ptr<HistoryLoader> &preloaded();
    void setSettingsOpen(bool open);
    void setRailWidth(double width);
    void setHistoryWidth(double width);
    void setActiveSymbol(std::optional<QString> symbol);
    void reportLayout();

    Calculator m_calculator;
    HistoryMark m_historyMark;
    bool m_settingsOpen = false;
    LayoutCallback m_layoutDidChange;
    double m_railWidth = 0;
    double m_historyWidth = 0;
    double m_menuArrowX = 160;
    std::optional<QString> m_activeSymbol;
    platform::Clock::TimerId m_symbolReset = 0;
    Animation m_historyAnimation;
    Animation m_railAnimation;
    bool m_showingAbout = false;
    std::unique_ptr<CalculatorAudio> m_audio;
    qint64 m_feedbackToken = 0;
    bool m_copiedFeedback = false;

    platform::Defaults &m_defaults;
    std::function<bool()> m_reduceMotion;
    std::unique_ptr<CalculatorSaver> m_saver;
    std::unique_ptr<HistoryLoader> m_loader;
};
