// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>

#include <functional>

class WorkspaceModel;
class NativeCard;

/// The popover's content: the arrow pointing at the status item above the card with a
/// 365-point workspace, as wide as the strip. The shell sizes the panel to sizeHint().
class MenuCalculatorView : public QWidget
{
    Q_OBJECT
public:
    static constexpr double workspaceHeight = 365;

    /// detach opens the standalone window.
    MenuCalculatorView(
        WorkspaceModel &session, std::function<void()> detach, QWidget *parent = nullptr);

    NativeCard *card() const { return m_card; }
    /// The arrow's frame: 20 × 10, its tip at the session's menuArrowX.
    QRectF arrowRect() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void applyAppearance();

    WorkspaceModel &m_session;
    NativeCard *m_card;
};
