// SPDX-License-Identifier: GPL-3.0-or-later
#include "CalculatorHeader.h"

#include "HistoryButton.h"
#include "SettingsButton.h"

#include <QHBoxLayout>

// Lays out two child buttons with a stretch between them that takes up the spare width. The top
// margin of 13 leaves 20 of the 33 points for the buttons.
CalculatorHeader::CalculatorHeader(WorkspaceModel &session, QWidget *parent)
    : QWidget(parent)
    , m_history(new HistoryButton(session, this))
    , m_settings(new SettingsButton(session, this))
{
    setFixedHeight(height);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(10, 13, 10, 0);
    row->setSpacing(8);
    row->addWidget(m_history, 0, Qt::AlignVCenter);
    row->addStretch(1);
    row->addWidget(m_settings, 0, Qt::AlignVCenter);
}
