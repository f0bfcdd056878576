// SPDX-License-Identifier: GPL-3.0-or-later
#include "NativeWorkspace.h"

#include "AboutFace.h"
#include "AppSettings.h"
#include "CalculatorPanel.h"
#include "Defaults.h"
#include "HistoryCalendar.h"
#include "NativeHistorySidebar.h"
#include "ScreenReaderStatus.h"
#include "SettingsRail.h"
#include "WorkspaceModel.h"

#include <QGraphicsOpacityEffect>

#include <cmath>

// Keeps the calculator panel and the settings rail side by side at the session's widths and
// mirrors the session's state into them. Keys from the panel and the sidebar go to the session,
// and its signals come back through the sync methods. A history change only raises m_historyStale;
// the relisting waits for syncSidebar(), which syncCalculator() and syncLayout() both call.
// syncLayout() also builds the sidebar once the history has a width and ends in syncRail(), since
// the rail's opacity and clicks depend on its width.
NativeWorkspace::NativeWorkspace(WorkspaceModel &session, double height, bool windowMode,
    std::function<void()> switchMode, QWidget *parent)
    : QWidget(parent)
    , m_session(session)
    , m_height(height)
    , m_panel(new CalculatorPanel(CalculatorPanel::Mode::App, this))
    , m_railColumn(new QWidget(this))
    , m_rail(new SettingsRail(session, windowMode, std::move(switchMode), m_railColumn))
    , m_railFade(new QGraphicsOpacityEffect(m_railColumn))
{
    m_panel->setAction([this](const QString &key) { m_session.press(key); });
    m_panel->setAboutFace(new AboutFace);
    m_railColumn->setGraphicsEffect(m_railFade);
    // The rail is laid out once at its full open width; syncLayout() resizes only the column
    // around it, so a half-open rail is cut off rather than squeezed.
    m_rail->setGeometry(0, 0, int(WorkspaceModel::railOpenWidth), int(std::lround(height)));

    connect(&m_session, &WorkspaceModel::historyChanged, this, [this] { m_historyStale = true; });
    connect(&m_session, &WorkspaceModel::calculatorChanged, this, &NativeWorkspace::syncCalculator);
    connect(&m_session, &WorkspaceModel::activeSymbolChanged, this,
        [this] { m_panel->setActiveSymbol(m_session.activeSymbol()); });
    connect(&m_session, &WorkspaceModel::showingAboutChanged, m_panel,
        &CalculatorPanel::setShowingAbout);
    // The feedback goes in before the token, so the panel already holds the current one when the
    // token changes.
    connect(&m_session, &WorkspaceModel::feedbackTokenChanged, this, [this](qint64 token) {
        m_panel->setCopiedFeedback(m_session.copiedFeedback());
        m_panel->setFeedbackToken(token);
    });
    connect(&m_session, &WorkspaceModel::historyWidthChanged, this, &NativeWorkspace::syncLayout);
    connect(&m_session, &WorkspaceModel::railWidthChanged, this, &NativeWorkspace::syncLayout);
    connect(&m_session, &WorkspaceModel::settingsOpenChanged, this, &NativeWorkspace::syncRail);

    // Typing is off unless asked for; a screen reader's user gets it without asking.
    auto applyTyping = [this] {
        m_panel->setTypingEnabled(
            platform::Defaults::standard().boolValue(AppSettings::keyboardTyping)
            || platform::ScreenReaderStatus::instance().isRunning());
    };
    connect(&platform::Defaults::standard(), &platform::Defaults::changed, this,
        [applyTyping](const QString &key) {
            if (key == AppSettings::keyboardTyping)
                applyTyping();
        });
    connect(&platform::ScreenReaderStatus::instance(),
        &platform::ScreenReaderStatus::runningChanged, this, applyTyping);
    applyTyping();

    // The signals report only later changes, so the session's present state is pushed once by
    // hand.
    syncCalculator();
    m_panel->setActiveSymbol(m_session.activeSymbol());
    m_panel->setShowingAbout(m_session.showingAbout());
    m_panel->setCopiedFeedback(m_session.copiedFeedback());
    m_panel->setFeedbackToken(m_session.feedbackToken());
    syncLayout();
}

bool NativeWorkspace::railTakesClicks() const
{
    // Both conditions must hold: an open rail still 43 wide refuses clicks, and so does a wide one
    // whose settings are closed.
    return m_session.settingsOpen() && m_session.railWidth() > 43;
}

double NativeWorkspace::railOpacity() const
{
    // Half the open width gives 0.5; the clamp keeps a width beyond the open one at 1, where
    // syncRail() switches the effect off.
    return std::clamp(m_session.railWidth() / WorkspaceModel::railOpenWidth, 0.0, 1.0);
}

QSize NativeWorkspace::sizeHint() const
{
    return QSize(int(std::lround(m_session.panelWidth())), int(std::lround(m_height)));
}

NativeHistorySidebar *NativeWorkspace::sidebar()
{
    // Built when first needed: most launches never open the history.
    if (!m_sidebar) {
        m_sidebar = new NativeHistorySidebar(
            [this]() -> const Calculator & { return m_session.calculator(); },
            [this](const QString &key) { m_session.press(key); });
        // A change flagged before the sidebar existed is nothing it has to catch up on.
        m_historyStale = false;
        m_panel->setSidebar(m_sidebar);
        m_sidebar->setTabNeighbours(m_sidebarTabBefore, m_sidebarTabAfter);
    }
    return m_sidebar;
}

void NativeWorkspace::setSidebarTabNeighbours(QWidget *before, QWidget *after)
{
    // Kept even without a sidebar, since sidebar() passes them on when it builds one.
    m_sidebarTabBefore = before;
    m_sidebarTabAfter = after;
    if (m_sidebar)
        m_sidebar->setTabNeighbours(before, after);
}

bool NativeWorkspace::historyShown() const
{
    // A remaining width counts as shown too, so the sidebar stays current while any of it has
    // room.
    return m_session.calculator().isHistory() || m_session.historyWidth() > 0;
}

void NativeWorkspace::syncCalculator()
{
    // The keypad and its faces read nothing of the history; a copy of the record lists held
    // here would make the engine duplicate them on the next "=".
    Calculator shown = m_session.calculator();
    // Only the local copy drops its lists; the sidebar reads the session's own through its source.
    shown.records.reset();
    shown.clearedRecords.reset();
    m_panel->setCalculator(shown);
    syncSidebar();
}

void NativeWorkspace::syncSidebar()
{
    // While the history is out of sight the sidebar does nothing; it catches up when it opens.
    if (!m_sidebar || !historyShown()) {
        // Marked even if no record changed, because the day may turn while the sidebar is hidden;
        // the next opening therefore lists again.
        if (m_sidebar)
            m_historyStale = true;
        return;
    }
    if (m_historyStale) {
        // Lowered before the call, so a change signalled during the relisting raises it again and
        // is not lost.
        m_historyStale = false;
        m_sidebar->historyChanged();
    }
}

void NativeWorkspace::syncLayout()
{
    const int history = int(std::lround(m_session.historyWidth()));
    const int rail = int(std::lround(m_session.railWidth()));
    const int height = int(std::lround(m_height));
    const int panelWidth = history + int(WorkspaceModel::panelColumnWidth);
    // Comes before syncSidebar() and setSidebarWidth(), so the sidebar is in the panel when its
    // width arrives. Even a width of 0.4, which rounds to 0 pixels, builds it.
    if (m_session.historyWidth() > 0)
        sidebar();
    syncSidebar();
    m_panel->setSidebarWidth(m_session.historyWidth());
    m_panel->setGeometry(0, 0, panelWidth, height);
    m_railColumn->setGeometry(panelWidth, 0, rail, height);
    setFixedSize(panelWidth + rail, height);
    syncRail();
}

void NativeWorkspace::syncRail()
{
    const double opacity = railOpacity();
    m_railFade->setOpacity(opacity);
    // Fully opaque draws without the effect's offscreen pass.
    m_railFade->setEnabled(opacity < 1);
    // The attribute covers the column's children as well, so the rail inside stops taking the
    // mouse with it.
    m_railColumn->setAttribute(Qt::WA_TransparentForMouseEvents, !railTakesClicks());
    m_rail->setAccessibilityHidden(!m_session.settingsOpen());
}
