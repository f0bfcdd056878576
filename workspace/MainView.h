// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>

#include <functional>

class WorkspaceModel;
class NativeCard;

/// The standalone window's content: the card with a 385-point workspace. The window around
/// it is transparent, so only the card is seen; the shell sizes the window to sizeHint().
class MainView : public QWidget
{
    Q_OBJECT
public:
    static constexpr double workspaceHeight = 385;

    /// dock returns the app to the menu bar.
    MainView(WorkspaceModel &session, std::function<void()> dock, QWidget *parent = nullptr);

    NativeCard *card() const { return m_card; }
    QSize sizeHint() const override;

private:
    void applyAppearance();

    NativeCard *m_card;
};
