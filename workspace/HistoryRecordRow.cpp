// SPDX-License-Identifier: GPL-3.0-or-later
#include "HistoryRecordRow.h"

#include "NativePlainButton.h"
#include "Palette.h"
#include "PanelAccessibility.h"
#include "PanelFont.h"
#include "SymbolIcons.h"

#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QTextLayout>

#include <cmath>

namespace {

// Shows one calculation record as a row and turns mouse, keyboard and accessibility input into
// request signals; no record is copied, deleted or changed here. The row pushes the record, the
// editing mode and the selection down to its text block and two buttons, and adds the record's id
// to the requests that concern a single record. The text block keeps one layout for one width,
// which measuring and painting share, so a change of text or font has to drop it. A press ends as
// a tap, a long press or nothing, decided by a single timer and the pressing flag.
constexpr int blockSpacing = 4;
constexpr int lineSpacing = 4;
constexpr qreal minimumResultScale = 0.4;
constexpr int rowSpacing = 7;
constexpr int rowPadding = 2;
// The two frames and the gaps beside the text take 16 + 20 + 2 * 7 = 50 from the row's width in
// editing mode; contentHeight() and relayout() must both subtract the same amount.
constexpr QSize boxFrame(16, 24);
constexpr QSize trashFrame(20, 24);

QFont formulaFont()
{
    return PanelFont::system(11);
}
QFont timeFont()
{
    return PanelFont::system(9);
}
QFont resultFont()
{
    return PanelFont::system(23, QFont::Medium, true);
}

// The equals sign is part of the laid-out text, so it wraps with the formula and disappears with
// the tail when a long formula is elided.
QString formulaLine(const QString &formula)
{
    return formula + QStringLiteral(" =");
}

/// The text block is one accessible element: its label is the whole record, and it offers
/// the two actions of a record. In selection mode it is a check box, ticked or not; a block
/// scrolled out of the list's view is not there to read.
class HistoryRecordAccessible : public QAccessibleWidget
{
public:
    explicit HistoryRecordAccessible(HistoryRecordText *block)
        : QAccessibleWidget(block, QAccessible::Button)
    { }

    QAccessible::Role role() const override
    {
        // Computed on each query, since the same block switches between the two roles; the role
        // given to the base class is only a starting value.
        return block()->isEditing() ? QAccessible::CheckBox : QAccessible::Button;
    }
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        // The check states are reported only while editing, in step with role(): a plain button
        // has nothing to tick.
        if (block()->isEditing()) {
            s.checkable = true;
            s.checked = block()->isSelected();
        }
        if (!block()->isInView()) {
            s.invisible = true;
            s.offscreen = true;
        }
        return s;
    }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name)
            return block()->accessibleText();
        return QAccessibleWidget::text(t);
    }
    QStringList actionNames() const override
    {
        // These strings serve both as identifiers and as the wording shown to the user, which is
        // why the two localized lookups return the name unchanged and runAction() can compare
        // against them.
        return { HistoryRecordText::copyActionName(), HistoryRecordText::manageActionName() };
    }
    QString localizedActionName(const QString &name) const override { return name; }
    QString localizedActionDescription(const QString &name) const override { return name; }
    void doAction(const QString &name) override
    {
        // An assistive tool can call this at a moment when a click could not reach the block, so
        // the action passes a check first.
        if (PanelAccessibility::canAct(block()))
            block()->runAction(name);
    }
    QStringList keyBindingsForAction(const QString &) const override { return {}; }

private:
    HistoryRecordText *block() const { return static_cast<HistoryRecordText *>(widget()); }
};

QAccessibleInterface *accessibleFactory(const QString &className, QObject *object)
{
    // Qt asks a factory with the class names of the object, from its own class up through its
    // bases. The name match is what justifies the cast below, and a null result lets Qt go on to
    // other names and factories.
    if (className == QLatin1String(HistoryRecordText::staticMetaObject.className()) && object
        && object->isWidgetType())
        return new HistoryRecordAccessible(static_cast<HistoryRecordText *>(object));
    return nullptr;
}

// A formula shows at most this many lines, and the tail of a longer one is elided: a record
// is never taller than the list, and a valid document may hold a formula of megabytes.
constexpr int maxFormulaLines = 16;
// More characters than maxFormulaLines lines of the narrowest glyphs can hold; only these are
// ever shaped.
constexpr qsizetype maxShapedFormula = 4096;
// The result shows on one line shrunk to at most 0.4: far fewer characters than this fit.
constexpr qsizetype maxShapedResult = 512;

QString head(const QString &text, qsizetype length)
{
    // The result can be one character shorter than length: with length 4096 and a high surrogate
    // at index 4095, 4095 characters are returned. The index is valid because the text is longer
    // than length here.
    if (text.size() <= length)
        return text;
    // Never split a surrogate pair.
    if (text.at(length - 1).isHighSurrogate())
        --length;
    return text.left(length);
}

// Wraps text into lines of width, stacked from the top; returns the number of lines.
int wrap(QTextLayout &text, qreal width, int maxLines)
{
    QTextOption option;
    // Breaks between words where possible but inside one if needed, so a long run of digits
    // without a space still stays within the width.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    text.setTextOption(option);
    text.beginLayout();
    qreal y = 0;
    int lines = 0;
    for (QTextLine line = text.createLine(); line.isValid(); line = text.createLine()) {
        line.setLineWidth(width);
        line.setPosition(QPointF(0, y));
        y += line.height();
        // One line beyond the limit is created on purpose: a return value of maxLines + 1 tells
        // the caller that text is left over, while maxLines means it fitted exactly. For 16 lines
        // the loop stops at the 17th, which stays in the layout and must be skipped when measuring
        // and drawing.
        if (++lines == maxLines + 1)
            break;
    }
    text.endLayout();
    return lines;
}

} // namespace

// The measurements of one record at one width. Positions are relative to the top left of the
// block; the time and the result are kept as measurements only, while the formula keeps its shaped
// lines.
struct HistoryRecordText::Layout
{
    int width = -1;
    QTextLayout formula;
    qreal formulaWidth = 0;
    qreal formulaHeight = 0;
    qreal firstAscent = 0;
    qreal timeWidth = 0;
    qreal lineHeight = 0;
    qreal resultTop = 0;
    qreal resultHeight = 0;
    qreal height = 0;
};

HistoryRecordText::HistoryRecordText(QWidget *parent)
    : QWidget(parent)
{
    // A function-local static runs its initializer once, so the factory is installed with the
    // first block and not again for each row.
    static const bool installed = [] {
        QAccessible::installFactory(accessibleFactory);
        return true;
    }();
    Q_UNUSED(installed);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // The formula wraps, so the height depends on the width; without this flag a layout would not
    // call heightForWidth().
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    PanelAccessibility::followToolTip(this);
    PanelAccessibility::makeFocusable(this);
    setEditing(false);
}

// A pending long press refers to this block, so it is cancelled first. The destructor also has to
// be defined where Layout is complete, because a unique_ptr member deletes it.
HistoryRecordText::~HistoryRecordText()
{
    cancelPress();
}

// For changes the cache cannot notice, such as other fonts: it is checked against the width alone.
// The next call of layoutFor() measures again; no repaint or new geometry is requested here.
void HistoryRecordText::dropLayout()
{
    m_layout.reset();
}

QString HistoryRecordText::copyActionName()
{
    return QStringLiteral("复制结果");
}

QString HistoryRecordText::manageActionName()
{
    return QStringLiteral("管理记录");
}

bool HistoryRecordText::runAction(const QString &name)
{
    if (name == copyActionName())
        Q_EMIT copyRequested();
    else if (name == manageActionName())
        Q_EMIT manageRequested();
    else
        return false;
    return true;
}

void HistoryRecordText::setRecord(const CalculationRecord &record, const QString &timeOfDay)
{
    // An unchanged record keeps its layout, which spares the shaping of the formula when a list is
    // refreshed. The id is not compared, as the block does not hold it; the row takes it over in
    // any case.
    if (m_formula == record.formula && m_result == record.result && m_time == timeOfDay)
        return;
    m_formula = record.formula;
    m_result = record.result;
    m_time = timeOfDay;
    m_layout.reset();
    setAccessibleName(accessibleText());
    // Another formula can wrap to another number of lines, so the height may change along with the
    // picture.
    updateGeometry();
    update();
}

void HistoryRecordText::setEditing(bool editing)
{
    if (m_editing != editing) {
        m_editing = editing;
        // A screen reader hears the record turn into a check box where it has the focus.
        QAccessible::State checkable;
        // The event names the states that changed, not their new values, so the flag is set when
        // leaving the mode too. The listener then reads the value from state(), which is why
        // m_editing is updated before.
        checkable.checkable = true;
        QAccessibleStateChangeEvent change(this, checkable);
        QAccessible::updateAccessibility(&change);
    }
    const QString hint
        = editing ? QStringLiteral("点击选择记录") : QStringLiteral("点击复制结果，长按管理记录");
    // Compared apart from the mode, so that the constructor's call sets the first hint even though
    // the mode does not change there.
    if (toolTip() != hint)
        setToolTip(hint);
}

void HistoryRecordText::setSelected(bool selected)
{
    if (m_selected == selected)
        return;
    m_selected = selected;
    // Outside editing mode state() reports no tick, so a change is stored silently; it is reported
    // once the block is a check box.
    if (m_editing) {
        QAccessible::State checked;
        checked.checked = true;
        QAccessibleStateChangeEvent change(this, checked);
        QAccessible::updateAccessibility(&change);
    }
}

bool HistoryRecordText::isInView() const
{
    // The list's viewport is the scroll area's; a block outside any scroll area is in view.
    for (const QWidget *w = parentWidget(); w; w = w->parentWidget()) {
        if (const auto *scroll = qobject_cast<const QScrollArea *>(w)) {
            const QWidget *viewport = scroll->viewport();
            const QRect mine(mapTo(viewport, QPoint(0, 0)), size());
            // A block that is partly visible counts as in view. Only the nearest enclosing scroll
            // area is asked.
            return mine.intersects(viewport->rect());
        }
    }
    return true;
}

void HistoryRecordText::keyPressEvent(QKeyEvent *event)
{
    const int key = event->key();
    // Keys of the numeric pad carry a modifier of their own; with it left in, the pad's Enter
    // would not compare equal to no modifier.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if (modifiers == Qt::NoModifier
        && (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter)) {
        // The same signal as a mouse tap, so the row decides in one place whether it means copying
        // or toggling.
        Q_EMIT tapped();
    } else if ((key == Qt::Key_Menu && modifiers == Qt::NoModifier)
        || (key == Qt::Key_F10 && modifiers == Qt::ShiftModifier)) {
        Q_EMIT manageRequested();
    } else if (key == Qt::Key_Delete && modifiers == Qt::NoModifier) {
        // Outside editing mode Delete only asks for the managing mode, so a single key press there
        // never requests a deletion.
        if (m_editing)
            Q_EMIT deleteRequested();
        else
            Q_EMIT manageRequested();
    } else if ((key == Qt::Key_Down || key == Qt::Key_Up) && modifiers == Qt::NoModifier) {
        Q_EMIT stepRequested(key == Qt::Key_Down ? 1 : -1);
    } else {
        // Other keys go to the base class, which leaves them unaccepted for the parent; accepting
        // them below would swallow shortcuts such as scrolling keys.
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
}

void HistoryRecordText::focusInEvent(QFocusEvent *event)
{
    QWidget::focusInEvent(event);
    Q_EMIT focused();
}

QString HistoryRecordText::accessibleText() const
{
    // Uses the stored texts, not the shown ones, so the spoken record is complete even where the
    // drawing is elided.
    return m_formula + QStringLiteral(" 等于 ") + m_result;
}

// Returns the cached layout or replaces it with one for the given width. The reference holds only
// until the next call with another width, setRecord() or dropLayout(), so it must not be kept.
const HistoryRecordText::Layout &HistoryRecordText::layoutFor(int width) const
{
    if (m_layout && m_layout->width == width)
        return *m_layout;
    m_layout = std::make_unique<Layout>();
    Layout &l = *m_layout;
    l.width = width;
    const QFont font = formulaFont();
    const QFontMetricsF formulaMetrics(font);
    const QFontMetricsF timeMetrics(timeFont());
    const QFontMetricsF resultMetrics(resultFont());

    // formula, spacer and time share one line with 4 points between neighbours.
    l.timeWidth = std::ceil(timeMetrics.horizontalAdvance(m_time));
    // At least 1, so a block narrower than its time still gets a valid line width. At width 200
    // with a time 30 wide, the formula gets 200 - 30 - 8 = 162.
    l.formulaWidth = std::max<qreal>(1, width - l.timeWidth - 2 * lineSpacing);
    QString shown = formulaLine(m_formula);
    const bool cut = shown.size() > maxShapedFormula;
    shown = head(shown, maxShapedFormula);
    l.formula.setFont(font);
    l.formula.setText(shown);
    const int lines = wrap(l.formula, l.formulaWidth, maxFormulaLines);
    // Either sign alone is enough: the wrap ran into a further line, or the text was cut before
    // shaping and may by itself fill fewer lines than the limit.
    if (lines > maxFormulaLines || cut) {
        // The last line shown ends in an ellipsis instead of running on.
        const qsizetype from = l.formula.lineAt(std::min(lines, maxFormulaLines) - 1).textStart();
        // The ellipsis is appended before eliding so that it appears even when the remaining tail
        // fits the line. If the tail is too long, it is shortened to the same width, so it again
        // takes one line.
        const QString tail = formulaMetrics.elidedText(
            shown.mid(from) + QChar(0x2026), Qt::ElideRight, l.formulaWidth);
        shown = shown.left(from) + tail;
        l.formula.setText(shown);
        wrap(l.formula, l.formulaWidth, maxFormulaLines);
    }
    qreal y = 0;
    for (int i = 0; i < std::min(l.formula.lineCount(), maxFormulaLines); ++i)
        y += l.formula.lineAt(i).height();
    // The font's own height is the lower bound, so the line keeps its place even if the shaped
    // lines come out lower.
    l.formulaHeight = std::max(y, formulaMetrics.height());
    l.firstAscent = formulaMetrics.ascent();
    // The time sits on the formula's first baseline.
    l.lineHeight = std::max(l.formulaHeight, l.firstAscent + timeMetrics.descent());
    l.resultTop = l.lineHeight + blockSpacing;
    l.resultHeight = resultMetrics.height();
    l.height = l.resultTop + l.resultHeight;
    return l;
}

QString HistoryRecordText::shownFormula() const
{
    return layoutFor(width()).formula.text();
}

int HistoryRecordText::heightForWidth(int width) const
{
    // Rounded up, as a height cut down to whole pixels would clip the bottom of the result.
    return int(std::ceil(layoutFor(width).height));
}

QSize HistoryRecordText::sizeHint() const
{
    // Measured at a nominal width of 150. This replaces a layout cached for another width, which
    // the next paint then builds again.
    return QSize(150, heightForWidth(150));
}

void HistoryRecordText::paintEvent(QPaintEvent *)
{
    const Palette &palette = Palette::of(this);
    const Layout &l = layoutFor(width());
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);

    painter.setPen(palette.labelSecondary);
    // Stops at the limit because the layout may hold the extra line made to detect overflow. The
    // lines already carry their positions from wrap(), so they are drawn from the origin.
    for (int i = 0; i < std::min(l.formula.lineCount(), maxFormulaLines); ++i)
        l.formula.lineAt(i).draw(&painter, QPointF(0, 0));

    painter.setFont(timeFont());
    painter.setPen(palette.labelTertiary);
    painter.drawText(QPointF(width() - l.timeWidth, l.firstAscent), m_time);

    // One line, shrunk down to 0.4 of its size to fit; beyond that the tail is elided.
    const QFont font = resultFont();
    const QFontMetricsF metrics(font);
    const QString result = head(m_result, maxShapedResult);
    const qreal natural = metrics.horizontalAdvance(result);
    // The division happens only when natural exceeds the width, so it is never by zero. At width
    // 200, a natural width of 400 gives 0.5, while 800 would give 0.25 and is held at 0.4.
    const qreal scale = natural > width() ? std::max(minimumResultScale, width() / natural) : 1.0;
    QString shown = result;
    // Eliding measures unscaled text, so the room is divided by the scale: 200 / 0.4 = 500 units,
    // which are drawn 200 wide.
    if (natural * scale > width())
        shown = metrics.elidedText(result, Qt::ElideRight, width() / scale);
    painter.save();
    // Shrinking keeps the text on the line's baseline.
    const qreal baseline = l.resultTop + metrics.ascent();
    // The origin moves to the baseline before scaling; in the opposite order the offset would
    // shrink too and the text would move up.
    painter.translate(0, baseline);
    painter.scale(scale, scale);
    painter.setFont(font);
    painter.setPen(palette.labelPrimary);
    painter.drawText(QPointF(0, 0), shown);
    painter.restore();
}

void HistoryRecordText::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    // Drops a timer left from an earlier press, so that at most one is pending and its id is never
    // overwritten.
    cancelPress();
    m_pressing = true;
    m_pressPos = event->position().toPoint();
    m_longPressTimer = platform::Clock::system().schedule(longPressMs, this, [this] {
        // The timer has fired, so its id is forgotten at once; cancelPress() would otherwise
        // cancel an id that is no longer pending.
        m_longPressTimer = 0;
        if (!m_pressing)
            return;
        // The long press wins: the release that follows is no tap.
        m_pressing = false;
        Q_EMIT longPressed();
    });
    event->accept();
}

void HistoryRecordText::mouseMoveEvent(QMouseEvent *event)
{
    if (m_pressing
        && (event->position().toPoint() - m_pressPos).manhattanLength() > longPressSlop) {
        // Moved too far for a long press or a tap.
        cancelPress();
    }
    event->accept();
}

void HistoryRecordText::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    // Read before cancelPress() clears the flag. A release outside the block is no tap, nor is one
    // after a long press or a move beyond the slop.
    const bool tap = m_pressing && rect().contains(event->position().toPoint());
    cancelPress();
    event->accept();
    if (tap)
        Q_EMIT tapped();
}

void HistoryRecordText::hideEvent(QHideEvent *event)
{
    // A block hidden while pressed may never see the release, and its timer would otherwise report
    // a long press on a hidden record.
    cancelPress();
    QWidget::hideEvent(event);
}

// Ends a press without any signal and can be called at any time, as a timer id of 0 means that
// none is pending.
void HistoryRecordText::cancelPress()
{
    m_pressing = false;
    if (m_longPressTimer) {
        platform::Clock::system().cancel(m_longPressTimer);
        m_longPressTimer = 0;
    }
}

QList<QFont> HistoryRecordRow::fonts()
{
    return { formulaFont(), timeFont(), resultFont() };
}

HistoryRecordRow::HistoryRecordRow(QWidget *parent)
    : QWidget(parent)
    , m_box(new NativePlainButton(this))
    , m_text(new HistoryRecordText(this))
    , m_trash(new NativePlainButton(this))
{
    m_box->setObjectName(QStringLiteral("selectionBox"));
    // Ticked or not is its checked state, for a screen reader as for the eye.
    m_box->setCheckable(true);
    m_box->setFrameSize(boxFrame);
    m_trash->setObjectName(QStringLiteral("trashButton"));
    m_trash->setFrameSize(trashFrame);
    m_trash->setSymbol(QStringLiteral("trash"), platform::SymbolIcons::edgeForFont(11));
    m_trash->setTint(NativePlainButton::Tint::Secondary);
    m_trash->setToolTip(QStringLiteral("删除这条记录"));

    // The lambdas read m_id when the signal arrives, so a row given another record needs no new
    // connections.
    connect(m_box, &QAbstractButton::clicked, this, [this] { Q_EMIT toggleRequested(m_id); });
    connect(m_trash, &QAbstractButton::clicked, this, [this] { Q_EMIT deleteRequested(m_id); });
    connect(m_text, &HistoryRecordText::tapped, this, [this] {
        if (m_editing)
            Q_EMIT toggleRequested(m_id);
        else
            Q_EMIT copyRequested(m_id);
    });
    connect(
        m_text, &HistoryRecordText::copyRequested, this, [this] { Q_EMIT copyRequested(m_id); });
    connect(m_text, &HistoryRecordText::longPressed, this, &HistoryRecordRow::manageRequested);
    // Kept apart from the trash button's signal, so the receiver can tell the key from a click.
    connect(m_text, &HistoryRecordText::deleteRequested, this,
        [this] { Q_EMIT deleteKeyPressed(m_id); });
    connect(m_text, &HistoryRecordText::stepRequested, this,
        [this](int step) { Q_EMIT stepRequested(m_id, step); });
    connect(m_text, &HistoryRecordText::focused, this, [this] { Q_EMIT focused(m_id); });
    connect(m_text, &HistoryRecordText::manageRequested, this, &HistoryRecordRow::manageRequested);

    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setEditing(false);
    // Also gives the selection box its first symbol, which nothing before this call has set.
    updateTexts();
}

void HistoryRecordRow::setRecord(const CalculationRecord &record, const QString &timeOfDay)
{
    m_record = record;
    m_id = record.id;
    m_text->setRecord(record, timeOfDay);
    updateTexts();
    relayout();
}

void HistoryRecordRow::setEditing(bool editing)
{
    m_editing = editing;
    m_box->setVisible(editing);
    m_trash->setVisible(editing);
    m_text->setEditing(editing);
    // Needed after every switch: the buttons take 50 from the text's width or give it back, which
    // can change how the formula wraps.
    relayout();
}

void HistoryRecordRow::setSelected(bool selected)
{
    // An empty symbol means the box was never drawn, so the first call goes through even when the
    // state is the same.
    if (m_selected == selected && !m_box->symbol().isEmpty())
        return;
    m_selected = selected;
    m_box->setChecked(selected);
    m_text->setSelected(selected);
    const int edge = platform::SymbolIcons::edgeForFont(13);
    if (selected) {
        m_box->setSymbol(QStringLiteral("checkmark.square.fill"), edge);
        m_box->setTint(NativePlainButton::Tint::Orange);
    } else {
        m_box->setSymbol(QStringLiteral("square"), edge);
        m_box->setTint(NativePlainButton::Tint::Secondary);
    }
}

void HistoryRecordRow::updateTexts()
{
    if (m_box->symbol().isEmpty())
        setSelected(m_selected);
    // Set only when they change: each setting is an event for a screen reader.
    const QString box = QStringLiteral("选择记录：") + m_record.result;
    const QString trash = QStringLiteral("删除记录：") + m_record.result;
    if (m_box->accessibleName() != box)
        m_box->setAccessibleName(box);
    if (m_trash->accessibleName() != trash)
        m_trash->setAccessibleName(trash);
}

int HistoryRecordRow::contentHeight(int width) const
{
    int textWidth = width;
    if (m_editing)
        textWidth -= boxFrame.width() + trashFrame.width() + 2 * rowSpacing;
    // Never lower than the box, in either mode, so a short record keeps a minimum height of 24
    // before the padding.
    return std::max(boxFrame.height(), m_text->heightForWidth(std::max(1, textWidth)));
}

int HistoryRecordRow::heightForWidth(int width) const
{
    return contentHeight(width) + 2 * rowPadding;
}

void HistoryRecordRow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    relayout();
}

void HistoryRecordRow::relayout()
{
    const int w = width();
    const int inner = contentHeight(w);
    const int top = rowPadding;
    // With a content height of 60, a button 24 high lands at 2 + (60 - 24) / 2 = 20; a text block
    // that fills the height starts at the padding.
    const auto centred = [&](int height) { return top + (inner - height) / 2; };
    int x = 0;
    int textWidth = w;
    if (m_editing) {
        m_box->move(0, centred(boxFrame.height()));
        x = boxFrame.width() + rowSpacing;
        textWidth = w - x - rowSpacing - trashFrame.width();
        m_trash->move(w - trashFrame.width(), centred(trashFrame.height()));
    }
    textWidth = std::max(1, textWidth);
    // The width equals the one contentHeight() has just measured, so this reuses the cached
    // layout, and so does painting once the geometry is set.
    const int textHeight = m_text->heightForWidth(textWidth);
    m_text->setGeometry(x, centred(textHeight), textWidth, textHeight);
}
