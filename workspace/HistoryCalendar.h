// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDate>
#include <QFrame>
#include <QPainterPath>

class QCalendarWidget;
class QPushButton;

/// The calendar popover of the history sidebar: a month calendar labelled "选择日期" that
/// offers no day after the one it was opened on, and the button "查看记录".
class HistoryCalendar : public QFrame
{
    Q_OBJECT
public:
    static constexpr int popoverWidth = 260;
    static constexpr int padding = 16;
    static constexpr int spacing = 12;

    /// latest is the last day that can be picked (today when the popover is built).
    HistoryCalendar(const QDate &picked, const QDate &latest, QWidget *parent = nullptr);

    QDate pickedDate() const;
    /// Picks a day as a click on the calendar would; days after latest are refused.
    void pick(const QDate &date);
    QCalendarWidget *calendar() const { return m_calendar; }
    QPushButton *showButton() const { return m_show; }
    /// The edge that carries the arrow pointing at the anchor.
    Qt::Edge arrowEdge() const { return m_arrowEdge; }

    /// Shows the popover above anchor (its arrow on the anchor's top edge), below it when
    /// there is no room above, kept on the anchor's screen.
    void popUp(QWidget *anchor);

Q_SIGNALS:
    void datePicked(const QDate &date);
    void showRequested();
    void closed();

protected:
    void hideEvent(QHideEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    /// Puts the arrow on the given edge (top or bottom), its tip tipX from the left edge.
    void setArrow(Qt::Edge edge, double tipX);
    /// The card with its arrow, inset by the given amount.
    QPainterPath outline(double inset = 0) const;

    Qt::Edge m_arrowEdge = Qt::BottomEdge;
    double m_arrowTipX = popoverWidth / 2.0;
    QCalendarWidget *m_calendar;
    QPushButton *m_show;
};
