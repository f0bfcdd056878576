// SPDX-License-Identifier: GPL-3.0-or-later
#include "WidgetWindow.h"

#include "CalculatorWidget.h"
#include "Clock.h"
#include "WidgetCalculatorView.h"
#include "WidgetFamily.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>

// Shows one placed widget as a frameless card, holding its placement and the view that draws its
// entry. Entries reach the view from the widget's timeline through reloadTimeline(), or through
// showCalculator() when the calculator is already known. Intents of the view's controls pass
// through perform() to the performer, a drag updates the placement and may end in moved(), and the
// menu emits requests, leaving their handling to the connected receivers.
WidgetWindow::WidgetWindow(
    const CalculatorWidget *widget, const WidgetPlacement &placement, Performer performer)
    : platform::FramelessCardWindow(
        Qt::Tool | Qt::WindowStaysOnBottomHint | Qt::NoDropShadowWindowHint,
        platform::FramelessSurface::Settle::AfterEvents, WidgetFamilies::cornerRadius)
    , m_widget(widget)
    , m_placement(placement)
    , m_performer(std::move(performer))
    , m_view(widget->makeView(widget->placeholder(), this))
{
    setWindowTitle(widget->displayName());
    const QSize size = WidgetFamilies::size(WidgetFamily::SystemLarge);
    setFixedSize(size);
    platform::FramelessCardWindow::place(QRect(m_placement.position, size), QRect(QPoint(), size));
    setContent(m_view);
    m_view->setIntentPerformer(this);
    // Replaces the placeholder entry the view was made with.
    reloadTimeline();
}

WidgetWindow::~WidgetWindow() = default;

void WidgetWindow::setConfiguration(const AppearanceConfiguration &configuration)
{
    // Stored first, because reloadTimeline() reads the configuration from the placement.
    m_placement.configuration = configuration;
    reloadTimeline();
}

void WidgetWindow::reloadTimeline()
{
    const Timeline timeline = m_widget->timeline(m_placement.configuration);
    // A provider always hands over one entry; the first is the one current now.
    if (!timeline.entries.isEmpty())
        m_view->setEntry(timeline.entries.first());
}

void WidgetWindow::showCalculator(const Calculator &calculator)
{
    // Starts from the entry on show, so that everything but the date and calculator stays as it
    // was, without asking for a new timeline.
    Entry entry = m_view->entry();
    entry.date = platform::Clock::system().now();
    entry.calculator = calculator;
    m_view->setEntry(entry);
}

void WidgetWindow::perform(const AppIntent &intent)
{
    // With an empty performer the intent is dropped.
    if (m_performer)
        m_performer(this, intent);
}

void WidgetWindow::place(const QPoint &position)
{
    m_placement.position = position;
    setFrame(QRect(position, size()));
}

void WidgetWindow::present()
{
    show();
    // A window manager may choose its own place while showing the window, so the stored one is
    // requested afterwards.
    move(m_placement.position);
}

void WidgetWindow::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        event->accept();
        // The compositor's move leaves the place unknown, and the one kept unchanged.
        if (!platform::FramelessSurface::startSystemMove(this))
            m_drag.press(event->globalPosition().toPoint(), m_placement.position);
        return;
    }
    QWidget::mousePressEvent(event);
}

void WidgetWindow::mouseMoveEvent(QMouseEvent *event)
{
    if (!(event->buttons() & Qt::LeftButton))
        return;
    // Without a target from the drag, neither the window nor the placement changes.
    if (const std::optional<QPoint> target = m_drag.moveTo(event->globalPosition().toPoint()))
        place(*target);
}

void WidgetWindow::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && m_drag.isActive()) {
        // The placement already follows each move, so moved() is emitted once, at the end.
        if (m_drag.release())
            Q_EMIT moved(this);
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void WidgetWindow::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu menu(this);
    menu.addAction(QStringLiteral("添加小组件…"), this, [this] { Q_EMIT galleryRequested(); });
    if (m_widget->isConfigurable())
        menu.addAction(QStringLiteral("编辑小组件…"), this, [this] { Q_EMIT editRequested(this); });
    menu.addAction(QStringLiteral("移除小组件"), this, [this] { Q_EMIT removeRequested(this); });
    menu.addSeparator();
    menu.addAction(QStringLiteral("退出小组件"), this, [this] { Q_EMIT quitRequested(); });
    // Blocks until the menu closes, and the signals above are emitted meanwhile. The menu is a
    // child of this window on the stack, so a receiver must defer deleting the window.
    menu.exec(event->globalPos());
}
