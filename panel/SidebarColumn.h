// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QPointer>
#include <QWidget>

class HistoryUnfoldEffect;

/// The block of the sidebar column: 230 points wide, the sidebar card behind the sidebar,
/// which sits inside 20 points of padding.
class SidebarBlock : public QWidget
{
    Q_OBJECT
public:
    explicit SidebarBlock(QWidget *parent);

    void setSidebar(QWidget *sidebar);
    QWidget *sidebar() const { return m_sidebar; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QPointer<QWidget> m_sidebar;
};

/// The app's sidebar column: as wide as the sidebar's current width, showing the right-hand
/// part of the 230-point block, with the unfold effect applied to the block. The sidebar takes
/// clicks and is visible to accessibility only while the history is shown; while it folds
/// away it is drawn, not shown.
class SidebarColumn : public QWidget
{
    Q_OBJECT
public:
    explicit SidebarColumn(QWidget *parent);

    void setSidebar(QWidget *sidebar);
    QWidget *sidebar() const { return m_block->sidebar(); }
    SidebarBlock *block() const { return m_block; }
    HistoryUnfoldEffect *effect() const { return m_effect; }

    /// Places the column (panel coordinates) and applies width, progress and history state.
    void apply(const QRectF &column, double progress, bool reduceMotion, bool historyShown);

private:
    SidebarBlock *m_block;
    HistoryUnfoldEffect *m_effect;
};
