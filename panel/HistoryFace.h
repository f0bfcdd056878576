// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "CalculationRecord.h"

#include <QAbstractButton>
#include <QFont>
#include <QList>
#include <QPointer>
#include <QRectF>
#include <QWidget>

class CalculatorKey;
class CalculatorPanel;

/// The copy control of one record in the history list: the record's result, a click puts it
/// on the clipboard (CopyResultIntent with the result fixed when the face was drawn). The
/// whole row is the hit area.
class HistoryRecordButton : public QAbstractButton
{
    Q_OBJECT
public:
    static constexpr double fontSize = 23;
    static constexpr double minimumScale = 0.5;

    HistoryRecordButton(const CalculationRecord &record, CalculatorPanel *panel, QWidget *parent);

    const CalculationRecord &record() const { return m_record; }
    static QFont labelFont();
    static double labelHeight();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    CalculationRecord m_record;
    QPointer<CalculatorPanel> m_panel;
};

/// The formula and time of one record in the history list: a click opens the record's steps
/// (CalculateIntent "记录:" with its identity). The face draws the texts; this is their hit
/// area.
class HistoryRecordDetailsButton : public QAbstractButton
{
    Q_OBJECT
public:
    HistoryRecordDetailsButton(
        const CalculationRecord &record, CalculatorPanel *panel, QWidget *parent);

    const CalculationRecord &record() const { return m_record; }

protected:
    void paintEvent(QPaintEvent *) override { }

private:
    CalculationRecord m_record;
    QPointer<CalculatorPanel> m_panel;
};

/// The widget's history face: the finished calculations three a page, newest first, with
/// paging, clearing and its undo; or, while a record is selected, its formula, result, time
/// and step lines four a page. Every control is a small key of the panel (CalculateIntent)
/// or a record's copy control; the face itself never changes the calculator, it follows the
/// panel's.
class HistoryFace : public QWidget
{
    Q_OBJECT
public:
    static constexpr double spacing = 10;
    static constexpr double rowSpacing = 3;
    static constexpr double footerSpacing = 7;
    /// The smallest number of steps that shows the step paging row.
    static constexpr int stepPagingMinimum = 5;

    enum class State { Empty, List, Details };

    HistoryFace(CalculatorPanel *panel, QWidget *parent = nullptr);
    ~HistoryFace() override;

    State state() const;
    /// "计算记录", or "计算过程" while a record is selected.
    QString title() const;
    /// The footer's texts ("1/2", "4 条记录"); empty in the details.
    QString pageText() const { return m_pageText; }
    QString countText() const { return m_countText; }
    /// The details' step lines as shown ("1.  2 + 3 = 5") and the step page text ("1/2",
    /// empty without paging).
    QStringList stepLines() const { return m_stepLines; }
    QString stepPageText() const { return m_stepPageText; }
    /// Divider lines drawn between records (list) or under the result (details).
    int dividerCount() const { return int(m_dividers.size()); }
    /// The small keys shown, in reading order, and one of them by its text.
    QList<CalculatorKey *> keys() const;
    CalculatorKey *key(const QString &text) const;
    QList<HistoryRecordButton *> recordButtons() const;
    QList<HistoryRecordDetailsButton *> detailsButtons() const;
    /// The lines a text of the face is drawn in (wrapped, the last one cut with an ellipsis
    /// when it runs out of lines); empty when the face shows no such text.
    QStringList linesOf(const QString &text) const;
    /// Where a text of the face is drawn; null when the face shows no such text.
    QRectF rectOf(const QString &text) const;
    /// The empty state's texts, for the empty face.
    static QStringList emptyTexts();

    /// A record's time of day in the user's locale (short format).
    static QString timeText(const CalculationRecord &record);

    /// Reads the panel's calculator again.
    void refresh();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return QSize(0, 0); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    enum class Tone { Primary, Secondary, Tertiary };
    struct Text
    {
        QRectF rect;
        QString text;
        QFont font;
        Tone tone = Tone::Primary;
        double scale = 1;
        QStringList lines;
        Qt::Alignment align = Qt::AlignLeft;
    };

    void rebuild();
    void layoutHeader(double &y);
    void layoutList(double top, double bottom);
    void layoutEmpty(double top, double bottom);
    void layoutDetails(double top);
    /// Lays out the footer row with its bottom at bottom; returns its top.
    double layoutFooter(double bottom);
    CalculatorKey *addKey(const QString &text, bool enabled);
    /// Draws text and reads it next, as an element of its own.
    void addText(const Text &text);
    Text fitted(const QString &text, const QFont &font, Tone tone, double width, int maxLines,
        double minimumScale, double maximumScale = 1.0) const;
    /// Fits the step lines into height: two lines each, smaller as needed down to their
    /// smallest scale, then one line each; lines that still find no room are left out rather
    /// than drawn over what follows.
    QList<Text> fittedSteps(const QStringList &lines, double width, double height) const;
    QColor color(Tone tone) const;

    CalculatorPanel *m_panel;
    bool m_dirty = true;
    QList<QPointer<CalculatorKey>> m_keys;
    QList<QPointer<HistoryRecordButton>> m_recordButtons;
    QList<QPointer<HistoryRecordDetailsButton>> m_detailsButtons;
    QList<QPointer<QWidget>> m_textElements;
    /// The face's parts in reading order: texts, keys and record controls.
    QList<QWidget *> m_reading;
    QList<Text> m_texts;
    QList<QRectF> m_dividers;
    QRectF m_emptyIcon;
    QString m_pageText;
    QString m_countText;
    QStringList m_stepLines;
    QString m_stepPageText;
};
