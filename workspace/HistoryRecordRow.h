// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "CalculationRecord.h"

#include "Clock.h"

#include <QWidget>

#include <memory>

class NativePlainButton;

/// The text block of a history row: formula, time of day and result. A click copies (or,
/// in selection mode, ticks) the record; a long press enters selection mode. It is the
/// record's Tab stop: Space or Return does what a click does, the Menu key, Shift+F10 or
/// Delete enters selection mode, Delete in selection mode deletes, the arrows step through
/// the records.
class HistoryRecordText : public QWidget
{
    Q_OBJECT
public:
    static constexpr int longPressMs = 450;
    static constexpr int longPressSlop = 10;

    explicit HistoryRecordText(QWidget *parent = nullptr);
    ~HistoryRecordText() override;
    /// Forgets the shaped texts (a row that leaves the view keeps none).
    void dropLayout();

    void setRecord(const CalculationRecord &record, const QString &timeOfDay);
    void setEditing(bool editing);
    bool isEditing() const { return m_editing; }
    /// Ticked in selection mode: its checked state for a screen reader.
    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }
    /// Whether any of the block lies in the visible part of the list it scrolls in.
    bool isInView() const;

    /// The formula, " 等于 " and the result, as announced.
    QString accessibleText() const;
    /// The formula line as drawn at the current width: wrapped onto at most a few lines,
    /// ending in "…" where the formula runs on.
    QString shownFormula() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

    /// The accessibility actions of the block.
    static QString copyActionName();
    static QString manageActionName();
    /// Runs an accessibility action by name; false for an unknown one.
    bool runAction(const QString &name);

Q_SIGNALS:
    void tapped();
    void longPressed();
    void copyRequested();
    void manageRequested();
    /// Delete in selection mode.
    void deleteRequested();
    /// An arrow key: the next record (1) or the one before (-1).
    void stepRequested(int step);
    void focused();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;

private:
    struct Layout;
    /// The shaped texts for width, kept until the record or the width changes.
    const Layout &layoutFor(int width) const;
    void cancelPress();

    QString m_formula;
    QString m_result;
    QString m_time;
    bool m_editing = false;
    bool m_selected = false;
    mutable std::unique_ptr<Layout> m_layout;
    bool m_pressing = false;
    QPoint m_pressPos;
    platform::Clock::TimerId m_longPressTimer = 0;
};

/// One record of the history sidebar: the tick box and trash button of selection mode
/// around the text block.
class HistoryRecordRow : public QWidget
{
    Q_OBJECT
public:
    explicit HistoryRecordRow(QWidget *parent = nullptr);
    /// The fonts a row draws in: formula, time, result.
    static QList<QFont> fonts();

    void setRecord(const CalculationRecord &record, const QString &timeOfDay);
    void setEditing(bool editing);
    void setSelected(bool selected);

    QUuid recordId() const { return m_id; }
    const CalculationRecord &record() const { return m_record; }
    HistoryRecordText *textBlock() const { return m_text; }
    NativePlainButton *selectionBox() const { return m_box; }
    NativePlainButton *trashButton() const { return m_trash; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

Q_SIGNALS:
    void copyRequested(const QUuid &id);
    void manageRequested();
    void toggleRequested(const QUuid &id);
    void deleteRequested(const QUuid &id);
    /// Delete typed on the record in selection mode: the ticked records go, or this one.
    void deleteKeyPressed(const QUuid &id);
    void stepRequested(const QUuid &id, int step);
    void focused(const QUuid &id);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void updateTexts();
    void relayout();
    int contentHeight(int width) const;

    CalculationRecord m_record;
    QUuid m_id;
    bool m_editing = false;
    bool m_selected = false;
    NativePlainButton *m_box;
    HistoryRecordText *m_text;
    NativePlainButton *m_trash;
};
