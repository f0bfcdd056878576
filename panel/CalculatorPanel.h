// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "AppIntent.h"
#include "Calculator.h"
#include "Desktop.h"

#include <QHash>
#include <QPointer>
#include <QWidget>

#include <array>
#include <functional>
#include <optional>

class CalculatorFace;
class CalculatorKey;
class CalculatorSkinBackground;
class FormulaCaption;
class ResultDisplay;
class SidebarColumn;
class FaceTransition;
class QKeyEvent;

/// The calculator view of both deliverables. It renders a Calculator value and never changes
/// it: in app mode every control sends a key text to the action callback; in widget mode every
/// control carries an AppIntent, fixed when the calculator was handed in, which activation
/// hands to the intent performer.
///
/// App mode: a sidebar column (the NativeHistorySidebar the app hands in with setSidebar())
/// left of a 320-point face column holding the calculator face or the about face.
/// Widget mode: the calculator face, or the history face while the calculator shows its
/// history, filling the panel.
class CalculatorPanel : public QWidget
{
    Q_OBJECT
public:
    enum class Mode { App, Widget };
    using Action = std::function<void(const QString &key)>;

    /// The key grid, rows from the top, columns from the left.
    static const std::array<std::array<QString, 4>, 5> &keys();
    /// Loads the fonts of the calculator face's keys, display and caption and measures their
    /// texts, so that the first frame finds them ready: one font after another, for as long as
    /// more() says the start would otherwise be waiting.
    static void prepareFonts(const std::function<bool()> &more);

    static constexpr qreal sidebarBlockWidth = 230;
    static constexpr qreal faceColumnWidth = 320;
    static constexpr qreal padding = 20;
    static constexpr qreal headerHeight = 23;

    explicit CalculatorPanel(Mode mode, QWidget *parent = nullptr);
    ~CalculatorPanel() override;

    Mode mode() const { return m_mode; }
    bool isWidget() const { return m_mode == Mode::Widget; }

    const Calculator &calculator() const { return m_calculator; }
    /// Renders a new state. In widget mode this is the redraw: every intent is fixed anew
    /// from it and every momentary key returns to off.
    void setCalculator(const Calculator &calculator);

    /// App mode: receives every key text the panel sends (never called in widget mode).
    void setAction(Action action);
    /// Widget mode: performs the intents of activated controls; not owned. Without one,
    /// activation does nothing.
    void setIntentPerformer(IntentPerformer *performer);
    IntentPerformer *intentPerformer() const { return m_performer; }

    /// The operator to highlight in the caption line; nothing for none.
    void setActiveSymbol(const std::optional<QString> &symbol);
    std::optional<QString> activeSymbol() const { return m_activeSymbol; }

    /// App mode: show the about face instead of the calculator face (a card turn of 0.18 s).
    void setShowingAbout(bool showing);
    bool showingAbout() const { return m_showingAbout; }

    /// Every change (once the panel has been shown) starts the result feedback in app mode,
    /// when "artFeedback" is on and reduce motion is off. Set copiedFeedback first.
    void setFeedbackToken(qint64 token);
    qint64 feedbackToken() const { return m_feedbackToken; }
    void setCopiedFeedback(bool copied);
    bool copiedFeedback() const { return m_copiedFeedback; }
    /// 0 when the feedback starts, 1 at rest.
    qreal feedbackProgress() const;
    /// Whether the display carries the feedback layer at all: app mode, "artFeedback" on and
    /// reduce motion off.
    bool hasFeedbackLayer() const;

    /// App mode: the sidebar column's width in points while it animates (0 … 230); nothing
    /// means the width follows calculator().isHistory().
    void setSidebarWidth(std::optional<double> width);
    std::optional<double> sidebarWidth() const { return m_sidebarWidth; }
    /// The column width in use and the unfold progress computed from it.
    qreal sidebarColumnWidth() const;
    qreal unfoldProgress() const;

    /// The history sidebar shown in the sidebar column (app mode); the panel takes ownership.
    void setSidebar(QWidget *sidebar);
    QWidget *sidebar() const;
    /// The about face (app mode) and the history face (widget mode); the panel takes
    /// ownership. They read calculator() and follow calculatorChanged().
    void setAboutFace(QWidget *face);
    QWidget *aboutFace() const { return m_aboutFace; }
    void setHistoryFace(QWidget *face);
    QWidget *historyFace() const { return m_historyFace; }

    /// Paints this skin's background behind the panel; nothing (the default) leaves the
    /// background to the host, which draws one behind the whole card.
    void setSkin(const std::optional<QString> &skin);
    std::optional<QString> skin() const { return m_skin; }

    /// Fixes the colour scheme; nothing (the default) follows the desktop's.
    void setColorScheme(std::optional<platform::ColorScheme> scheme);
    platform::ColorScheme colorScheme() const;
    /// Overrides the desktop's reduce-motion setting; nothing (the default) follows it.
    void setReduceMotion(std::optional<bool> reduce);
    bool reduceMotion() const;

    /// Builds a key control for key: app mode sends the key to the action, widget mode is a
    /// momentary toggle carrying CalculateIntent(key). The history face builds its small keys
    /// here.
    CalculatorKey *keyButton(const QString &key, bool small, QWidget *parent);
    /// The accessible name of a key ("⌫" is "退格"; "翻转" depends on the face shown).
    QString accessibleKeyName(const QString &key) const;
    /// Sends a key text the way this panel's controls do: to the action in app mode; in
    /// widget mode as CalculateIntent (or a copy intent for the copy keys) to the performer.
    void send(const QString &key);
    /// Hands an intent to the performer (widget mode; ignored in app mode).
    void performIntent(const AppIntent &intent);

    /// Lets the keyboard type into the panel while its window has the focus (off by default:
    /// the keys are the pointer's). A typed key is a click of its key on the calculator face,
    /// shown pressed while the key is held (app mode) or until the next redraw (widget mode);
    /// a key that is not on screen or cannot be clicked types nothing.
    void setTypingEnabled(bool enabled);
    bool typingEnabled() const { return m_typing; }
    /// What Escape in the panel's window does first: hides the window where it can be brought
    /// back, returning true. Where it returns false (or none is set) Escape is "AC" while
    /// typing is on.
    using Dismiss = std::function<bool()>;
    void setDismiss(Dismiss dismiss);
    /// Types a key event of the panel's window, as the window's keyboard delivers it; true
    /// when the panel took it.
    bool typeKeyEvent(QKeyEvent *event);

    /// Parts, for the hosts and for tests.
    CalculatorFace *calculatorFace() const { return m_calculatorFace; }
    CalculatorKey *gridKey(const QString &key) const;
    ResultDisplay *resultDisplay() const;
    FormulaCaption *caption() const;
    /// The face column's widget and the sidebar column (app mode), in panel coordinates.
    QRectF faceColumnRect() const;
    QRectF sidebarColumnRect() const;

    QSize sizeHint() const override;

Q_SIGNALS:
    void calculatorChanged();
    void colorSchemeChanged(platform::ColorScheme scheme);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    class TypingFilter;
    void releaseTypedKeys();
    void relayout();
    void chooseFace(bool animate);
    void applySidebarState();

    Mode m_mode;
    Calculator m_calculator;
    Action m_action;
    IntentPerformer *m_performer = nullptr;
    std::optional<QString> m_activeSymbol;
    bool m_showingAbout = false;
    qint64 m_feedbackToken = 0;
    bool m_copiedFeedback = false;
    std::optional<double> m_sidebarWidth;
    std::optional<QString> m_skin;
    std::optional<platform::ColorScheme> m_scheme;
    std::optional<bool> m_reduceMotion;
    bool m_everShown = false;
    bool m_typing = false;
    /// "=" was sent: the next state's result is said to screen readers.
    bool m_announceResult = false;
    Dismiss m_dismiss;
    TypingFilter *m_typingFilter = nullptr;
    /// App mode: the keys shown pressed by a typed key still held, by Qt key code.
    QHash<int, QPointer<CalculatorKey>> m_typedDown;

    QWidget *m_faceColumn = nullptr;
    CalculatorFace *m_calculatorFace = nullptr;
    QPointer<QWidget> m_aboutFace;
    QPointer<QWidget> m_historyFace;
    QWidget *m_shownFace = nullptr;
    SidebarColumn *m_sidebarColumn = nullptr;
    FaceTransition *m_transition = nullptr;
};
