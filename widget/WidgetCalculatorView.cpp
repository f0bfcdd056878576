// SPDX-License-Identifier: GPL-3.0-or-later
#include "WidgetCalculatorView.h"

#include "CalculatorPanel.h"
#include "CalculatorSkin.h"
#include "Palette.h"
#include "ScreenReaderStatus.h"
#include "WidgetFamily.h"

#include <QPainter>
#include <QPainterPath>

// Draws a calculator entry as a rounded card and keeps its colours in step with its surroundings.
// The entry's appearance is resolved against the environment's scheme, and applyScheme passes the
// result to the panel and the palette. The background is painted by the view itself, while the
// panel is a child widget laid over it inside the margin.
WidgetCalculatorView::WidgetCalculatorView(const Entry &entry, QWidget *parent)
    : QWidget(parent)
    , m_entry(entry)
    , m_panel(new CalculatorPanel(CalculatorPanel::Mode::Widget, this))
{
    // The panel's own default parameters stand: no about face, no feedback, no sidebar.
    m_panel->setCalculator(m_entry.calculator);
    // A scheme set through setEnvironmentScheme outranks the desktop's, so desktop changes are
    // then ignored.
    connect(&platform::Desktop::instance(), &platform::Desktop::colorSchemeChanged, this, [this] {
        if (!m_environment)
            applyScheme();
    });
    // A view that starts dark emits schemeChanged here, before a caller can have connected; read
    // scheme() for the starting value.
    applyScheme();
}

WidgetCalculatorView::~WidgetCalculatorView() = default;

void WidgetCalculatorView::setEntry(const Entry &entry)
{
    // Compared before m_entry is overwritten, since afterwards the two would be equal. A new
    // calculator alone leaves the background as it is.
    const bool restyle = entry.appearance != m_entry.appearance || entry.skin != m_entry.skin;
    m_entry = entry;
    m_panel->setCalculator(m_entry.calculator);
    if (restyle) {
        applyScheme();
        update();
    }
}

void WidgetCalculatorView::setEnvironmentScheme(std::optional<platform::ColorScheme> scheme)
{
    m_environment = scheme;
    applyScheme();
}

platform::ColorScheme WidgetCalculatorView::environmentScheme() const
{
    return m_environment ? *m_environment : platform::Desktop::instance().colorScheme();
}

platform::ColorScheme WidgetCalculatorView::scheme() const
{
    return WidgetAppearances::scheme(m_entry.appearance, environmentScheme());
}

void WidgetCalculatorView::setIntentPerformer(IntentPerformer *performer)
{
    m_panel->setIntentPerformer(performer);
    // A widget that acts (the host's, not a picture of one) takes typing while a screen
    // reader runs.
    if (performer && !m_followsScreenReader) {
        // Set once, so a later performer does not connect a second time.
        m_followsScreenReader = true;
        platform::ScreenReaderStatus &status = platform::ScreenReaderStatus::instance();
        connect(&status, &platform::ScreenReaderStatus::runningChanged, m_panel,
            &CalculatorPanel::setTypingEnabled);
        // The signal reports only later changes, so the present state is passed on by hand.
        m_panel->setTypingEnabled(status.isRunning());
    }
}

void WidgetCalculatorView::applyScheme()
{
    const platform::ColorScheme now = scheme();
    m_panel->setColorScheme(now);
    Palette::setScheme(this, now);
    update();
    if (now != m_applied) {
        // Stored before the signal goes out, so a slot that leads back here with the same scheme
        // does not set off another one.
        m_applied = now;
        Q_EMIT schemeChanged(now);
    }
}

QColor WidgetCalculatorView::plainBackground(platform::ColorScheme scheme)
{
    if (scheme == platform::ColorScheme::Dark)
        return Palette::srgb(0.11, 0.11, 0.12, plainOpacity);
    return Palette::withOpacity(Qt::white, plainOpacity);
}

void WidgetCalculatorView::paintBackground(
    QPainter &painter, const QRectF &rect, const QString &skin, platform::ColorScheme scheme)
{
    if (skin == QLatin1String("plain")) {
        painter.fillRect(rect, plainBackground(scheme));
        return;
    }
    CalculatorSkinBackground::paint(painter, rect, skin, scheme);
}

QSize WidgetCalculatorView::sizeHint() const
{
    return WidgetFamilies::size(WidgetFamily::SystemLarge);
}

void WidgetCalculatorView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The card of a placed widget: rounded, the desktop shows through at the corners.
    paintBackground(painter, rect(), m_entry.skin, scheme());
    QPainterPath corners;
    corners.addRect(QRectF(rect()));
    QPainterPath card;
    card.addRoundedRect(QRectF(rect()), WidgetFamilies::cornerRadius, WidgetFamilies::cornerRadius);
    // Cleared rather than clipped: the skin backgrounds set a clip of their own.
    painter.setCompositionMode(QPainter::CompositionMode_Clear);
    // The rectangle minus the card leaves four corner pieces. Clear makes them transparent
    // whatever was painted there, so this has to come after the background.
    painter.fillPath(corners.subtracted(card), Qt::transparent);
}

void WidgetCalculatorView::resizeEvent(QResizeEvent *)
{
    const int margin = WidgetFamilies::contentMargin;
    // At the large size of 364 by 382, a margin of 16 on each side leaves the panel 332 by 350.
    m_panel->setGeometry(rect().adjusted(margin, margin, -margin, -margin));
}
