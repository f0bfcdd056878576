// SPDX-License-Identifier: GPL-3.0-or-later
#include "NativeCard.h"

#include "AppSettings.h"
#include "CalculatorHeader.h"
#include "CalculatorKey.h"
#include "CalculatorPanel.h"
#include "CalculatorSkin.h"
#include "Defaults.h"
#include "HistoryButton.h"
#include "MenuArrow.h"
#include "NativeBackdrop.h"
#include "NativeWorkspace.h"
#include "Palette.h"
#include "PanelAccessibility.h"
#include "SettingsButton.h"
#include "SettingsRail.h"
#include "WorkspaceModel.h"

#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

NativeCard::NativeCard(WorkspaceModel &session, double workspaceHeight, bool windowMode,
    std::function<void()> switchMode, QWidget *parent)
    : QWidget(parent)
    , m_session(session)
    , m_workspaceHeight(workspaceHeight)
    , m_backdrop(new NativeBackdrop(session, this))
    , m_header(new CalculatorHeader(session, this))
    , m_workspace(
          new NativeWorkspace(session, workspaceHeight, windowMode, std::move(switchMode), this))
    , m_skin(skin())
{
    // Tab reads the panel first (caption, display, keys row by row), then the header (the
    // history's records after its button), then the rail.
    SettingsRail *rail = m_workspace->rail();
    PanelAccessibility::chainTabs({ m_workspace->panel()->gridKey(QStringLiteral("=")),
        m_header->historyButton(), m_header->settingsButton(), rail->modeButton(),
        rail->aboutButton(), rail->keySoundButton(), rail->speechButton(), rail->appearanceButton(),
        rail->quitButton() });
    // The records follow the button that opens them.
    m_workspace->setSidebarTabNeighbours(m_header->historyButton(), m_header->settingsButton());
    connect(&m_session, &WorkspaceModel::historyWidthChanged, this, &NativeCard::syncSize);
    connect(&m_session, &WorkspaceModel::railWidthChanged, this, &NativeCard::syncSize);
    connect(&platform::Defaults::standard(), &platform::Defaults::changed, this,
        [this](const QString &key) {
            if (key == AppSettings::skin) {
                m_skin = skin();
                update();
            }
        });
    syncSize();
}

std::optional<platform::ColorScheme> NativeCard::schemeForAppearance(const QString &appearance)
{
    if (appearance == QLatin1String("system"))
        return std::nullopt;
    return appearance == QLatin1String("dark") ? platform::ColorScheme::Dark
                                               : platform::ColorScheme::Light;
}

QString NativeCard::appearance()
{
    return platform::Defaults::standard()
        .text(AppSettings::appearance)
        .value_or(QStringLiteral("system"));
}

QString NativeCard::skin()
{
    return platform::Defaults::standard().text(AppSettings::skin).value_or(QStringLiteral("plain"));
}

void NativeCard::applyScheme(std::optional<platform::ColorScheme> scheme)
{
    Palette::setScheme(this, scheme);
    // The panel is given the scheme through its own setter, besides the one set on the card.
    m_workspace->panel()->setColorScheme(scheme);
    update();
}

QSize NativeCard::sizeHint() const
{
    return QSize(int(std::lround(m_session.panelWidth())),
        CalculatorHeader::height + int(std::lround(m_workspaceHeight)));
}

void NativeCard::syncSize()
{
    const QSize size = sizeHint();
    // Comes before the backdrop is placed, because rect() below must already have the new size.
    setFixedSize(size);
    m_backdrop->setGeometry(rect());
    m_header->setGeometry(0, 0, size.width(), CalculatorHeader::height);
    m_workspace->move(0, CalculatorHeader::height);
}

void NativeCard::paintEvent(QPaintEvent *event)
{
    const platform::ColorScheme scheme = Palette::schemeOf(this);
    if (m_skin == QLatin1String("plain")) {
        // One colour: no layer to make (at 2x, 3.7 MB for every frame of an unfold).
        QPainter painter(this);
        const QColor background = Palette::forScheme(scheme).windowBackground;
        // A key's or the display's repaint lies wholly inside the outline, away from its
        // rounded corners, where the outline covers every pixel: a plain fill there gives the
        // same pixels without rasterising the whole outline.
        const qreal dpr = devicePixelRatioF();
        const int r = int(std::ceil(cornerRadius));
        const QRect across = rect().adjusted(0, r, 0, -r);
        const QRect down = rect().adjusted(r, 0, -r, 0);
        const QRegion &region = event->region();
        const bool inside = dpr == std::floor(dpr)
            && std::all_of(region.begin(), region.end(),
                [&](const QRect &part) { return across.contains(part) || down.contains(part); });
        if (inside) {
            painter.fillRect(region.boundingRect(), background);
            return;
        }
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(outline(QRectF(rect()), m_arrowTip), background);
        return;
    }
    // The skin is painted into a layer that then fills the rounded outline, so the card's
    // corners are smooth while the skin's own clip stays hard. The layer covers only what is
    // repainted (a key's press repaints the key), where whole points are whole pixels.
    const qreal dpr = devicePixelRatioF();
    const QRect exposed = dpr == std::floor(dpr) ? event->rect() & rect() : rect();
    if (exposed.isEmpty())
        return;
    QImage layer(exposed.size() * dpr, QImage::Format_ARGB32_Premultiplied);
    layer.setDevicePixelRatio(dpr);
    layer.fill(Qt::transparent);
    {
        QPainter skinPainter(&layer);
        skinPainter.translate(-exposed.topLeft());
        CalculatorSkinBackground::paint(skinPainter, QRectF(rect()), m_skin, scheme);
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QBrush brush(layer);
    brush.setTransform(QTransform::fromScale(1 / dpr, 1 / dpr)
        * QTransform::fromTranslate(exposed.x(), exposed.y()));
    painter.fillPath(outline(QRectF(rect()), m_arrowTip), brush);
}

void NativeCard::setArrowTip(std::optional<double> x)
{
    if (m_arrowTip == x)
        return;
    m_arrowTip = x;
    update();
}

QPainterPath NativeCard::outline(const QRectF &rect, std::optional<double> arrowTip)
{
    const double r = cornerRadius;
    const double topLeft = arrowTip ? MenuArrow::cornerRadius(*arrowTip, r) : r;
    const double topRight = arrowTip ? MenuArrow::cornerRadius(rect.width() - *arrowTip, r) : r;
    if (topLeft == r && topRight == r) {
        QPainterPath path;
        path.addRoundedRect(rect, r, r);
        return path;
    }
    QPainterPath path;
    path.moveTo(rect.left() + topLeft, rect.top());
    path.lineTo(rect.right() - topRight, rect.top());
    if (topRight > 0)
        path.arcTo(rect.right() - 2 * topRight, rect.top(), 2 * topRight, 2 * topRight, 90, -90);
    path.lineTo(rect.right(), rect.bottom() - r);
    path.arcTo(rect.right() - 2 * r, rect.bottom() - 2 * r, 2 * r, 2 * r, 0, -90);
    path.lineTo(rect.left() + r, rect.bottom());
    path.arcTo(rect.left(), rect.bottom() - 2 * r, 2 * r, 2 * r, 270, -90);
    path.lineTo(rect.left(), rect.top() + topLeft);
    if (topLeft > 0)
        path.arcTo(rect.left(), rect.top(), 2 * topLeft, 2 * topLeft, 180, -90);
    path.closeSubpath();
    return path;
}
