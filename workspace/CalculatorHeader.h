// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>

class WorkspaceModel;
class HistoryButton;
class SettingsButton;

/// The 33-point row above the workspace: the history button at the left end, the settings
/// button at the right end, both moving outwards as the strip widens.
class CalculatorHeader : public QWidget
{
    Q_OBJECT
public:
    static constexpr int height = 33;

    explicit CalculatorHeader(WorkspaceModel &session, QWidget *parent = nullptr);

    HistoryButton *historyButton() const { return m_history; }
    SettingsButton *settingsButton() const { return m_settings; }

private:
    HistoryButton *m_history;
    SettingsButton *m_settings;
};
