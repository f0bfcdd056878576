// SPDX-License-Identifier: GPL-3.0-or-later
#include "HistoryButton.h"

#include "CalculatorKeys.h"
#include "PanelAccessibility.h"
#include "PanelFont.h"
#include "SymbolIcons.h"
#include "WorkspaceModel.h"

// Presses the flip key on a click and draws the state the calculator then reports. The button
// keeps no open or shut state of its own: refresh() reads it at the start and on every
// calculatorChanged, so a flip made elsewhere shows too.
HistoryButton::HistoryButton(WorkspaceModel &session, QWidget *parent)
    : NativePlainButton(parent)
    , m_session(session)
{
    setSymbol(QStringLiteral("clock"), platform::SymbolIcons::edgeForFont(14));
    setLabelFont(PanelFont::system(14, QFont::Medium));
    setFrameSize(QSize(24, 20));
    connect(
        this, &QAbstractButton::clicked, this, [this] { m_session.press(CalculatorKeys::flip); });
    connect(&m_session, &WorkspaceModel::calculatorChanged, this, &HistoryButton::refresh);
    refresh();
}

void HistoryButton::refresh()
{
    // isHistory() decides tint, expanded state and label together, so the three cannot disagree.
    const bool shown = m_session.calculator().isHistory();
    setTint(shown ? Tint::Orange : Tint::Secondary);
    PanelAccessibility::setExpanded(this, shown);
    const QString label = shown ? QStringLiteral("收起历史记录") : QStringLiteral("展开历史记录");
    // Unchanged texts are not set again: each setting is an event for a screen reader.
    if (accessibleName() != label) {
        setToolTip(label);
        setAccessibleName(label);
    }
}
