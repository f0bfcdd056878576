// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Desktop.h"

#include <QPainterPath>
#include <QWidget>

#include <functional>
#include <optional>

class CalculatorHeader;
class WorkspaceModel;
class NativeBackdrop;
class NativeWorkspace;

/// The rounded card both root views show: the header above the workspace, the rail's
/// backdrop and the skin background behind them, all clipped to a 20-point rounded
/// rectangle.
class NativeCard : public QWidget
{
    Q_OBJECT
public:
    static constexpr qreal cornerRadius = 20;

    NativeCard(WorkspaceModel &session, double workspaceHeight, bool windowMode,
        std::function<void()> switchMode, QWidget *parent = nullptr);

    /// The scheme an "appearance" text asks for: "system" none (the desktop's), "dark" dark,
    /// any other text light.
    static std::optional<platform::ColorScheme> schemeForAppearance(const QString &appearance);
    /// The stored "appearance" and "skin", or their defaults.
    static QString appearance();
    static QString skin();

    CalculatorHeader *header() const { return m_header; }
    NativeWorkspace *workspace() const { return m_workspace; }
    NativeBackdrop *backdrop() const { return m_backdrop; }

    /// Where the popover's arrow stands on the card's top edge (x from the card's left), which
    /// makes the top corner under it smaller; none in the window.
    void setArrowTip(std::optional<double> x);
    /// The card's outline in rect: corners of cornerRadius, but for the top ones under an
    /// arrow whose tip is at arrowTip (x from rect's left).
    static QPainterPath outline(const QRectF &rect, std::optional<double> arrowTip);

    /// Applies a scheme to the card and everything in it (the panel included).
    void applyScheme(std::optional<platform::ColorScheme> scheme);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void syncSize();

    WorkspaceModel &m_session;
    const double m_workspaceHeight;
    NativeBackdrop *m_backdrop;
    CalculatorHeader *m_header;
    NativeWorkspace *m_workspace;
    std::optional<double> m_arrowTip;
    /// The stored skin, followed through the defaults' changes rather than read on every
    /// paint (a read opens the settings file).
    QString m_skin;
};
