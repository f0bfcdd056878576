// SPDX-License-Identifier: GPL-3.0-or-later
#include "MainView.h"

#include "AppSettings.h"
#include "Defaults.h"
#include "NativeCard.h"
#include "WorkspaceModel.h"

// Hosts one NativeCard and passes on its size. A change of the stored appearance applies a new
// scheme to the card, while a session change asks the layout to read sizeHint() again.
MainView::MainView(WorkspaceModel &session, std::function<void()> dock, QWidget *parent)
    : QWidget(parent)
    , m_card(new NativeCard(session, workspaceHeight, true, std::move(dock), this))
{
    connect(&platform::Defaults::standard(), &platform::Defaults::changed, this,
        [this](const QString &key) {
            if (key == AppSettings::appearance)
                applyAppearance();
        });
    connect(&platform::Desktop::instance(), &platform::Desktop::colorSchemeChanged, this,
        [this] { update(); });
    connect(&session, &WorkspaceModel::changed, this, &QWidget::updateGeometry);
    // The signal reports later changes alone, so the appearance already stored is applied once
    // here.
    applyAppearance();
}

QSize MainView::sizeHint() const
{
    return m_card->sizeHint();
}

void MainView::applyAppearance()
{
    m_card->applyScheme(NativeCard::schemeForAppearance(NativeCard::appearance()));
}
