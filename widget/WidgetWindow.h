// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "AppIntent.h"
#include "FramelessCardWindow.h"
#include "WidgetPlacements.h"
#include "WindowDrag.h"

#include <QPointer>

#include <functional>

class CalculatorWidget;
class WidgetCalculatorView;

/// One placed widget on the desktop: a frameless window of the large widget size, without
/// a taskbar entry, below other windows, showing the widget's current entry on a rounded
/// card. Dragging its background moves it; its context menu adds, edits and removes widgets.
/// Its controls' intents go to the host, which reloads and redraws it.
class WidgetWindow : public platform::FramelessCardWindow, public IntentPerformer
{
    Q_OBJECT
public:
    using Performer = std::function<void(WidgetWindow *window, const AppIntent &intent)>;

    WidgetWindow(
        const CalculatorWidget *widget, const WidgetPlacement &placement, Performer performer);
    ~WidgetWindow() override;

    const CalculatorWidget *widget() const { return m_widget; }
    const WidgetPlacement &placement() const { return m_placement; }
    void setConfiguration(const AppearanceConfiguration &configuration);
    WidgetCalculatorView *view() const { return m_view; }

    /// Asks the widget's provider for a new timeline and draws its entry.
    void reloadTimeline();
    /// Draws calculator at once in the current entry's appearance, ahead of the timeline.
    void showCalculator(const Calculator &calculator);
    /// Moves the window and keeps the place as the one wanted (re-applied after showing).
    void place(const QPoint &position);
    /// Shows the window where it belongs.
    void present();

    void perform(const AppIntent &intent) override;

Q_SIGNALS:
    void moved(WidgetWindow *window);
    void galleryRequested();
    void editRequested(WidgetWindow *window);
    void removeRequested(WidgetWindow *window);
    void quitRequested();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    const CalculatorWidget *m_widget;
    WidgetPlacement m_placement;
    Performer m_performer;
    WidgetCalculatorView *m_view;
    // A few points of slack, so that a click on a key never nudges the widget.
    platform::WindowDrag m_drag { 3 };
};
