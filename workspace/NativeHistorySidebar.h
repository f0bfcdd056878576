// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Calculator.h"
#include "HistoryDay.h"
#include "HistorySelection.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QTimeZone>
#include <QWidget>

#include <functional>

class HistoryCalendar;
class HistoryNote;
class HistoryRecordRow;
class NativePlainButton;
class OverlayScrollIndicator;
class QScrollArea;

/// The app's day-by-day view of the history: today, yesterday or a day picked in a
/// calendar, newest first. A click copies a record's result, a long press switches to
/// selection mode, where records are ticked and deleted; a deletion can be undone.
///
/// The sidebar never changes the calculator: every change leaves as a key text through the
/// action, and the host hands back the new calculator with setCalculator(). Its own state is
/// only what it shows: the day, the selection mode and the selection.
class NativeHistorySidebar : public QWidget
{
    Q_OBJECT
public:
    using Action = std::function<void(const QString &key)>;
    /// The host's calculator, read whenever the sidebar lists its history.
    using Source = std::function<const Calculator &()>;

    static constexpr int spacing = 12;
    static constexpr int barSpacing = 7;
    static constexpr int barButtonEdge = 22;

    NativeHistorySidebar(const Calculator &calculator, Action action, QWidget *parent = nullptr);
    /// Keeps no copy of the history: a host that changes its list in place would otherwise
    /// have to duplicate a long one on every new record.
    NativeHistorySidebar(Source source, Action action, QWidget *parent = nullptr);
    ~NativeHistorySidebar() override;

    /// Matches and loads the faces of the sizes the sidebar draws in, Chinese ones included,
    /// by shaping its texts once: the app calls it after its first frame, so that the first
    /// opening of the history does not wait for the font machinery.
    static void prepareFonts();

    /// Renders a new state; only its history and clearedRecords are read.
    void setCalculator(const Calculator &calculator);
    /// The source's history changed (or the day did): lists it again.
    void historyChanged();
    const Calculator &calculator() const;
    void setAction(Action action);

    /// The zone in which records are sorted into days (the system's unless set).
    void setTimeZone(const QTimeZone &zone);
    QTimeZone timeZone() const { return m_zone; }

    HistoryPeriod period() const { return m_day.period; }
    QDateTime customDate() const { return m_day.customDate; }
    /// The calendar's binding: changes the chosen day, not the period listed.
    void setCustomDate(const QDateTime &date);
    bool datePickerOpen() const;
    bool editing() const { return m_selection.editing(); }
    QSet<QUuid> selected() const { return m_selection.selected(); }
    /// The records listed: those of the chosen day, newest first.
    QList<CalculationRecord> records() const;
    QString periodTitle() const;

    /// Ticks or unticks a record.
    void toggle(const QUuid &id);
    /// Sends "删除记录:" with the identity texts of ids, sorted and joined by ",", and drops
    /// them from the selection.
    void deleteRecords(const QSet<QUuid> &ids);
    /// Lists another day; always leaves selection mode.
    void showPeriod(HistoryPeriod period);
    /// Enters selection mode (long press, or the accessibility action "管理记录").
    void manageRecords();
    /// The done button: leaves selection mode with nothing ticked.
    void finishSelection();
    /// The delete-selected button.
    void deleteSelected();
    void openDatePicker();
    void closeDatePicker();
    /// "查看记录" in the calendar: lists the chosen day.
    void showPickedDay();
    /// The undo button.
    void undoDeletion();

    /// Parts, for the host and for tests. Rows exist only for the records in view (and a
    /// little beyond), in listed order.
    QList<HistoryRecordRow *> rows() const { return m_rows; }
    HistoryRecordRow *row(const QUuid &id) const;
    /// Scrolls the list so that the row of a listed record is in view.
    void scrollToRecord(const QUuid &id);
    NativePlainButton *deleteSelectedButton() const { return m_deleteSelected; }
    NativePlainButton *doneButton() const { return m_done; }
    NativePlainButton *todayButton() const { return m_today; }
    NativePlainButton *yesterdayButton() const { return m_yesterday; }
    NativePlainButton *otherDayButton() const { return m_otherDay; }
    NativePlainButton *undoButton() const { return m_undo; }
    HistoryNote *heading() const { return m_heading; }
    HistoryNote *emptyMessage() const { return m_empty; }
    HistoryCalendar *calendar() const;
    QScrollArea *scrollArea() const { return m_scroll; }
    OverlayScrollIndicator *scrollIndicator() const { return m_scrollIndicator; }
    /// Scrolls the list so that its start is at the top.
    void scrollToTop();
    /// The controls Tab reaches just before and just after the sidebar's own.
    void setTabNeighbours(QWidget *before, QWidget *after);

    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    bool event(QEvent *event) override;

private:
    void send(const QString &key);
    void relist();
    void refresh();
    void relayout();
    void layoutList();
    HistoryRecordRow *makeRow();
    void chainTabs();
    /// Moves the focus from a record to the one step records after it, scrolling it in.
    void focusStep(const QUuid &from, int step);
    void setPeriod(HistoryPeriod period);

    Calculator m_own;
    Source m_source;
    Action m_action;
    QTimeZone m_zone;
    HistoryDay m_day;
    HistorySelection m_selection;

    QWidget *m_bar;
    NativePlainButton *m_deleteSelected;
    NativePlainButton *m_done;
    QScrollArea *m_scroll;
    OverlayScrollIndicator *m_scrollIndicator = nullptr;
    QWidget *m_content;
    HistoryNote *m_heading;
    HistoryNote *m_empty;
    /// The records listed, newest first, and the rows of those in view.
    QList<CalculationRecord> m_listed;
    bool m_hasCleared = false;
    QList<HistoryRecordRow *> m_rows;
    /// Measured row heights by record, for the width and mode they were measured at; rows
    /// not yet seen count as the last height measured.
    QHash<QUuid, int> m_heights;
    int m_heightsWidth = -1;
    bool m_heightsEditing = false;
    int m_estimate = 0;
    QWidget *m_periodButtons;
    NativePlainButton *m_today;
    NativePlainButton *m_yesterday;
    NativePlainButton *m_otherDay;
    NativePlainButton *m_undo;
    QPointer<HistoryCalendar> m_calendar;
    bool m_layingOut = false;
    QPointer<QWidget> m_tabBefore;
    QPointer<QWidget> m_tabAfter;
};

/// A line of secondary text of the sidebar (the period heading, the empty message).
class HistoryNote : public QWidget
{
    Q_OBJECT
public:
    explicit HistoryNote(QWidget *parent = nullptr);
    void setText(const QString &text);
    QString text() const { return m_text; }
    void setAlignment(Qt::Alignment alignment);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_text;
    Qt::Alignment m_alignment = Qt::AlignLeft | Qt::AlignVCenter;
};
