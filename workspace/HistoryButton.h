// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "NativePlainButton.h"

class WorkspaceModel;

/// The clock at the header's left end: flips the history open or shut ("翻转"), orange while
/// the history is shown.
class HistoryButton : public NativePlainButton
{
    Q_OBJECT
public:
    explicit HistoryButton(WorkspaceModel &session, QWidget *parent = nullptr);

private:
    void refresh();

    WorkspaceModel &m_session;
};
