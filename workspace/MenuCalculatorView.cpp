// SPDX-License-Identifier: GPL-3.0-or-later
#include "MenuCalculatorView.h"

#include "AppSettings.h"
#include "Defaults.h"
#include "MenuArrow.h"
#include "NativeCard.h"
#include "Palette.h"
#include "WorkspaceModel.h"

#include <QPainter>

#include <cmath>

// Stacks an arrow strip above a NativeCard and keeps the two in step. The session's menuArrowX
// goes through arrowRect(), which holds the tip over the card; the result is painted here and also
// handed to the card, whose top corner gives way to it.
MenuCalculatorView::MenuCalculatorView(
    WorkspaceModel &session, std::function<void()> detach, QWidget *parent)
    : QWidget(parent)
    , m_session(session)
    , m_card(new NativeCard(session, workspaceHeight, false, std::move(detach), this))
{
    m_card->move(0, int(MenuArrow::height));
    // Needs the card's width, which the card's constructor has already fixed.
    m_card->setArrowTip(arrowRect().center().x());
    connect(&platform::Defaults::standard(), &platform::Defaults::changed, this,
        [this](const QString &key) {
            if (key == AppSettings::appearance)
                applyAppearance();
        });
    connect(&platform::Desktop::instance(), &platform::Desktop::colorSchemeChanged, this,
        [this] { update(); });
    connect(&m_session, &WorkspaceModel::menuArrowXChanged, this, [this] {
        // arrowRect() is in this widget's coordinates, while the card counts from its own left
        // edge.
        m_card->setArrowTip(arrowRect().center().x() - m_card->x());
        update();
    });
    connect(&m_session, &WorkspaceModel::changed, this, &QWidget::updateGeometry);
    applyAppearance();
}

QRectF MenuCalculatorView::arrowRect() const
{
    const QRect card = m_card->geometry();
    const double tip
        = MenuArrow::tipX(m_session.menuArrowX(), card.left(), card.left() + card.width());
    return QRectF(tip - MenuArrow::width / 2, 0, MenuArrow::width, MenuArrow::height);
}

QSize MenuCalculatorView::sizeHint() const
{
    const QSize card = m_card->sizeHint();
    return QSize(card.width(), card.height() + int(MenuArrow::height));
}

void MenuCalculatorView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(MenuArrow::path(arrowRect()), Palette::of(this).windowBackground);
}

void MenuCalculatorView::applyAppearance()
{
    // The arrow is painted by this widget, so the scheme is set here as well as on the card.
    Palette::setScheme(this, NativeCard::schemeForAppearance(NativeCard::appearance()));
    m_card->applyScheme(NativeCard::schemeForAppearance(NativeCard::appearance()));
    update();
}
