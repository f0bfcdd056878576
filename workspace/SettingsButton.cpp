// SPDX-License-Identifier: GPL-3.0-or-later
#include "SettingsButton.h"

#include "PanelAccessibility.h"
#include "PanelFont.h"
#include "SymbolIcons.h"
#include "WorkspaceModel.h"

// Forwards each click to the session as a toggle request and changes its own look only when the
// session announces settingsOpenChanged, so the tint and the expanded state follow the session
// whoever opened or closed the rail.
SettingsButton::SettingsButton(WorkspaceModel &session, QWidget *parent)
    : NativePlainButton(parent)
    , m_session(session)
{
    setSymbol(QStringLiteral("gearshape"), platform::SymbolIcons::edgeForFont(13));
    setLabelFont(PanelFont::system(13));
    setFrameSize(QSize(24, 20));
    // Only a tooltip: the label the accessibility tree shows is left to the toolkit.
    setToolTip(QStringLiteral("设置"));
    connect(this, &QAbstractButton::clicked, this, [this] { m_session.toggleSettings(); });
    connect(&m_session, &WorkspaceModel::settingsOpenChanged, this, &SettingsButton::refresh);
    // The signal reports later changes only, so the state at construction is read once here.
    refresh();
}

void SettingsButton::refresh()
{
    setTint(m_session.settingsOpen() ? Tint::Orange : Tint::Secondary);
    PanelAccessibility::setExpanded(this, m_session.settingsOpen());
}
