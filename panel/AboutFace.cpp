// SPDX-License-Identifier: GPL-3.0-or-later
#include "AboutFace.h"

#include "BuildInfo.h"
#include "Palette.h"
#include "PanelAccessibility.h"
#include "PanelFont.h"
#include "SymbolIcons.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

namespace {

// Draws a static page of text lines, two icons and a divider, and lays an accessible element over
// each line. Positions are worked out afresh from the fonts and the current height on each call,
// so painting, element placement and the position getters agree. lineTexts() sets the order;
// lines() pairs those texts with boxes, fonts and tones by index, and placeLines() pairs the boxes
// with the constructor's elements the same way. A new line therefore needs a change in both
// lineTexts() and lines().
const QString title = QStringLiteral("珠格");
const QString tagline = QStringLiteral("珠格轻点，继续手头的事。");
// paintEvent() recognises a bullet line by this lead, cuts it off and draws a dot instead, so each
// feature must start with exactly it.
const QString bulletLead = QStringLiteral("• ");
constexpr qreal bulletScale = 0.34;

const QStringList features = {
    QStringLiteral("• 菜单栏与独立窗口切换"),
    QStringLiteral("• 通知中心直接计算"),
    QStringLiteral("• 历史记录与结果复制"),
    QStringLiteral("• 深浅外观、按键声与语音播报"),
};
const QString groupTitle = QStringLiteral("加入用户体验微信群");
const QString groupNote = QStringLiteral("二维码待补充");
const QString hint = QStringLiteral("点击右侧版本图标返回计算器");

constexpr qreal spacing = 13;
constexpr qreal featureLineSpacing = 8;
constexpr qreal qrEdge = 54;

QFont titleFont()
{
    return PanelFont::system(22, QFont::DemiBold);
}
QFont versionFont()
{
    return PanelFont::system(11);
}
QFont taglineFont()
{
    return PanelFont::system(13, QFont::Medium);
}
QFont featureFont()
{
    return PanelFont::system(12);
}
QFont groupTitleFont()
{
    return PanelFont::system(11, QFont::Medium);
}
QFont groupNoteFont()
{
    return PanelFont::system(10);
}
QFont hintFont()
{
    return PanelFont::system(10);
}

qreal lineHeight(const QFont &font)
{
    return QFontMetricsF(font).height();
}

} // namespace

AboutFace::AboutFace(QWidget *parent)
    : AboutFace(QString::fromUtf8(buildinfo::shortVersion), parent)
{ }

AboutFace::AboutFace(const std::optional<QString> &version, QWidget *parent)
    : QWidget(parent)
    , m_version(version && !version->isEmpty() ? *version : fallbackVersion)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Each line is read on its own, in the order it is drawn. Their places wait for the first
    // resize: laying the lines out loads every font of the face, which the launch need not.
    for (const QString &text : lineTexts())
        m_lineElements << PanelAccessibility::addText(this, text);
}

QString AboutFace::versionLine(const std::optional<QString> &version)
{
    return QStringLiteral("版本 ") + (version && !version->isEmpty() ? *version : fallbackVersion);
}

// One entry per drawn line, each feature on its own: 3 + 4 + 3 = 10. The constructor and lines()
// both rely on this order.
QStringList AboutFace::lineTexts() const
{
    return QStringList { title, versionLine(m_version), tagline } + features
        + QStringList { groupTitle, groupNote, hint };
}

// The features are joined into one text, so these 7 entries do not share indexes with lines().
QStringList AboutFace::texts() const
{
    return QStringList { title, versionLine(m_version), tagline, features.join(QLatin1Char('\n')),
        groupTitle, groupNote, hint };
}

// Stacks the rows from the top, each a spacing below the one before; only the group row and what
// follows it also depend on the widget's height.
AboutFace::Layout AboutFace::layout() const
{
    Layout l;
    l.titleRow = 0;
    const qreal titleRowHeight = std::max(lineHeight(titleFont()), qreal(24));
    l.version = l.titleRow + titleRowHeight + spacing;
    l.tagline = l.version + lineHeight(versionFont()) + spacing;
    l.divider = l.tagline + lineHeight(taglineFont()) + spacing;
    l.features = l.divider + 1 + spacing;
    l.featureLine = lineHeight(featureFont());
    const qreal featuresEnd
        = l.features + features.size() * l.featureLine + (features.size() - 1) * featureLineSpacing;
    // The spacer between the list and the group row shrinks to nothing, never below; the
    // stack's spacing stays on both sides of it.
    const qreal tail = qrEdge + spacing + lineHeight(hintFont());
    l.groupRow = std::max(featuresEnd + 2 * spacing, qreal(height()) - tail);
    l.hint = l.groupRow + qrEdge + spacing;
    l.bottom = l.hint + lineHeight(hintFont());
    return l;
}

qreal AboutFace::groupRowTop() const
{
    return layout().groupRow;
}

qreal AboutFace::featureListBottom() const
{
    const Layout l = layout();
    // Must stay the same sum as featuresEnd in layout(); the gaps lie between lines, hence one
    // fewer than the lines.
    return l.features + features.size() * l.featureLine
        + (features.size() - 1) * featureLineSpacing;
}

QSize AboutFace::sizeHint() const
{
    return QSize(280, 345);
}

QSize AboutFace::minimumSizeHint() const
{
    return QSize(0, 0);
}

QList<AboutFace::Line> AboutFace::lines() const
{
    const Layout l = layout();
    const qreal w = width();
    const QStringList texts = lineTexts();
    QList<Line> lines;
    // The text is picked by how many lines are already listed, so the add() calls must follow the
    // order of lineTexts(). An offset beyond the width gives a box of zero width, not a negative
    // one.
    auto add = [&](qreal top, const QFont &font, Tone tone, qreal left = 0) {
        lines.append({ QRectF(left, top, qMax(0.0, w - left), lineHeight(font)), font, tone,
            texts.at(lines.size()) });
    };
    // Recovers the row's height from the next row's top, which holds only because titleRow is 0.
    const qreal titleRowHeight = l.version - spacing;
    add(l.titleRow + (titleRowHeight - lineHeight(titleFont())) / 2, titleFont(), Tone::Primary);
    add(l.version, versionFont(), Tone::Secondary);
    add(l.tagline, taglineFont(), Tone::Primary);
    for (qsizetype i = 0; i < features.size(); ++i)
        add(l.features + i * (l.featureLine + featureLineSpacing), featureFont(), Tone::Secondary);
    // The two group texts, 4 apart, are centred as a block against the square and start 12 to the
    // right of it, at 66.
    const qreal stackHeight = lineHeight(groupTitleFont()) + 4 + lineHeight(groupNoteFont());
    const qreal stackTop = l.groupRow + qrEdge / 2 - stackHeight / 2;
    add(stackTop, groupTitleFont(), Tone::Primary, qrEdge + 12);
    add(stackTop + lineHeight(groupTitleFont()) + 4, groupNoteFont(), Tone::Secondary, qrEdge + 12);
    add(l.hint, hintFont(), Tone::Tertiary);
    return lines;
}

void AboutFace::resizeEvent(QResizeEvent *)
{
    // Hidden, as it mostly is, the face lays out its lines once it is shown.
    if (!isVisible())
        return;
    placeLines();
}

void AboutFace::showEvent(QShowEvent *)
{
    placeLines();
}

void AboutFace::placeLines()
{
    const QList<Line> all = lines();
    // toAlignedRect() rounds outwards, so an element covers its whole line.
    for (qsizetype i = 0; i < all.size() && i < m_lineElements.size(); ++i)
        m_lineElements[i]->setGeometry(all[i].rect.toAlignedRect());
}

void AboutFace::paintEvent(QPaintEvent *)
{
    const Palette &palette = Palette::of(this);
    const Layout l = layout();
    const qreal w = width();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    for (const Line &line : lines()) {
        painter.setFont(line.font);
        painter.setPen(line.tone == Tone::Primary ? palette.labelPrimary
                : line.tone == Tone::Secondary    ? palette.labelSecondary
                                                  : palette.labelTertiary);
        if (line.text.startsWith(bulletLead)) {
            // The fonts' "•" is a speck at this size: the bullet is drawn as a dot of a
            // third of the type's size, centred on the x-height.
            const QFontMetricsF metrics(line.font);
            // A pixel size of 12 gives a dot of 12 * 0.34 = 4.08. QFont reports -1 for a font
            // sized in points, so the fonts here must be sized in pixels.
            const qreal dot = line.font.pixelSize() * bulletScale;
            const qreal baseline
                = line.rect.top() + (line.rect.height() - metrics.height()) / 2 + metrics.ascent();
            const QPointF centre(
                line.rect.left() + dot / 2 + 0.5, baseline - metrics.xHeight() / 2);
            // The dot is drawn without a pen; unless the line's pen is restored, the text after it
            // would not show.
            painter.save();
            painter.setPen(Qt::NoPen);
            painter.setBrush(
                line.tone == Tone::Secondary ? palette.labelSecondary : palette.labelPrimary);
            painter.drawEllipse(centre, dot / 2, dot / 2);
            painter.restore();
            // The dot's right edge is at dot + 0.5, so the text starts one space and half a pixel
            // after it.
            const qreal indent = dot + metrics.horizontalAdvance(QLatin1Char(' ')) + 1;
            painter.drawText(line.rect.adjusted(indent, 0, 0, 0),
                Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                line.text.mid(bulletLead.size()));
            continue;
        }
        painter.drawText(
            line.rect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, line.text);
    }
    const qreal titleRowHeight = l.version - spacing;
    platform::SymbolIcons::paint(painter,
        QRectF(w - 24, l.titleRow + (titleRowHeight - 24) / 2, 24, 24),
        QStringLiteral("calculator"), palette.orange);
    painter.fillRect(QRectF(0, l.divider, w, 1), palette.separator);
    const QRectF qr(0, l.groupRow, qrEdge, qrEdge);
    QPainterPath plate;
    plate.addRoundedRect(qr, 8, 8);
    painter.fillPath(plate, palette.primary(0.05));
    // Centred on the plate: 54 / 2 - 10 puts the icon 17 in from each edge.
    platform::SymbolIcons::paint(painter,
        QRectF(qr.center().x() - 10, qr.center().y() - 10, 20, 20), QStringLiteral("person.2"),
        palette.labelPrimary);
}
