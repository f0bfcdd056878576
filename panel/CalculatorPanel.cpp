// SPDX-License-Identifier: GPL-3.0-or-later
#include "CalculatorPanel.h"

#include "CalculatorFace.h"
#include "CalculatorKey.h"
#include "CalculatorKeys.h"
#include "CalculatorSkin.h"
#include "Defaults.h"
#include "FaceTransition.h"
#include "FormulaCaption.h"
#include "HistoryFace.h"
#include "KeyboardTyping.h"
#include "Palette.h"
#include "PanelAccessibility.h"
#include "ResultDisplay.h"
#include "SidebarColumn.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QPainter>
#include <QResizeEvent>

#include <algorithm>

namespace {

// Holds the calculator's state and shares it out to the faces, the keys and the sidebar. Input
// goes out through send() or performIntent(), and the answer comes back from the owner as a
// setCalculator() call, which refreshes the parts; the panel computes no result itself. Typed keys
// join this path by clicking the matching key in typeKeyEvent(). App mode shows the history in a
// sidebar column and flips to the about face, while widget mode swaps in a history face and hands
// out intents. relayout() places the columns and chooseFace() decides which face is visible.
const QString artFeedbackKey = QStringLiteral("artFeedback");

} // namespace

/// Sees the key events of the panel's window before the widget with the focus does: the
/// calculator's keys take no focus of their own, so typed keys arrive at whatever has it.
class CalculatorPanel::TypingFilter : public QObject
{
public:
    explicit TypingFilter(CalculatorPanel *panel)
        : QObject(panel)
        , m_panel(panel)
    {
        // Installed on the application, so events of every window pass through and eventFilter()
        // has to sort out the panel's own. As a child of the panel the filter goes away with it.
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease)
            return false;
        // A key event goes to the focus widget (the window without one), then climbs to its
        // parents while ignored: only its first delivery is the user's key.
        auto *widget = qobject_cast<QWidget *>(watched);
        if (!widget || widget->window() != m_panel->window())
            return false;
        QWidget *focus = QApplication::focusWidget();
        if (focus ? widget != focus : widget != widget->window())
            return false;
        // True stops the event here, so the focus widget doesn't also act on a key that was typed.
        return m_panel->typeKeyEvent(static_cast<QKeyEvent *>(event));
    }

private:
    CalculatorPanel *m_panel;
};

const std::array<std::array<QString, 4>, 5> &CalculatorPanel::keys()
{
    // Rows and columns match CalculatorFace's grid. The minus is U+2212, not a hyphen, as in
    // isOperatorKey(); another character would lose the operator look.
    static const std::array<std::array<QString, 4>, 5> grid = { {
        { QStringLiteral("AC"), QStringLiteral("±"), QStringLiteral("%"), QStringLiteral("÷") },
        { QStringLiteral("7"), QStringLiteral("8"), QStringLiteral("9"), QStringLiteral("×") },
        { QStringLiteral("4"), QStringLiteral("5"), QStringLiteral("6"), QStringLiteral("−") },
        { QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("+") },
        { CalculatorKeys::backspace, QStringLiteral("0"), QStringLiteral("."),
            QStringLiteral("=") },
    } };
    return grid;
}

void CalculatorPanel::prepareFonts(const std::function<bool()> &more)
{
    QString labels;
    for (const auto &row : keys()) {
        for (const QString &key : row)
            labels += key;
    }
    const QString numbers = QStringLiteral("0123456789.+−×÷=%");
    const std::pair<QFont, QString> texts[] = {
        { CalculatorKey::labelFont(false), labels },
        { ResultDisplay::font(), numbers },
        { FormulaCaption::font(), numbers },
    };
    for (const auto &[font, text] : texts) {
        // Asked before each font, so the caller can stop between two of them. The function must
        // not be empty, as calling an empty one throws.
        if (!more())
            return;
        // The width is thrown away: measuring makes Qt load the font and shape the characters
        // ahead of the first paint.
        QFontMetricsF(font).horizontalAdvance(text);
    }
}

CalculatorPanel::CalculatorPanel(Mode mode, QWidget *parent)
    : QWidget(parent)
    , m_mode(mode)
    , m_transition(new FaceTransition(this))
{
    PanelAccessibility::install();
    setFocusPolicy(Qt::NoFocus);
    // The sidebar column comes first, so the face column lies above it.
    if (m_mode == Mode::App)
        m_sidebarColumn = new SidebarColumn(this);
    m_faceColumn = new QWidget(this);
    m_calculatorFace = new CalculatorFace(this, m_faceColumn);
    m_calculatorFace->setInset(m_mode == Mode::App ? padding : 0);
    m_shownFace = m_calculatorFace;

    connect(&platform::Desktop::instance(), &platform::Desktop::colorSchemeChanged, this,
        [this](platform::ColorScheme scheme) {
            // A scheme set on the panel overrides the desktop's, so the desktop's changes count
            // only without one.
            if (!m_scheme) {
                Palette::setScheme(this, std::nullopt);
                Q_EMIT colorSchemeChanged(scheme);
            }
        });
    connect(&platform::Desktop::instance(), &platform::Desktop::reduceMotionChanged, this, [this] {
        if (!m_reduceMotion)
            applySidebarState();
    });
    connect(&platform::Defaults::standard(), &platform::Defaults::changed, this,
        [this](const QString &key) {
            if (key == artFeedbackKey && !hasFeedbackLayer())
                m_calculatorFace->display()->stopFeedback();
        });
    relayout();
    // In the widget the history is a face of the panel.
    if (m_mode == Mode::Widget)
        setHistoryFace(new HistoryFace(this));
}

CalculatorPanel::~CalculatorPanel() = default;

void CalculatorPanel::setCalculator(const Calculator &calculator)
{
    // Compared before the old state is overwritten, as the widget changes face only when the
    // history is entered or left.
    const bool faceChanged = calculator.isHistory() != m_calculator.isHistory();
    m_calculator = calculator;
    // A redraw: every momentary key of the widget is off again.
    for (CalculatorKey *key : findChildren<CalculatorKey *>()) {
        key->resetToggle();
        key->refreshAccessibleName();
    }
    m_calculatorFace->refresh();
    // The flag is cleared as it is read, so one "=" gives at most one announcement. This has to
    // follow refresh(), which hands the new result to the display whose name is read out.
    if (std::exchange(m_announceResult, false))
        PanelAccessibility::announce(m_calculatorFace, resultDisplay()->accessibleName());
    if (faceChanged && isWidget())
        chooseFace(false);
    applySidebarState();
    Q_EMIT calculatorChanged();
}

void CalculatorPanel::setAction(Action action)
{
    m_action = std::move(action);
}

void CalculatorPanel::setIntentPerformer(IntentPerformer *performer)
{
    m_performer = performer;
}

void CalculatorPanel::setActiveSymbol(const std::optional<QString> &symbol)
{
    m_activeSymbol = symbol;
    m_calculatorFace->refresh();
}

void CalculatorPanel::setShowingAbout(bool showing)
{
    if (showing == m_showingAbout)
        return;
    m_showingAbout = showing;
    // A panel not yet shown switches at once, since there is nothing on screen to flip from.
    if (!isWidget())
        chooseFace(m_everShown);
}

void CalculatorPanel::setFeedbackToken(qint64 token)
{
    // Only a changed token counts as a new event; setting the same one twice plays nothing. The
    // copied flag is read further down, so setCopiedFeedback() has to come first.
    if (token == m_feedbackToken)
        return;
    m_feedbackToken = token;
    // The check mark of a copy, for a screen reader's user.
    if (m_everShown && m_copiedFeedback && !isWidget())
        PanelAccessibility::announce(
            m_calculatorFace, QStringLiteral("已复制：") + m_calculator.display);
    // Only changes after the display has appeared play the feedback.
    if (m_everShown && hasFeedbackLayer())
        m_calculatorFace->display()->startFeedback();
}

void CalculatorPanel::setCopiedFeedback(bool copied)
{
    m_copiedFeedback = copied;
    m_calculatorFace->display()->update();
}

qreal CalculatorPanel::feedbackProgress() const
{
    // 1.0 means the feedback is over, which is also the answer when none may play.
    return hasFeedbackLayer() ? m_calculatorFace->display()->feedbackProgress() : 1.0;
}

bool CalculatorPanel::hasFeedbackLayer() const
{
    return !isWidget() && !reduceMotion()
        && platform::Defaults::standard().boolValue(artFeedbackKey, true);
}

void CalculatorPanel::setSidebarWidth(std::optional<double> width)
{
    m_sidebarWidth = width;
    relayout();
}

qreal CalculatorPanel::sidebarColumnWidth() const
{
    if (isWidget())
        return 0;
    // An explicit width wins over the history state; a negative one counts as 0.
    if (m_sidebarWidth)
        return std::max(0.0, *m_sidebarWidth);
    return m_calculator.isHistory() ? sidebarBlockWidth : 0;
}

qreal CalculatorPanel::unfoldProgress() const
{
    if (isWidget())
        return 0;
    // The column may grow wider than the sidebar block, but the progress stays within 0 and 1:
    // half the block's width gives 0.5, twice its width gives 1.
    if (m_sidebarWidth)
        return std::clamp(*m_sidebarWidth / sidebarBlockWidth, 0.0, 1.0);
    return m_calculator.isHistory() ? 1.0 : 0.0;
}

void CalculatorPanel::setSidebar(QWidget *sidebar)
{
    if (!m_sidebarColumn) {
        // The widget never shows a sidebar.
        if (sidebar)
            sidebar->deleteLater();
        return;
    }
    m_sidebarColumn->setSidebar(sidebar);
    applySidebarState();
}

QWidget *CalculatorPanel::sidebar() const
{
    return m_sidebarColumn ? m_sidebarColumn->sidebar() : nullptr;
}

void CalculatorPanel::setAboutFace(QWidget *face)
{
    if (m_aboutFace == face)
        return;
    // The face before is deleted later, from the event loop, so code still running inside it can
    // finish. The new one is taken over by the face column and stays hidden until chooseFace()
    // picks it.
    if (m_aboutFace)
        m_aboutFace->deleteLater();
    m_aboutFace = face;
    if (face) {
        face->setParent(m_faceColumn);
        face->hide();
    }
    relayout();
    if (!isWidget())
        chooseFace(false);
}

void CalculatorPanel::setHistoryFace(QWidget *face)
{
    if (m_historyFace == face)
        return;
    if (m_historyFace)
        m_historyFace->deleteLater();
    m_historyFace = face;
    if (face) {
        face->setParent(m_faceColumn);
        face->hide();
    }
    relayout();
    // App mode keeps such a face hidden, as its history is in the sidebar.
    if (isWidget())
        chooseFace(false);
}

void CalculatorPanel::setSkin(const std::optional<QString> &skin)
{
    m_skin = skin;
    update();
}

void CalculatorPanel::setColorScheme(std::optional<platform::ColorScheme> scheme)
{
    const platform::ColorScheme before = colorScheme();
    m_scheme = scheme;
    Palette::setScheme(this, scheme);
    // Compared by effect: choosing dark on a desktop that is already dark emits nothing.
    if (colorScheme() != before)
        Q_EMIT colorSchemeChanged(colorScheme());
}

platform::ColorScheme CalculatorPanel::colorScheme() const
{
    return m_scheme ? *m_scheme : platform::Desktop::instance().colorScheme();
}

void CalculatorPanel::setReduceMotion(std::optional<bool> reduce)
{
    m_reduceMotion = reduce;
    if (!hasFeedbackLayer())
        m_calculatorFace->display()->stopFeedback();
    applySidebarState();
}

bool CalculatorPanel::reduceMotion() const
{
    return m_reduceMotion ? *m_reduceMotion : platform::Desktop::instance().reduceMotion();
}

CalculatorKey *CalculatorPanel::keyButton(const QString &key, bool small, QWidget *parent)
{
    auto *button = new CalculatorKey(key, small, this, parent);
    return button;
}

QString CalculatorPanel::accessibleKeyName(const QString &key) const
{
    if (key == CalculatorKeys::backspace)
        return QStringLiteral("退格");
    if (key == CalculatorKeys::flip)
        return m_calculator.isHistory() ? QStringLiteral("返回计算器")
                                        : QStringLiteral("查看计算记录");
    return key;
}

void CalculatorPanel::send(const QString &key)
{
    // Set before the action runs, because the owner may call setCalculator() from inside it. A key
    // other than "=" drops a pending announcement.
    m_announceResult = key == CalculatorKeys::equals;
    if (!isWidget()) {
        if (m_action)
            m_action(key);
        return;
    }
    // The copy intent carries the text on display now, so the performer doesn't depend on a later
    // state.
    if (key == CalculatorKeys::copy)
        performIntent(CopyResultIntent(m_calculator.display));
    else
        performIntent(CalculateIntent(key));
}

void CalculatorPanel::performIntent(const AppIntent &intent)
{
    // The widget's "=" is said once the host redraws with its result.
    const auto *calculate = std::get_if<CalculateIntent>(&intent);
    m_announceResult = calculate && calculate->key == CalculatorKeys::equals;
    if (isWidget() && m_performer)
        m_performer->perform(intent);
}

void CalculatorPanel::setTypingEnabled(bool enabled)
{
    if (m_typing == enabled)
        return;
    m_typing = enabled;
    // Keys still held come up now rather than waiting for their release.
    if (!enabled)
        releaseTypedKeys();
    if ((m_typing || m_dismiss) && !m_typingFilter)
        m_typingFilter = new TypingFilter(this);
}

void CalculatorPanel::setDismiss(Dismiss dismiss)
{
    m_dismiss = std::move(dismiss);
    // Escape has to reach the dismiss handler even with typing off. The filter stays once made;
    // typeKeyEvent() lets presses through when neither is set.
    if ((m_typing || m_dismiss) && !m_typingFilter)
        m_typingFilter = new TypingFilter(this);
}

bool CalculatorPanel::typeKeyEvent(QKeyEvent *event)
{
    const bool press = event->type() == QEvent::KeyPress;
    if (!press) {
        // A held key can send pairs of release and press; those releases are skipped so the button
        // stays down until the real one.
        if (event->isAutoRepeat())
            return false;
        // Taken out by key code, so a second release finds nothing and passes on. The pointer is
        // also null if the button has been deleted meanwhile.
        const QPointer<CalculatorKey> down = m_typedDown.take(event->key());
        if (!down)
            return false;
        down->setDown(false);
        return true;
    }
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        // Escape tries to dismiss first; a handler returning false lets it go on to mean all
        // clear, provided typing is on.
        if (m_dismiss && m_dismiss())
            return true;
        if (!m_typing)
            return false;
    } else if (!m_typing) {
        return false;
    }
    // On the keypad Return and Enter are "=" (Space presses the focused key); a control
    // outside it (the header, the rail, a history record) keeps them and Delete, as without
    // typing.
    QWidget *focus = QApplication::focusWidget();
    const int code = event->key();
    if ((code == Qt::Key_Return || code == Qt::Key_Enter || code == Qt::Key_Delete) && focus
        && focus != window() && !m_calculatorFace->isAncestorOf(focus))
        return false;
    const std::optional<QString> key = event->key() == Qt::Key_Escape
        ? std::optional<QString>(CalculatorKeys::allClear)
        : KeyboardTyping::keyFor(event->key(), event->text(), event->modifiers());
    if (!key)
        return false;
    // Behind another face or during a flip the button stays null, and the key is swallowed without
    // effect.
    CalculatorKey *button
        = m_shownFace == m_calculatorFace && !m_transition->isRunning() ? gridKey(*key) : nullptr;
    // Exactly what a click of the key can do: nothing where it is hidden or disabled.
    if (!button || !PanelAccessibility::canAct(button))
        return true;
    // click() runs the same signals as the mouse and leaves the button up, so the pressed look is
    // set again afterwards. setDown() emits no signals and so sends no second key.
    button->click();
    if (!isWidget()) {
        // The pressed look a held mouse button gives, until the key comes up.
        if (!event->isAutoRepeat())
            releaseTypedKeys();
        button->setDown(true);
        m_typedDown.insert(event->key(), button);
    }
    return true;
}

void CalculatorPanel::releaseTypedKeys()
{
    for (const QPointer<CalculatorKey> &key : std::as_const(m_typedDown)) {
        if (key)
            key->setDown(false);
    }
    m_typedDown.clear();
}

CalculatorKey *CalculatorPanel::gridKey(const QString &key) const
{
    return m_calculatorFace->key(key);
}

ResultDisplay *CalculatorPanel::resultDisplay() const
{
    return m_calculatorFace->display();
}

FormulaCaption *CalculatorPanel::caption() const
{
    return m_calculatorFace->caption();
}

QRectF CalculatorPanel::faceColumnRect() const
{
    if (isWidget())
        return QRectF(rect());
    const double w = sidebarColumnWidth();
    // The two columns are centred as one block: 100 spare points leave 50 on each side. In a panel
    // too narrow for them the offset is negative and both sides are cut alike. sidebarColumnRect()
    // has to use the same formula, or the columns would overlap or part.
    const double left = (width() - (w + faceColumnWidth)) / 2;
    return QRectF(left + w, 0, faceColumnWidth, height());
}

QRectF CalculatorPanel::sidebarColumnRect() const
{
    if (isWidget())
        return QRectF();
    const double w = sidebarColumnWidth();
    const double left = (width() - (w + faceColumnWidth)) / 2;
    return QRectF(left, 0, w, height());
}

QSize CalculatorPanel::sizeHint() const
{
    if (isWidget())
        return QSize(320, 345);
    return QSize(qRound(sidebarColumnWidth() + faceColumnWidth), 385);
}

void CalculatorPanel::resizeEvent(QResizeEvent *)
{
    relayout();
}

void CalculatorPanel::paintEvent(QPaintEvent *)
{
    if (!m_skin)
        return;
    QPainter painter(this);
    CalculatorSkinBackground::paint(painter, QRectF(rect()), *m_skin, colorScheme());
}

void CalculatorPanel::showEvent(QShowEvent *event)
{
    // Not cleared on hiding: it marks the first showing, before which setShowingAbout() doesn't
    // animate and setFeedbackToken() neither plays nor speaks.
    m_everShown = true;
    QWidget::showEvent(event);
}

void CalculatorPanel::hideEvent(QHideEvent *event)
{
    // A key still held when the window went away never comes up here.
    releaseTypedKeys();
    QWidget::hideEvent(event);
}

void CalculatorPanel::relayout()
{
    // Rounded to whole pixels once; the faces are then placed from a zero origin in the column's
    // own coordinates.
    const QRect faces = faceColumnRect().toRect();
    m_faceColumn->setGeometry(faces);
    const QRect inside(QPoint(0, 0), faces.size());
    m_calculatorFace->setGeometry(inside);
    // A hidden widget gets its resize event only when shown; lay out now all the same.
    m_calculatorFace->relayout();
    // The about and history faces get the padded area; the calculator face pads itself, so
    // that the display's feedback may reach into the padding.
    const QRect padded = isWidget() ? inside : inside.adjusted(20, 20, -20, -20);
    if (m_aboutFace)
        m_aboutFace->setGeometry(padded);
    if (m_historyFace)
        m_historyFace->setGeometry(padded);
    applySidebarState();
}

void CalculatorPanel::applySidebarState()
{
    if (!m_sidebarColumn)
        return;
    m_sidebarColumn->apply(
        sidebarColumnRect(), unfoldProgress(), reduceMotion(), m_calculator.isHistory());
}

void CalculatorPanel::chooseFace(bool animate)
{
    QWidget *target = m_calculatorFace;
    double fromAngle = 90;
    if (isWidget()) {
        if (m_calculator.isHistory() && m_historyFace)
            target = m_historyFace;
    } else if (m_showingAbout) {
        // Without an about face the column stays empty rather than showing the keys.
        target = m_aboutFace ? m_aboutFace.data() : nullptr;
        fromAngle = -90;
    }
    // With a flip running, the same target still goes on, so that a call without animation can end
    // it.
    if (target == m_shownFace && !m_transition->isRunning())
        return;
    QWidget *leaving = m_shownFace;
    m_shownFace = target;
    if (animate && !isWidget()) {
        m_transition->run(leaving, target, fromAngle);
        return;
    }
    // A flip still running is ended before visibility is set by hand, so the two don't disagree.
    m_transition->finish();
    // Read before the faces change, because hiding the focused widget moves the focus away.
    QWidget *focus = window()->focusWidget();
    const bool focusLeaves = leaving && focus && leaving->isAncestorOf(focus);
    // A null target hides every face in the list.
    for (QWidget *face :
        { static_cast<QWidget *>(m_calculatorFace), m_aboutFace.data(), m_historyFace.data() }) {
        if (face)
            face->setVisible(face == target);
    }
    // The widget's faces share the flip key's place: the focus that was on it stays there.
    if (focusLeaves && target && isWidget()) {
        for (CalculatorKey *key : target->findChildren<CalculatorKey *>()) {
            // Asked relative to the face, so the answer holds even while the panel itself is
            // hidden.
            if (key->key() == CalculatorKeys::flip && key->isVisibleTo(target)) {
                key->setFocus(Qt::OtherFocusReason);
                break;
            }
        }
    }
}
