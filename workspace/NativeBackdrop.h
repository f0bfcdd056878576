// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>

class WorkspaceModel;

/// The faint plate behind the settings rail, uncovered from its left edge as the rail
/// opens. Fills the card and never takes clicks.
class NativeBackdrop : public QWidget
{
    Q_OBJECT
public:
    explicit NativeBackdrop(WorkspaceModel &session, QWidget *parent = nullptr);

    /// The plate's rectangle in a card of the given size at these widths (before the clip
    /// to the rail's width).
    static QRectF plateRect(const QSizeF &card, double historyWidth);
    /// The part of the card the plate may show in: the rail column.
    static QRectF railClip(const QSizeF &card, double historyWidth, double railWidth);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    WorkspaceModel &m_session;
};
