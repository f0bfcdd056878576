// SPDX-License-Identifier: GPL-3.0-or-later
#include "HistoryFace.h"

#include "CalculatorKey.h"
#include "CalculatorKeys.h"
#include "CalculatorPanel.h"
#include "Palette.h"
#include "PanelAccessibility.h"
#include "PanelFont.h"
#include "SymbolIcons.h"
#include "TimeOfDay.h"

#include <QFontMetricsF>
#include <QLocale>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>
#include <limits>

namespace {

const QString copyHint = QStringLiteral("点击复制结果");
const QString detailsHint = QStringLiteral("点击查看计算过程");
const QString emptyTitle = QStringLiteral("还没有计算记录");
const QString emptyNote = QStringLiteral("完成计算后，公式和结果会保存在这里");
const QString emptySymbol = QStringLiteral("clock.arrow.circlepath");

constexpr double emptySpacing = 9;
constexpr double emptySymbolSize = 28;
constexpr double countPadding = 3;
constexpr double timeGap = 4;
constexpr double scaleStep = 0.05;
constexpr double stepFontSize = 12;
constexpr int stepMaxLines = 2;
// Step text may shrink to 0.6 of 12, that is 7.2, before it is cut.
constexpr double stepMinimumScale = 0.6;

// The lines text breaks into at width, or nothing when it needs more than maxLines.
std::optional<QStringList> wrap(const QString &text, const QFont &font, double width, int maxLines)
{
    QTextLayout layout(text, font);
    QTextOption option;
    // With a limit of one line the text must not break at all: it then keeps its natural width,
    // and the width check below rejects it when it is too wide.
    option.setWrapMode(
        maxLines == 1 ? QTextOption::NoWrap : QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QStringList lines;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        // The 0.01 absorbs rounding in the measured width. A further valid line after maxLines
        // means that text is left over, so the attempt fails as a whole and the caller can try a
        // smaller scale.
        if (line.naturalTextWidth() > width + 0.01 || lines.size() == maxLines) {
            layout.endLayout();
            return std::nullopt;
        }
        lines << text.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return lines;
}

// The lines that fit, the last one cut with an ellipsis.
QStringList truncated(const QString &text, const QFont &font, double width, int maxLines)
{
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QStringList lines;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        // The last permitted line takes everything up to the end of the text, not just its own
        // share, so that elidedText sees the overflow and adds the ellipsis.
        if (lines.size() == maxLines - 1) {
            lines << QFontMetricsF(font).elidedText(
                text.mid(line.textStart()), Qt::ElideRight, width);
            break;
        }
        lines << text.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return lines;
}

double lineHeight(const QFont &font)
{
    return QFontMetricsF(font).height();
}

QFont faceFont(double size, QFont::Weight weight = QFont::Normal, bool rounded = false)
{
    return PanelFont::system(size, weight, rounded);
}

// q + 1 without overflow, for the page text of an edited document.
qint64 saturatedIncrement(qint64 value)
{
    return value == std::numeric_limits<qint64>::max() ? value : value + 1;
}

} // namespace

// The result is part of the accessible name because HistoryFace::rebuild finds the control to
// focus again by that name. A click sends the unshortened result, even when paintEvent shows it
// cut.
HistoryRecordButton::HistoryRecordButton(
    const CalculationRecord &record, CalculatorPanel *panel, QWidget *parent)
    : QAbstractButton(parent)
    , m_record(record)
    , m_panel(panel)
{
    PanelAccessibility::makeFocusable(this);
    setCursor(Qt::PointingHandCursor);
    setToolTip(copyHint);
    setAccessibleDescription(copyHint);
    setAccessibleName(QStringLiteral("复制计算结果：") + record.result);
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_panel)
            m_panel->performIntent(CopyResultIntent(m_record.result));
    });
}

// The click asks for the record by its identity text behind recordPrefix, not by its formula,
// which several records may share. The formula goes into the accessible name, by which rebuild
// restores the focus.
HistoryRecordDetailsButton::HistoryRecordDetailsButton(
    const CalculationRecord &record, CalculatorPanel *panel, QWidget *parent)
    : QAbstractButton(parent)
    , m_record(record)
    , m_panel(panel)
{
    PanelAccessibility::makeFocusable(this);
    setCursor(Qt::PointingHandCursor);
    setToolTip(detailsHint);
    setAccessibleDescription(detailsHint);
    setAccessibleName(QStringLiteral("查看计算过程：") + record.formula);
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_panel)
            m_panel->performIntent(
                CalculateIntent(CalculatorKeys::recordPrefix + m_record.identityText()));
    });
}

QFont HistoryRecordButton::labelFont()
{
    return faceFont(fontSize, QFont::Medium, true);
}

// Uses the font that paintEvent draws with, so the rows layoutList reserves match the text.
double HistoryRecordButton::labelHeight()
{
    return lineHeight(labelFont());
}

void HistoryRecordButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const QFont f = labelFont();
    const QFontMetricsF metrics(f);
    const double natural = metrics.horizontalAdvance(m_record.result);
    // A result 200 wide in a button 160 wide is drawn at 0.8, unless minimumScale is larger; then
    // the scale stops there and the text is cut.
    const double scale = natural > width() ? qMax(minimumScale, width() / natural) : 1.0;
    // Eliding measures unscaled text, so the room is divided by the scale: 160 at 0.8 has room for
    // 200.
    const QString shown = metrics.elidedText(m_record.result, Qt::ElideRight, width() / scale);
    painter.setFont(f);
    painter.setPen(Palette::of(this).labelPrimary);
    // The origin goes to the vertical middle before scaling, so the text shrinks about the
    // button's centre line.
    painter.translate(0, height() / 2.0);
    painter.scale(scale, scale);
    // Puts the font's box evenly around the origin: ascent 12 and descent 4 give a baseline at 4,
    // so the box runs from -8 to 8.
    painter.drawText(QPointF(0, (metrics.ascent() - metrics.descent()) / 2), shown);
}

// Shows the calculator's history as a list page, one record's details or an empty notice. A change
// in the calculator reaches refresh, which marks the page dirty; rebuild then replaces the child
// controls and records the texts, dividers and icon that paintEvent draws. Colours are looked up
// while painting, so a new colour scheme needs a repaint but no rebuild. The panel must not be
// null, as refresh reads the calculator through it right here.
HistoryFace::HistoryFace(CalculatorPanel *panel, QWidget *parent)
    : QWidget(parent)
    , m_panel(panel)
{
    connect(panel, &CalculatorPanel::calculatorChanged, this, &HistoryFace::refresh);
    connect(panel, &CalculatorPanel::colorSchemeChanged, this, [this] { update(); });
    refresh();
}

HistoryFace::~HistoryFace() = default;

// The selected record is tested first, so it takes precedence over both history pages.
HistoryFace::State HistoryFace::state() const
{
    const Calculator &calculator = m_panel->calculator();
    if (calculator.selectedRecord())
        return State::Details;
    return calculator.history().isEmpty() ? State::Empty : State::List;
}

QString HistoryFace::title() const
{
    return state() == State::Details ? QStringLiteral("计算过程") : QStringLiteral("计算记录");
}

// Matches the whole unbroken text, not a wrapped line. The first of several equal texts wins, and
// a text that is not on the current page gives an empty list.
QStringList HistoryFace::linesOf(const QString &text) const
{
    for (const Text &item : m_texts) {
        if (item.text == text)
            return item.lines;
    }
    return {};
}

QRectF HistoryFace::rectOf(const QString &text) const
{
    for (const Text &item : m_texts) {
        if (item.text == text)
            return item.rect;
    }
    return {};
}

QStringList HistoryFace::emptyTexts()
{
    return { emptyTitle, emptyNote };
}

// Converted to local time before the date is dropped: a record made at 23:30 UTC reads as 07:30 at
// UTC+8.
QString HistoryFace::timeText(const CalculationRecord &record)
{
    return TimeOfDay::format(record.dateTime().toLocalTime().time(), QLocale::system());
}

// The stored pointers turn null when a key is deleted elsewhere; such entries are left out, so
// callers get usable pointers.
QList<CalculatorKey *> HistoryFace::keys() const
{
    QList<CalculatorKey *> list;
    for (const QPointer<CalculatorKey> &key : m_keys) {
        if (key)
            list << key.data();
    }
    return list;
}

// Null when the current page has no such key, for example undoClear while there are records.
CalculatorKey *HistoryFace::key(const QString &text) const
{
    for (CalculatorKey *key : keys()) {
        if (key->key() == text)
            return key;
    }
    return nullptr;
}

QList<HistoryRecordButton *> HistoryFace::recordButtons() const
{
    QList<HistoryRecordButton *> list;
    for (const QPointer<HistoryRecordButton> &button : m_recordButtons) {
        if (button)
            list << button.data();
    }
    return list;
}

QList<HistoryRecordDetailsButton *> HistoryFace::detailsButtons() const
{
    QList<HistoryRecordDetailsButton *> list;
    for (const QPointer<HistoryRecordDetailsButton> &button : m_detailsButtons) {
        if (button)
            list << button.data();
    }
    return list;
}

// When the rebuild is put off, m_dirty stays set, and showEvent or paintEvent catches up before
// the old page can be seen.
void HistoryFace::refresh()
{
    m_dirty = true;
    // The keypad face is what the widget shows most: build this face only when it is due.
    if (m_panel->calculator().isHistory() || isVisible())
        rebuild();
}

void HistoryFace::showEvent(QShowEvent *event)
{
    if (m_dirty)
        rebuild();
    QWidget::showEvent(event);
}

// Line breaks, scales and positions all depend on the size, so the page is rebuilt even when its
// data has not changed.
void HistoryFace::resizeEvent(QResizeEvent *)
{
    rebuild();
}

QSize HistoryFace::sizeHint() const
{
    return QSize(332, 350);
}

QColor HistoryFace::color(Tone tone) const
{
    const Palette &palette = Palette::of(this);
    switch (tone) {
    case Tone::Secondary:
        return palette.labelSecondary;
    case Tone::Tertiary:
        return palette.labelTertiary;
    case Tone::Primary:
        break;
    }
    return palette.labelPrimary;
}

// Tries scales from maximumScale downwards until wrap accepts the text. The 1e-9 in the loop keeps
// rounding in the repeated subtraction from skipping minimumScale itself. The returned rectangle
// lies at (0, 0) with the full width given; the caller moves it into place and may narrow it.
HistoryFace::Text HistoryFace::fitted(const QString &text, const QFont &font, Tone tone,
    double width, int maxLines, double minimumScale, double maximumScale) const
{
    Text item;
    item.text = text;
    item.font = font;
    item.tone = tone;
    // Callers subtract other parts from the width, which can leave nothing or less on a narrow
    // face; wrapping needs a positive width.
    width = qMax(width, 1.0);
    // As large as possible within the line limit, then cut at the smallest scale.
    for (double scale = maximumScale; scale >= minimumScale - 1e-9; scale -= scaleStep) {
        // Text drawn at a scale takes up that fraction of its natural width, so it is broken at
        // the enlarged width: 300 at 0.75 breaks at 400.
        if (const auto lines = wrap(text, font, width / scale, maxLines)) {
            item.scale = scale;
            item.lines = *lines;
            break;
        }
        // Text that may not shrink gets a single attempt and then goes straight to being cut.
        if (minimumScale >= 1.0)
            break;
    }
    if (item.lines.isEmpty()) {
        item.scale = minimumScale;
        item.lines = truncated(text, font, width / minimumScale, maxLines);
    }
    // The height is that of the scaled lines: two lines of 16 at 0.8 take 25.6. At least one line
    // is counted.
    item.rect = QRectF(
        0, 0, width, lineHeight(font) * item.scale * qMax<qsizetype>(1, item.lines.size()));
    return item;
}

// Leaves the key unplaced and out of m_reading, since callers know its position and its turn in
// the reading order only later. The explicit show is needed because a child added to a visible
// parent stays hidden.
CalculatorKey *HistoryFace::addKey(const QString &text, bool enabled)
{
    CalculatorKey *key = m_panel->keyButton(text, true, this);
    key->setEnabled(enabled);
    key->resize(key->sizeHint());
    key->show();
    m_keys << key;
    return key;
}

// The order of steps matters: the focus is noted before the old controls are hidden, the lists are
// emptied before the layout methods append to them, and the Tab chain and focus are set once the
// reading order is final.
void HistoryFace::rebuild()
{
    m_dirty = false;
    // The focus stays where the user was: on the control of the same name in the new page
    // (a page key, the same record), else on the one in the same place of the reading order.
    QString focusedName;
    qsizetype focusedAt = -1;
    // Only a focus inside this face is carried over. Otherwise focusedAt stays -1 and the name
    // empty, and the end of this method leaves the focus where it is.
    if (QWidget *focus = window()->focusWidget(); focus && isAncestorOf(focus)) {
        focusedName = focus->accessibleName();
        focusedAt = 0;
        for (QWidget *part : std::as_const(m_reading)) {
            if (part == focus)
                break;
            // Counts the Tab stops before the focused control, skipping plain texts: with stops A,
            // B and C and the focus on C, the result is 2.
            if (part->focusPolicy() & Qt::TabFocus)
                ++focusedAt;
        }
    }
    // Later, not now: the control that was clicked may still be inside its click when the
    // widget is redrawn.
    auto retire = [](QWidget *control) {
        if (!control)
            return;
        // deleteLater keeps the control alive until the event loop runs again, so it is hidden at
        // once to keep it from showing among the new ones.
        control->hide();
        control->deleteLater();
    };
    for (const QPointer<CalculatorKey> &key : std::as_const(m_keys))
        retire(key.data());
    for (const QPointer<HistoryRecordButton> &button : std::as_const(m_recordButtons))
        retire(button.data());
    for (const QPointer<HistoryRecordDetailsButton> &button : std::as_const(m_detailsButtons))
        retire(button.data());
    for (const QPointer<QWidget> &element : std::as_const(m_textElements))
        retire(element.data());
    // Retired controls still exist for a moment; dropping them here keeps them out of keys,
    // recordButtons and the new reading order.
    m_keys.clear();
    m_recordButtons.clear();
    m_detailsButtons.clear();
    m_textElements.clear();
    m_reading.clear();
    m_texts.clear();
    m_dividers.clear();
    m_emptyIcon = QRectF();
    m_pageText.clear();
    m_countText.clear();
    m_stepLines.clear();
    m_stepPageText.clear();

    double y = 0;
    layoutHeader(y);
    const double top = y + spacing;
    switch (state()) {
    case State::Details:
        layoutDetails(top);
        break;
    case State::List:
    case State::Empty: {
        // The footer is placed first, from the bottom, but read last.
        const qsizetype footerStart = m_reading.size();
        const double footerTop = layoutFooter(height());
        const qsizetype footerEnd = m_reading.size();
        if (state() == State::List)
            layoutList(top, footerTop - spacing);
        else
            layoutEmpty(top, footerTop - spacing);
        // Moves the footer's entries behind the content added after them: title, flip, footer,
        // records becomes title, flip, records, footer. The borders are held as indices because
        // appending to the list can invalidate iterators.
        std::rotate(
            m_reading.begin() + footerStart, m_reading.begin() + footerEnd, m_reading.end());
        break;
    }
    }
    // Screen readers and Tab take the face's parts in the order they are read.
    QList<QWidget *> controls;
    for (QWidget *part : std::as_const(m_reading)) {
        // raise also puts a widget last among its parent's children, so after this loop the
        // siblings stand in reading order and later parts lie above earlier ones.
        part->raise();
        if (part->focusPolicy() & Qt::TabFocus)
            controls << part;
    }
    PanelAccessibility::chainTabs(controls);
    if (focusedAt >= 0 || !focusedName.isEmpty()) {
        QWidget *again = nullptr;
        for (QWidget *control : std::as_const(controls)) {
            // The first match in reading order wins when several controls carry the same name.
            if (control->accessibleName() == focusedName) {
                again = control;
                break;
            }
        }
        if (!again && !controls.isEmpty()) {
            // The new page may have fewer stops: position 6 among 4 controls becomes 3, the last
            // one.
            const qsizetype at = std::clamp<qsizetype>(focusedAt, 0, controls.size() - 1);
            again = controls[at];
        }
        if (again)
            again->setFocus(Qt::OtherFocusReason);
    }
    update();
}

// Records the text for paintEvent and adds an element with the same text and place for screen
// readers. The rectangle must be final by now, because the stored text does not follow later
// changes to the caller's.
void HistoryFace::addText(const Text &text)
{
    m_texts << text;
    QWidget *element = PanelAccessibility::addText(this, text.text);
    // Rounded outwards, so the element covers the whole of a rectangle with fractional edges.
    element->setGeometry(text.rect.toAlignedRect());
    m_textElements << element;
    m_reading << element;
}

// Takes y as the top of the row and advances it to the row's bottom, from which rebuild places the
// rest. The key is created before the heading is placed because its height counts towards the row,
// but it is read after the heading.
void HistoryFace::layoutHeader(double &y)
{
    Text heading = fitted(title(), faceFont(13, QFont::DemiBold), Tone::Primary, width(), 1, 1.0);
    CalculatorKey *flip = addKey(CalculatorKeys::flip, true);
    const double rowHeight = qMax(heading.rect.height(), double(flip->height()));
    heading.rect.moveTop(y + (rowHeight - heading.rect.height()) / 2);
    heading.rect.setWidth(qMax(0.0, width() - flip->width() - 8.0));
    addText(heading);
    m_reading << flip;
    flip->move(width() - flip->width(), qRound(y + (rowHeight - flip->height()) / 2));
    y += rowHeight;
}

// Gives each record of the current page a formula row with the time at its right and below it the
// result button. Formulas wrap to two lines at most, so rows differ in height and y is carried
// from record to record.
void HistoryFace::layoutList(double top, double)
{
    const Calculator &calculator = m_panel->calculator();
    const QList<CalculationRecord> history = calculator.history();
    const qsizetype first = qsizetype(calculator.page()) * Calculator::historyPageSize;
    // mid stops at the end of the history, so the last page may be shorter and a page past the end
    // is empty.
    const QList<CalculationRecord> page = history.mid(first, Calculator::historyPageSize);
    const QFont formulaFont = faceFont(11);
    const QFont timeFont = faceFont(9);
    double y = top;
    for (const CalculationRecord &record : page) {
        Text time = fitted(timeText(record), timeFont, Tone::Tertiary, width(), 1, 1.0);
        const double timeWidth = QFontMetricsF(timeFont).horizontalAdvance(time.text) + 1;
        Text formula = fitted(record.formula + QStringLiteral(" ="), formulaFont, Tone::Secondary,
            width() - timeWidth - timeGap, 2, 1.0);
        formula.rect.moveTop(y);
        // On the formula's first baseline.
        const double baseline = y + QFontMetricsF(formulaFont).ascent();
        // The smaller font has the smaller ascent: with ascents of 11 and 9 the time starts 2
        // below the formula's top, and both stand on one baseline.
        time.rect = QRectF(width() - timeWidth, baseline - QFontMetricsF(timeFont).ascent(),
            timeWidth, lineHeight(timeFont));
        time.align = Qt::AlignRight;
        addText(formula);
        addText(time);
        auto *details = new HistoryRecordDetailsButton(record, m_panel, this);
        // The button spans formula and time alike. It follows them in m_reading, so rebuild stacks
        // it above their elements and a click on either opens the details.
        details->setGeometry(QRectF(0, y, width(), formula.rect.height()).toAlignedRect());
        details->show();
        m_detailsButtons << details;
        m_reading << details;
        y += formula.rect.height() + rowSpacing;

        auto *button = new HistoryRecordButton(record, m_panel, this);
        button->setGeometry(QRectF(0, y, width(), HistoryRecordButton::labelHeight()).toRect());
        button->show();
        m_recordButtons << button;
        m_reading << button;
        y += HistoryRecordButton::labelHeight();
        // A divider between records, none after the page's last one.
        if (record.id != page.last().id) {
            // Records are told apart by id, so one that repeats the last record's formula and
            // result still gets its divider.
            y += spacing;
            m_dividers << QRectF(0, y, width(), 1);
            y += 1 + spacing;
        }
    }
}

void HistoryFace::layoutEmpty(double top, double bottom)
{
    const QFont titleFont = faceFont(13, QFont::Medium);
    const QFont noteFont = faceFont(10);
    Text heading = fitted(emptyTitle, titleFont, Tone::Secondary, width(), 1, 1.0);
    Text note = fitted(emptyNote, noteFont, Tone::Secondary, width(), 2, 1.0);
    heading.align = note.align = Qt::AlignHCenter;
    const double edge = platform::SymbolIcons::edgeForFont(emptySymbolSize);
    // A block of 100 in a free height of 250 starts 75 below the top. A block taller than the
    // space starts at the top and runs past the bottom.
    const double block
        = edge + emptySpacing + heading.rect.height() + emptySpacing + note.rect.height();
    // The spacers above and below share the free height.
    double y = top + qMax(0.0, (bottom - top - block) / 2);
    // A rectangle that is not null is what makes paintEvent draw the icon; rebuild resets it for
    // every page.
    m_emptyIcon = QRectF((width() - edge) / 2, y, edge, edge);
    y += edge + emptySpacing;
    heading.rect.moveTop(y);
    y += heading.rect.height() + emptySpacing;
    note.rect.moveTop(y);
    addText(heading);
    addText(note);
}

// Places the row upwards from bottom and returns its top edge, which limits the content above it.
// The row is as high as its tallest part, and the others are centred in it.
double HistoryFace::layoutFooter(double bottom)
{
    const Calculator &calculator = m_panel->calculator();
    const qsizetype n = calculator.history().size();
    const qint64 p = calculator.page();
    const qint64 pages = calculator.pageCount();
    // Pages count from 0 inside and from 1 on screen, so page 0 of 3 reads 1/3; an empty history
    // reads 0 before the slash.
    m_pageText = QStringLiteral("%1/%2").arg(n == 0 ? 0 : p + 1).arg(pages);
    m_countText = QStringLiteral("%1 条记录").arg(n);

    CalculatorKey *previous = addKey(CalculatorKeys::previousPage, p != 0);
    // Off on the last page: with 3 pages, page 2 gives 3 < 3.
    CalculatorKey *next = addKey(CalculatorKeys::nextPage, p + 1 < pages);
    // Undo takes the clear key's place only while the history is empty and cleared records are
    // held; one new record brings the clear key back.
    const bool undo = n == 0 && calculator.clearedRecords && !calculator.clearedRecords->isEmpty();
    CalculatorKey *last = undo ? addKey(CalculatorKeys::undoClear, true)
                               : addKey(CalculatorKeys::clearHistory, n != 0);

    const QFont textFont = faceFont(10);
    Text page = fitted(m_pageText, textFont, Tone::Primary, width(), 1, 1.0);
    Text count = fitted(m_countText, textFont, Tone::Secondary, width(), 1, 1.0);
    const QFontMetricsF metrics(textFont);
    const double pageWidth = metrics.horizontalAdvance(m_pageText) + 1;
    const double countWidth = metrics.horizontalAdvance(m_countText) + 1;
    const double rowHeight = std::max({ double(previous->height()), double(next->height()),
        double(last->height()), page.rect.height() });
    const double top = bottom - rowHeight;
    // In a row 24 high, a part 14 high starts 5 below the row's top.
    auto centred = [&](double height) { return top + (rowHeight - height) / 2; };

    double x = 0;
    previous->move(qRound(x), qRound(centred(previous->height())));
    x += previous->width() + footerSpacing;
    page.rect = QRectF(x, centred(page.rect.height()), pageWidth, page.rect.height());
    x += pageWidth + footerSpacing;
    next->move(qRound(x), qRound(centred(next->height())));
    x += next->width() + footerSpacing + countPadding;
    count.rect = QRectF(x, centred(count.rect.height()), countWidth, count.rect.height());
    last->move(width() - last->width(), qRound(centred(last->height())));
    // Added from left to right as seen, whatever order the parts were created in, because
    // m_reading decides the Tab order.
    m_reading << previous;
    addText(page);
    m_reading << next;
    addText(count);
    m_reading << last;
    return top;
}

// Lays out the fixed parts from the top and the paging row from the bottom, then fits the steps
// into the height left between them.
void HistoryFace::layoutDetails(double top)
{
    const Calculator &calculator = m_panel->calculator();
    // The selection must hold a record here; rebuild calls this method only in State::Details,
    // which state returns only when there is one.
    const CalculationRecord record = *calculator.selectedRecord();
    const qint64 q = calculator.stepPage.value_or(0);
    const qsizetype s = record.steps.size();
    double y = top;

    CalculatorKey *back = addKey(CalculatorKeys::backToRecords, true);
    Text time = fitted(timeText(record), faceFont(10), Tone::Secondary, width(), 1, 1.0);
    const double timeWidth = QFontMetricsF(time.font).horizontalAdvance(time.text) + 1;
    const double rowHeight = qMax(double(back->height()), time.rect.height());
    back->move(0, qRound(y + (rowHeight - back->height()) / 2));
    time.rect = QRectF(width() - timeWidth, y + (rowHeight - time.rect.height()) / 2, timeWidth,
        time.rect.height());
    time.align = Qt::AlignRight;
    m_reading << back;
    addText(time);
    y += rowHeight + spacing;

    Text formula = fitted(
        record.formula + QStringLiteral(" ="), faceFont(12), Tone::Secondary, width(), 3, 1.0);
    formula.rect.moveTop(y);
    addText(formula);
    y += formula.rect.height() + spacing;

    // The result stays on one line and may shrink to 0.4 of 28, that is 11.2, before it is cut.
    Text result
        = fitted(record.result, faceFont(28, QFont::Medium, true), Tone::Primary, width(), 1, 0.4);
    result.rect.moveTop(y);
    addText(result);
    y += result.rect.height() + spacing;

    m_dividers << QRectF(0, y, width(), 1);
    y += 1 + spacing;

    // Pages beyond the end show no lines: the stored page is shown as it is.
    double bottom = height();
    // The paging row is placed before the lines, from the bottom, and read after them.
    CalculatorKey *pagePrevious = nullptr;
    CalculatorKey *pageNext = nullptr;
    std::optional<Text> pagingText;
    if (s >= stepPagingMinimum) {
        const qint64 pages = Calculator::stepPageCount(s);
        m_stepPageText = QStringLiteral("%1/%2").arg(saturatedIncrement(q)).arg(pages);
        CalculatorKey *previous = addKey(CalculatorKeys::previousStepPage, q != 0);
        // Compared with pages - 1 rather than by adding 1 to q, which would overflow at the
        // largest qint64.
        CalculatorKey *next = addKey(CalculatorKeys::nextStepPage, q < pages - 1);
        Text pageText = fitted(m_stepPageText, faceFont(10), Tone::Primary, width(), 1, 1.0);
        const double pagingHeight = qMax(double(previous->height()), pageText.rect.height());
        const double pagingTop = bottom - pagingHeight;
        previous->move(0, qRound(pagingTop + (pagingHeight - previous->height()) / 2));
        next->move(
            width() - next->width(), qRound(pagingTop + (pagingHeight - next->height()) / 2));
        pageText.rect.moveTop(pagingTop + (pagingHeight - pageText.rect.height()) / 2);
        pageText.align = Qt::AlignHCenter;
        pagePrevious = previous;
        pageNext = next;
        pagingText = pageText;
        // The steps must end above the paging row; without that row they may reach the bottom of
        // the face.
        bottom = pagingTop - spacing;
    }

    if (q >= 0 && q < Calculator::stepPageCount(s)) {
        // The range check comes first, so a huge stored page is never multiplied by the page size.
        const qsizetype first = qsizetype(q) * Calculator::stepPageSize;
        // Numbers run on across pages: the first line of the second page is numbered stepPageSize
        // + 1.
        for (qsizetype i = first; i < qMin(first + Calculator::stepPageSize, s); ++i)
            m_stepLines << QStringLiteral("%1.  %2").arg(i + 1).arg(record.steps.at(i));
        for (Text step : fittedSteps(m_stepLines, width(), bottom - y)) {
            step.rect.moveTop(y);
            addText(step);
            y += step.rect.height() + spacing;
        }
    }
    // The steps are in the reading order by now, so Tab and screen readers reach the paging row
    // after them.
    if (pagingText) {
        m_reading << pagePrevious;
        addText(*pagingText);
        m_reading << pageNext;
    }
}

// Gives way in stages until the page fits: first all steps share a falling upper scale with up to
// two lines each, then each gets one line, then a common smaller scale, and at last steps are
// dropped from the end.
QList<HistoryFace::Text> HistoryFace::fittedSteps(
    const QStringList &lines, double width, double height) const
{
    const QFont font = faceFont(stepFontSize);
    // Counts the gaps between steps but none after the last, as the last one needs no space below
    // it.
    auto total = [](const QList<Text> &steps) {
        double sum = 0;
        for (const Text &step : steps)
            sum += step.rect.height() + spacing;
        return steps.isEmpty() ? 0.0 : sum - spacing;
    };
    QList<Text> steps;
    // A tall page gives way to the paging row rather than running under it.
    for (double cap = 1.0; cap >= stepMinimumScale - 1e-9; cap -= scaleStep) {
        steps.clear();
        // The cap is only where a step's search starts, so a long step may end up smaller than its
        // neighbours.
        for (const QString &line : lines)
            steps << fitted(line, font, Tone::Primary, width, stepMaxLines, stepMinimumScale, cap);
        if (total(steps) <= height)
            return steps;
    }
    steps.clear();
    for (const QString &line : lines)
        steps << fitted(line, font, Tone::Primary, width, 1, stepMinimumScale);
    if (total(steps) > height && !steps.isEmpty()) {
        // The gaps do not shrink, so they come off first: 100 left for 8 lines of 20 gives 100 /
        // 160 = 0.625.
        const double room = height - spacing * double(steps.size() - 1);
        const double scale
            = std::clamp(room / (lineHeight(font) * double(steps.size())), stepMinimumScale, 1.0);
        for (Text &step : steps) {
            // Steps already smaller keep their scale, since enlarging them would push their text
            // past the width.
            if (step.scale > scale) {
                step.scale = scale;
                step.rect.setHeight(lineHeight(font) * scale);
            }
        }
    }
    // Dropping from the end keeps the shown steps in an unbroken run from the page's first. The
    // list comes back empty when not even one line fits.
    while (!steps.isEmpty() && total(steps) > height + 0.01)
        steps.removeLast();
    return steps;
}

void HistoryFace::paintEvent(QPaintEvent *)
{
    // Catches a page marked dirty but not yet rebuilt, so outdated texts are not drawn.
    if (m_dirty)
        rebuild();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const Palette &palette = Palette::of(this);
    for (const QRectF &divider : std::as_const(m_dividers))
        painter.fillRect(divider, palette.separator);
    if (!m_emptyIcon.isNull())
        platform::SymbolIcons::paint(painter, m_emptyIcon, emptySymbol, palette.labelSecondary);
    for (const Text &item : std::as_const(m_texts)) {
        painter.save();
        painter.setFont(item.font);
        painter.setPen(color(item.tone));
        // Moved first and scaled second, so the rectangle's corner stays in place and the lines
        // below can be laid out in unscaled units.
        painter.translate(item.rect.topLeft());
        painter.scale(item.scale, item.scale);
        const double line = lineHeight(item.font);
        // Divided by the scale so that right and centred text meets the real edges: 300 at 0.75 is
        // 400 in the scaled painter.
        const double width = item.rect.width() / item.scale;
        for (qsizetype i = 0; i < item.lines.size(); ++i) {
            painter.drawText(QRectF(0, i * line, width, line),
                int(item.align | Qt::AlignVCenter | Qt::TextSingleLine), item.lines.at(i));
        }
        painter.restore();
    }
}
