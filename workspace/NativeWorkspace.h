// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>

class CalculatorPanel;
class WorkspaceModel;
class NativeHistorySidebar;
class QGraphicsOpacityEffect;
class SettingsRail;

/// The strip under the header: the calculator panel (with the history sidebar growing out of
/// its left side) and the settings rail growing out of its right side, laid out at the
/// session's current widths.
class NativeWorkspace : public QWidget
{
    Q_OBJECT
public:
    NativeWorkspace(WorkspaceModel &session, double height, bool windowMode,
        std::function<void()> switchMode, QWidget *parent = nullptr);

    CalculatorPanel *panel() const { return m_panel; }
    SettingsRail *rail() const { return m_rail; }
    /// The history sidebar, built on first use (at the latest when the history opens).
    NativeHistorySidebar *sidebar();
    /// Where the sidebar's controls sit in the Tab order: between these two.
    void setSidebarTabNeighbours(QWidget *before, QWidget *after);
    /// The column that clips and fades the rail.
    QWidget *railColumn() const { return m_railColumn; }
    /// The rail takes clicks only while open and wider than 43 points.
    bool railTakesClicks() const;
    double railOpacity() const;

    QSize sizeHint() const override;

private:
    void syncCalculator();
    void syncSidebar();
    bool historyShown() const;
    void syncLayout();
    void syncRail();

    WorkspaceModel &m_session;
    const double m_height;
    CalculatorPanel *m_panel;
    NativeHistorySidebar *m_sidebar = nullptr;
    QPointer<QWidget> m_sidebarTabBefore;
    QPointer<QWidget> m_sidebarTabAfter;
    /// The sidebar lists an older history (or day) than the session holds.
    bool m_historyStale = false;
    QWidget *m_railColumn;
    SettingsRail *m_rail;
    QGraphicsOpacityEffect *m_railFade;
};
