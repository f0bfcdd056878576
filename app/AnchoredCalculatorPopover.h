// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ShellGeometry.h"

#include <QObject>
#include <QSize>

#include <memory>

class CalculatorFloatingPanel;
class CalculatorSession;
class QWidget;

/// The calculator hanging under the tray icon: a floating panel whose calculator column is
/// centred under the icon as far as the screen allows, with the arrow pointing at the icon,
/// while the history sidebar grows to the left and the settings rail to the right.
class AnchoredCalculatorPopover : public QObject
{
    Q_OBJECT
public:
    explicit AnchoredCalculatorPopover(QObject *parent = nullptr);
    ~AnchoredCalculatorPopover() override;

    CalculatorFloatingPanel *panel() const { return m_panel.get(); }

    /// The session whose history width places the panel and that gets the arrow position.
    void setSession(CalculatorSession *session) { m_session = session; }
    /// The hosted view, installed in the panel (which owns it).
    void setContentView(QWidget *view);
    QWidget *contentView() const;

    QSize contentSize() const { return m_contentSize; }
    /// Resizes the panel; once it has been shown, the layout is applied again even while it
    /// is hidden, so it reopens in the right place.
    void setContentSize(QSize size);

    bool isShown() const;
    /// Shows the panel under icon, a rectangle in screen coordinates.
    void show(const QRect &icon);
    void close();

    const shell::PopoverAnchor &anchor() const { return m_anchor; }
    bool isAnchored() const { return m_anchored; }

private:
    void layout();

    std::unique_ptr<CalculatorFloatingPanel> m_panel;
    CalculatorSession *m_session = nullptr;
    shell::PopoverAnchor m_anchor;
    bool m_anchored = false;
    QSize m_contentSize { shell::calculatorWidth, shell::popoverHeight };
};
