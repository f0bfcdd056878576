// SPDX-License-Identifier: GPL-3.0-or-later
#include "CalculatorKey.h"

#include "CalculatorKeys.h"
#include "CalculatorPanel.h"
#include "CardFlipIcon.h"
#include "Palette.h"
#include "PanelAccessibility.h"
#include "PanelFont.h"
#include "SymbolIcons.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QHash>
#include <QLibraryInfo>
#include <QMouseEvent>
#include <QPainter>
#include <QTextLayout>
#include <QVersionNumber>

#include <memory>
#include <unordered_map>

namespace {

// Draws one key and turns its clicks into calls on the panel. Painting goes from appearance(),
// which reduces the mode, pointer and toggle state to a look, to the background, the label and the
// hover border, all placed by localRect(). A click arrives in activated(), which sends the key
// text to the panel in app mode, or switches the toggle on and passes an intent in widget mode.
// There the panel's next setCalculator() calls resetToggle(), while the timer from pressStarted()
// can keep the pressed look longer.
struct SymbolLook
{
    QString symbol;
    qreal fontSize;
};

// Nothing is returned for keys drawn as text and for the flip key, which has its own icon;
// labelSize() and paintLabel() test for that one first.
std::optional<SymbolLook> symbolLook(const QString &key)
{
    if (key == CalculatorKeys::clearHistory)
        return SymbolLook { QStringLiteral("trash"), 11 };
    if (key == CalculatorKeys::undoClear)
        return SymbolLook { QStringLiteral("arrow.uturn.backward"), 11 };
    if (key == CalculatorKeys::previousPage || key == CalculatorKeys::previousStepPage
        || key == CalculatorKeys::backToRecords)
        return SymbolLook { QStringLiteral("chevron.left"), 10 };
    if (key == CalculatorKeys::nextPage || key == CalculatorKeys::nextStepPage)
        return SymbolLook { QStringLiteral("chevron.right"), 10 };
    return std::nullopt;
}

QFont keyFont(bool small)
{
    return PanelFont::system(small ? 10 : 20, QFont::Medium, true);
}

} // namespace

CalculatorKey::CalculatorKey(
    const QString &key, bool small, CalculatorPanel *panel, QWidget *parent)
    : QAbstractButton(parent)
    , m_key(key)
    , m_small(small)
    , m_panel(panel)
{
    PanelAccessibility::makeFocusable(this);
    setAttribute(Qt::WA_Hover);
    setSizePolicy(small ? QSizePolicy::Fixed : QSizePolicy::Expanding,
        small ? QSizePolicy::Fixed : QSizePolicy::Expanding);
    connect(this, &QAbstractButton::clicked, this, &CalculatorKey::activated);
    connect(this, &QAbstractButton::pressed, this, &CalculatorKey::pressStarted);
    refreshAccessibleName();
}

QFont CalculatorKey::labelFont(bool small)
{
    return keyFont(small);
}

bool CalculatorKey::isWidgetKey() const
{
    return m_panel && m_panel->isWidget();
}

CalculatorKeyAppearance CalculatorKey::appearance() const
{
    CalculatorKeyAppearance look;
    look.key = m_key;
    look.small = m_small;
    if (isWidgetKey()) {
        // Three states overlap here: the button held, the toggle waiting for a redraw, and the
        // hold timer. The look ends when the last of them does, so a redraw 5 ms after the press
        // leaves the key pressed until 120 ms have passed.
        look.active = m_on || isDown() || m_pressHold != 0;
        look.hovered = false;
    } else {
        look.active = isDown();
        look.hovered = m_hovering && isEnabled();
    }
    return look;
}

bool CalculatorKey::showsHoverBorder() const
{
    return !isWidgetKey() && m_hovering && isEnabled() && !isDown();
}

std::optional<AppIntent> CalculatorKey::intent() const
{
    if (!isWidgetKey())
        return std::nullopt;
    return AppIntent(CalculateIntent(m_key));
}

void CalculatorKey::setExactRect(const QRectF &rect)
{
    // The widget covers whole pixels around the exact rectangle: x from 81.75 to 156.5 becomes 81
    // to 157, and localRect() then runs from 0.75 to 75.5. The update is needed because a change
    // in the fraction alone can leave the geometry as it was.
    m_exact = rect;
    setGeometry(rect.toAlignedRect());
    update();
}

QRectF CalculatorKey::exactRect() const
{
    return m_exact ? *m_exact : QRectF(geometry());
}

QRectF CalculatorKey::localRect() const
{
    return exactRect().translated(-QPointF(pos()));
}

QSizeF CalculatorKey::labelSize(const QString &key, bool small)
{
    if (key == CalculatorKeys::flip)
        return { CardFlipIcon::width, CardFlipIcon::height };
    if (const auto look = symbolLook(key)) {
        const int edge = platform::SymbolIcons::edgeForFont(look->fontSize);
        return { qreal(edge), qreal(edge) };
    }
    const QFontMetricsF metrics(keyFont(small));
    return { metrics.horizontalAdvance(key), metrics.height() };
}

QString CalculatorKey::labelSymbol(const QString &key)
{
    const auto look = symbolLook(key);
    return look ? look->symbol : QString();
}

QSize CalculatorKey::sizeHint() const
{
    const QSizeF content = labelSize(m_key, m_small);
    if (!m_small)
        return content.toSize().grownBy(QMargins(12, 8, 12, 8));
    // Rounded up before padding so that the content isn't cut: 30.2 × 12.5 gives 31 + 18 = 49 by
    // 13 + 10 = 23.
    return QSize(
        qCeil(content.width()) + 2 * smallPaddingX, qCeil(content.height()) + 2 * smallPaddingY);
}

void CalculatorKey::paintLabel(
    QPainter &painter, const QRectF &rect, const QString &key, bool small, const QColor &foreground)
{
    if (key == CalculatorKeys::flip) {
        const QPointF origin(rect.center().x() - CardFlipIcon::width / 2,
            rect.center().y() - CardFlipIcon::height / 2);
        CardFlipIcon::paint(painter, origin, foreground);
        return;
    }
    if (const auto look = symbolLook(key)) {
        const qreal edge = platform::SymbolIcons::edgeForFont(look->fontSize);
        const QRectF box(rect.center().x() - edge / 2, rect.center().y() - edge / 2, edge, edge);
        platform::SymbolIcons::paint(painter, box, look->symbol, foreground);
        return;
    }
    if (painter.deviceTransform().type() > QTransform::TxTranslate) {
        // Scaled, a kept layout lands a device pixel off where drawText puts the label.
        painter.save();
        painter.setFont(keyFont(small));
        painter.setPen(foreground);
        painter.drawText(rect, Qt::AlignCenter | Qt::TextSingleLine, key);
        painter.restore();
        return;
    }
    const QTextLayout &layout = labelLayout(key, keyFont(small), painter.device());
    const QTextLine line = layout.lineAt(0);
    // Centred as QPainter::drawText centres one line: its advance across, its height down.
    const QPointF origin(rect.x() + (rect.width() - line.horizontalAdvance()) / 2,
        rect.y() + (rect.height() - line.height()) / 2);
    painter.save();
    painter.setPen(foreground);
    // Clipping is set only for a label that overflows, which drawText() would also keep inside the
    // rectangle.
    if (!rect.contains(QRectF(origin, QSizeF(line.naturalTextWidth(), line.height()))))
        painter.setClipRect(rect, Qt::IntersectClip);
    line.draw(&painter, origin);
    painter.restore();
}

// The reference points to a layout owned by the map, which is emptied when it reaches 256 entries,
// so it must be used before the next call and not kept. The map has no lock; calls must all come
// from one thread.
const QTextLayout &CalculatorKey::labelLayout(
    const QString &key, const QFont &font, QPaintDevice *device)
{
    // Shaping a label took a third of a key's paint, and a key's text never changes: each
    // label is laid out once per font and device resolution.
    struct Made
    {
        QString key;
        QFont font;
        int dpi;
        bool operator==(const Made &) const = default;
    };
    struct Hash
    {
        size_t operator()(const Made &m) const { return qHashMulti(0, m.key, m.font, m.dpi); }
    };
    static std::unordered_map<Made, std::shared_ptr<QTextLayout>, Hash> made;
    // Without a device the resolution is recorded as 0, which keeps such a layout apart from those
    // made for a real device.
    const Made id { key, font, device ? device->logicalDpiY() : 0 };
    if (auto it = made.find(id); it != made.end())
        return *it->second;
    if (made.size() >= 256)
        made.clear();
    auto layout = device ? std::make_shared<QTextLayout>(key, font, device)
                         : std::make_shared<QTextLayout>(key, font);
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    option.setFlags(QTextOption::IncludeTrailingSpaces);
    layout->setTextOption(option);
    layout->setCacheEnabled(true);
    layout->beginLayout();
    QTextLine line = layout->createLine();
    line.setLineWidth(0x01000000);
    line.setPosition(QPointF(0, 0));
    layout->endLayout();
    return *made.emplace(id, std::move(layout)).first->second;
}

void CalculatorKey::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const Palette &palette = Palette::of(this);
    const QRectF rect = localRect();
    const CalculatorKeyAppearance look = appearance();
    // Set before anything is drawn, so background and label fade together.
    if (!isEnabled())
        painter.setOpacity(0.4);
    look.paintBackground(painter, rect, palette);
    paintLabel(painter, rect, m_key, m_small, look.foreground(palette));
    if (showsHoverBorder())
        CalculatorKeyAppearance::paintHoverBorder(painter, rect, look.cornerRadius(), palette);
}

void CalculatorKey::enterEvent(QEnterEvent *event)
{
    m_hovering = true;
    update();
    QAbstractButton::enterEvent(event);
}

void CalculatorKey::leaveEvent(QEvent *event)
{
    m_hovering = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void CalculatorKey::hideEvent(QHideEvent *event)
{
    // A key that comes back starts idle.
    m_hovering = false;
    QAbstractButton::hideEvent(event);
}

void CalculatorKey::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::EnabledChange)
        update();
    QAbstractButton::changeEvent(event);
}

bool CalculatorKey::holdsReleaseRepaint()
{
    // Only on the Qt whose release path was read; elsewhere the key comes up a frame early.
    static const bool known = [] {
        const QVersionNumber qt = QLibraryInfo::version();
        return qt.majorVersion() == 6 && qt.minorVersion() == 4;
    }();
    return known;
}

void CalculatorKey::mouseReleaseEvent(QMouseEvent *event)
{
    // QAbstractButton (checked on Qt 6.4) repaints a released button at once, before it says it
    // was clicked: the key coming up and the result it brings would be two frames, the first
    // with the key up beside the old result. Held back here, both come in the next frame.
    // A widget key is drawn on at once instead, and stays so until the host's redraw.
    const QPointer<CalculatorKey> self(this);
    // Updates that were already switched off elsewhere must stay off, so they are switched on
    // again only if they were switched off here.
    const bool held = updatesEnabled() && !isWidgetKey() && holdsReleaseRepaint();
    if (held)
        setUpdatesEnabled(false);
    // The click runs activated() inside this call and may lead to the key being deleted, hence the
    // guarded pointer tested afterwards.
    QAbstractButton::mouseReleaseEvent(event);
    if (self && held)
        setUpdatesEnabled(true);
}

bool CalculatorKey::hitButton(const QPoint &pos) const
{
    // The exact rectangle is tested, not the rounded widget: with a left edge at 0.75, a click at
    // x = 0 misses the key.
    return localRect().contains(QPointF(pos));
}

void CalculatorKey::resetToggle()
{
    if (!m_on)
        return;
    // The hold timer is left running, so a quick redraw doesn't cut the press short.
    m_on = false;
    update();
}

void CalculatorKey::pressStarted()
{
    if (!isWidgetKey())
        return;
    // The host redraws a few milliseconds after the release; a tap would show its press for
    // no longer than that.
    platform::Clock &clock = platform::Clock::system();
    // A second press restarts the time: taps at 0 and 80 ms keep the look until 200 ms.
    if (m_pressHold)
        clock.cancel(m_pressHold);
    m_pressHold = clock.schedule(minimumPressedMs, this, [this] {
        // Zero has to be stored before repainting, since appearance() takes a non-zero id as
        // pressed.
        m_pressHold = 0;
        update();
    });
    update();
}

void CalculatorKey::refreshAccessibleName()
{
    const QString name = m_panel ? m_panel->accessibleKeyName(m_key) : m_key;
    // Set only on a real change, so that screen readers aren't told the same name again on every
    // redraw.
    if (accessibleName() != name)
        setAccessibleName(name);
}

void CalculatorKey::activated()
{
    if (!m_panel || !isEnabled())
        return;
    if (isWidgetKey()) {
        // The pressed look stays until the host redraws the panel after the intent.
        m_on = true;
        update();
        // The toggle is switched on before this call: a performer that redraws at once resets it
        // through setCalculator(), and switching it on afterwards would leave the key looking
        // pressed.
        m_panel->performIntent(CalculateIntent(m_key));
        return;
    }
    m_panel->send(m_key);
}
