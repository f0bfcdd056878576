// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "NativePlainButton.h"

class WorkspaceModel;

/// The gear at the header's right end: opens or closes the settings rail, orange while open.
class SettingsButton : public NativePlainButton
{
    Q_OBJECT
public:
    explicit SettingsButton(WorkspaceModel &session, QWidget *parent = nullptr);

private:
    void refresh();

    WorkspaceModel &m_session;
};
