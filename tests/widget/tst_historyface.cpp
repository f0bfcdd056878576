// SPDX-License-Identifier: GPL-3.0-or-later
#include "CalculatorFace.h"
#include "CalculatorKey.h"
#include "CalculatorKeys.h"
#include "CalculatorPanel.h"
#include "HistoryFace.h"
#include "ScreenshotTestMain.h"
#include "TestEnvironment.h"
#include "WidgetCalculatorView.h"
#include "WidgetFixtures.h"
#include "WidgetRenderer.h"

#include <QAccessible>
#include <QDir>
#include <QTest>

#include <memory>

// The widget's history face: which parts it shows for each calculator, and what its
// controls hand over.

namespace {

// Checks the history side of the calculator widget from the outside. A test builds a Calculator,
// shows it with viewOf() and reads texts, keys and geometry back from the face. Clicks end in one
// of two performers: RecordingPerformer only stores the intents, while RedrawingPerformer presses
// the key on its calculator and hands the view a new entry inside the click. m_performer is shared
// between tests, so a test that checks its intents clears them just before clicking. In the data
// tables, absent marks a page that is left at the calculator's default.
constexpr qint64 absent = -1;

// Keeps the order of the list, so comparing the result checks the order of the keys as well as
// which ones are there.
QStringList keyTexts(const QList<CalculatorKey *> &keys)
{
    QStringList texts;
    for (const CalculatorKey *key : keys)
        texts << key->key();
    return texts;
}

QStringList disabledKeys(const QList<CalculatorKey *> &keys)
{
    QStringList texts;
    for (const CalculatorKey *key : keys) {
        if (!key->isEnabled())
            texts << key->key();
    }
    return texts;
}

// What a screen reader reads of an element's shown children, in their order.
QStringList shownNames(QWidget *widget)
{
    QStringList names;
    QAccessibleInterface *element = QAccessible::queryAccessibleInterface(widget);
    for (int i = 0; i < element->childCount(); ++i) {
        QAccessibleInterface *child = element->child(i);
        // Children that are hidden at the moment still belong to the element, so they have to be
        // filtered out by state.
        if (!child->state().invisible)
            names << child->text(QAccessible::Name);
    }
    return names;
}

} // namespace

// The host redraws the widget before the click that asked for it has returned.
class RedrawingPerformer final : public IntentPerformer
{
public:
    void perform(const AppIntent &intent) override
    {
        // Only a CalculateIntent changes the calculator. Any other intent, such as copying a
        // result, still reaches the redraw below with the calculator as it was.
        if (const auto *calculate = std::get_if<CalculateIntent>(&intent))
            calculator.press(calculate->key);
        view->setEntry(Entry(QDateTime::currentDateTime(), calculator));
    }
    Calculator calculator;
    // Not owned, and used without a null check, so it must be set before the first click. The
    // tests create the performer before the view, so the view is destroyed first and never
    // outlives the performer it points to.
    WidgetCalculatorView *view = nullptr;
};

// Qt Test runs the private slots as tests and calls a slot ending in _data first to fill the rows
// of its namesake. The helpers stay out of the slots section so that they are not taken for tests.
class HistoryFaceTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void faces_data();
    void faces();
    void readsInOrder_data();
    void readsInOrder();
    void recordCopiesItsResult();
    void longFormulasWrap();
    void longStepsKeepClearOfThePaging_data();
    void longStepsKeepClearOfThePaging();
    void formulaAndTimeOpenTheSteps();
    void keysCarryTheirIntent();
    void followsTheCalculator();
    void redrawnWithinTheClick();
    void focusStaysWhereTheUserWas();
    void screenshots();

private:
    std::unique_ptr<WidgetCalculatorView> viewOf(const Calculator &calculator);
    HistoryFace *faceOf(const WidgetCalculatorView &view) const;

    // Created once in initTestCase(), before the first view, and kept until the test object goes.
    std::unique_ptr<TestEnvironment> m_env;
    RecordingPerformer m_performer;
};

void HistoryFaceTest::initTestCase()
{
    m_env = std::make_unique<TestEnvironment>();
}

// Shows a view of the calculator that reports to m_performer; a test that needs another performer
// replaces it afterwards. The fixed light scheme and the size taken from sizeHint() keep the
// result independent of the desktop's scheme and of a window manager.
std::unique_ptr<WidgetCalculatorView> HistoryFaceTest::viewOf(const Calculator &calculator)
{
    auto view
        = std::make_unique<WidgetCalculatorView>(Entry(QDateTime::currentDateTime(), calculator));
    view->setEnvironmentScheme(platform::ColorScheme::Light);
    view->setIntentPerformer(&m_performer);
    view->resize(view->sizeHint());
    // Has to be set before show(): the widget then counts as visible and gets its layout, which
    // the isVisible() and geometry checks need, but no window appears on the screen.
    view->setAttribute(Qt::WA_DontShowOnScreen);
    view->show();
    return view;
}

// Gives null when the panel's history widget is of another class. The pointer is good only as long
// as the view lives, so callers keep the view in a variable.
HistoryFace *HistoryFaceTest::faceOf(const WidgetCalculatorView &view) const
{
    return qobject_cast<HistoryFace *>(view.panel()->historyFace());
}

// The first five columns describe the calculator to build, the others what the face must then
// show. A selectedSteps of -1 means that no record is open; 0 or more opens one whose record has
// that many steps, but at least one.
void HistoryFaceTest::faces_data()
{
    QTest::addColumn<int>("records");
    QTest::addColumn<int>("cleared");
    QTest::addColumn<qint64>("historyPage");
    QTest::addColumn<int>("selectedSteps");
    QTest::addColumn<qint64>("stepPage");
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("pageText");
    QTest::addColumn<QString>("countText");
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<QStringList>("disabled");
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("dividers");
    QTest::addColumn<QStringList>("stepLines");
    QTest::addColumn<QString>("stepPageText");

    const int empty = int(HistoryFace::State::Empty);
    const int list = int(HistoryFace::State::List);
    const int details = int(HistoryFace::State::Details);
    const QStringList footer { "翻转", "上一页", "下一页", "清空记录" };
    const QStringList none;
    // Builds the expected step lines, numbered from 1, while the fixture counts its steps from 0:
    // its fifth step reads "4 + 1 = 5", so lines(5, 5) gives "5.  4 + 1 = 5".
    auto lines = [](int from, int to) {
        QStringList result;
        for (int i = from; i <= to; ++i)
            result << QStringLiteral("%1.  %2 + 1 = %3").arg(i).arg(i - 1).arg(i);
        return result;
    };

    QTest::newRow("nothing at all")
        << 0 << 0 << absent << -1 << absent << empty << "0/0"
        << "0 条记录" << footer << QStringList { "上一页", "下一页", "清空记录" } << 0 << 0 << none
        << "";
    // With records to bring back, the undo key takes the place of the clear key and is enabled,
    // while both page keys stay disabled.
    QTest::newRow("nothing, two cleared")
        << 0 << 2 << absent << -1 << absent << empty << "0/0"
        << "0 条记录" << QStringList { "翻转", "上一页", "下一页", "撤销清空" }
        << QStringList { "上一页", "下一页" } << 0 << 0 << none << "";
    // A page holds three rows, so three records fill exactly one page, and the two dividers stand
    // between the rows.
    QTest::newRow("3 records") << 3 << 0 << absent << -1 << absent << list << "1/1"
                               << "3 条记录" << footer << QStringList { "上一页", "下一页" } << 3
                               << 2 << none << "";
    QTest::newRow("4 records, page 0")
        << 4 << 0 << qint64(0) << -1 << absent << list << "1/2"
        << "4 条记录" << footer << QStringList { "上一页" } << 3 << 2 << none << "";
    QTest::newRow("4 records, page 1")
        << 4 << 0 << qint64(1) << -1 << absent << list << "2/2"
        << "4 条记录" << footer << QStringList { "下一页" } << 1 << 0 << none << "";
    // Seven records make three pages of 3, 3 and 1 rows, so a stored page 9 falls back to the last
    // one. The one cleared record does not bring up the undo key as long as there are records to
    // clear.
    QTest::newRow("7 records, page 9 shows the last")
        << 7 << 1 << qint64(9) << -1 << absent << list << "3/3"
        << "7 条记录" << footer << QStringList { "下一页" } << 1 << 0 << none << "";
    // Four steps fit on one page, so the step paging keys and the page text are left out
    // altogether; a fifth step, as in the next row, brings them in.
    QTest::newRow("details, 4 steps")
        << 4 << 0 << absent << 4 << absent << details << ""
        << "" << QStringList { "翻转", "返回记录" } << none << 0 << 1 << lines(1, 4) << "";
    QTest::newRow("details, 5 steps")
        << 1 << 0 << absent << 5 << qint64(0) << details << ""
        << "" << QStringList { "翻转", "返回记录", "过程上一页", "过程下一页" }
        << QStringList { "过程上一页" } << 0 << 1 << lines(1, 4) << "1/2";
    QTest::newRow("details, 5 steps, page 1")
        << 1 << 0 << absent << 5 << qint64(1) << details << ""
        << "" << QStringList { "翻转", "返回记录", "过程上一页", "过程下一页" }
        << QStringList { "过程下一页" } << 0 << 1 << lines(5, 5) << "2/2";
    // Nine steps make pages of 4, 4 and 1. The middle one shows steps 5 to 8 and is the case where
    // both paging keys are enabled.
    QTest::newRow("details, 9 steps, page 1")
        << 2 << 0 << absent << 9 << qint64(1) << details << ""
        << "" << QStringList { "翻转", "返回记录", "过程上一页", "过程下一页" } << none << 0 << 1
        << lines(5, 8) << "2/3";
    QTest::newRow("details, 9 steps, page 2")
        << 2 << 0 << absent << 9 << qint64(2) << details << ""
        << "" << QStringList { "翻转", "返回记录", "过程上一页", "过程下一页" }
        << QStringList { "过程下一页" } << 0 << 1 << lines(9, 9) << "3/3";
    // The step page is not pulled back into range as the history page is: index 4 of two pages
    // reads "5/2", shows no lines and leaves only the way back enabled.
    QTest::newRow("details, stored step page beyond the end")
        << 1 << 0 << absent << 5 << qint64(4) << details << ""
        << "" << QStringList { "翻转", "返回记录", "过程上一页", "过程下一页" }
        << QStringList { "过程下一页" } << 0 << 1 << none << "5/2";
}

void HistoryFaceTest::faces()
{
    QFETCH(int, records);
    QFETCH(int, cleared);
    QFETCH(qint64, historyPage);
    QFETCH(int, selectedSteps);
    QFETCH(qint64, stepPage);

    // Without a selection selectedSteps is -1, and qMax turns that into one step per record.
    Calculator calculator = calculatorWithRecords(records, qMax(1, selectedSteps));
    if (cleared > 0)
        calculator.clearedRecords = calculatorWithRecords(cleared).history();
    // The optional fields are written only when the row gives a value, so the other rows also
    // cover a calculator on which no page was ever stored.
    if (historyPage != absent)
        calculator.historyPage = historyPage;
    // Opens the oldest record. last() needs a list that is not empty, so a row with selectedSteps
    // of 0 or more must have at least one record.
    if (selectedSteps >= 0)
        calculator.selectedRecordID = calculator.history().last().identityText();
    if (stepPage != absent)
        calculator.stepPage = stepPage;

    const auto view = viewOf(calculator);
    HistoryFace *face = faceOf(*view);
    QVERIFY(face);
    QVERIFY(face->isVisible());
    QVERIFY(!view->panel()->calculatorFace()->isVisible());

    QTEST(int(face->state()), "state");
    QTEST(face->pageText(), "pageText");
    QTEST(face->countText(), "countText");
    QTEST(keyTexts(face->keys()), "keys");
    QTEST(disabledKeys(face->keys()), "disabled");
    QTEST(int(face->recordButtons().size()), "rows");
    QTEST(face->dividerCount(), "dividers");
    QTEST(face->stepLines(), "stepLines");
    QTEST(face->stepPageText(), "stepPageText");
    QCOMPARE(face->title(),
        selectedSteps >= 0 ? QStringLiteral("计算过程") : QStringLiteral("计算记录"));

    // Every key shown lies inside the face, none on top of another.
    const QList<CalculatorKey *> keys = face->keys();
    // Starting j at i + 1 compares each pair once. geometry() is relative to a key's parent, so
    // the check against the face's rect() relies on the keys being direct children of the face.
    for (qsizetype i = 0; i < keys.size(); ++i) {
        QVERIFY2(face->rect().contains(keys[i]->geometry()), qPrintable(keys[i]->key()));
        for (qsizetype j = i + 1; j < keys.size(); ++j)
            QVERIFY(!keys[i]->geometry().intersects(keys[j]->geometry()));
    }
    // Rows are newest first from the shown page on.
    const QList<HistoryRecordButton *> buttons = face->recordButtons();
    // Three rows per page: on page index 2 first is 6, so the single button of the seven-record
    // row must hold history().at(6). In the details state there are no record buttons and the loop
    // does not run.
    const qsizetype first = qsizetype(calculator.page()) * 3;
    for (qsizetype i = 0; i < buttons.size(); ++i)
        QCOMPARE(buttons[i]->record().id, calculator.history().at(first + i).id);
}

void HistoryFaceTest::readsInOrder_data()
{
    QTest::addColumn<int>("records");
    QTest::addColumn<int>("selectedSteps");
    // "{time}", "{formula}" and "{result}" stand for the newest record's.
    QTest::addColumn<QStringList>("names");
    // Unlike the key lists in faces_data(), this includes the labels between the keys, as a screen
    // reader meets them. Only the empty row can use it, since the page and count texts differ with
    // records.
    const QStringList footer { "上一页", "0/0", "下一页", "0 条记录", "清空记录" };
    QTest::newRow("empty") << 0 << -1
                           << QStringList { "计算记录", "返回计算器", "还没有计算记录",
                                  "完成计算后，公式和结果会保存在这里" }
            + footer;
    QTest::newRow("one record") << 1 << -1
                                << QStringList { "计算记录", "返回计算器", "{formula} =", "{time}",
                                       "查看计算过程：{formula}", "复制计算结果：{result}",
                                       "上一页", "1/1", "下一页", "1 条记录", "清空记录" };
    // Of the five steps only the four on the first page are read, followed by the paging row. The
    // key to the previous page is disabled there but still has its place in the order.
    QTest::newRow("steps") << 1 << 5
                           << QStringList { "计算过程", "返回计算器", "返回记录", "{time}",
                                  "{formula} =", "{result}", "1.  0 + 1 = 1", "2.  1 + 1 = 2",
                                  "3.  2 + 1 = 3", "4.  3 + 1 = 4", "过程上一页", "1/2",
                                  "过程下一页" };
}

void HistoryFaceTest::readsInOrder()
{
    QFETCH(int, records);
    QFETCH(int, selectedSteps);
    QFETCH(QStringList, names);
    Calculator calculator = calculatorWithRecords(records, qMax(1, selectedSteps));
    // Selects the newest record, the same one the placeholders are filled from below; the two must
    // agree for the details row to match.
    if (selectedSteps >= 0)
        calculator.selectedRecordID = calculator.history().first().identityText();
    if (records > 0) {
        const CalculationRecord newest = calculator.history().first();
        // Uses the face's own formatter, so the expected name follows the format of the time and
        // does not repeat it here.
        names.replaceInStrings(QStringLiteral("{time}"), HistoryFace::timeText(newest));
        names.replaceInStrings(QStringLiteral("{formula}"), newest.formula);
        names.replaceInStrings(QStringLiteral("{result}"), newest.result);
    }
    const auto view = viewOf(calculator);
    HistoryFace *face = faceOf(*view);
    QCOMPARE(shownNames(face), names);
    // Tab goes the same way through the controls.
    QList<QWidget *> chain;
    // The focus chain is a ring through the whole window, so the walk ends when the next widget is
    // the first key again. The limit of 12 controls is above the six that the fullest row has:
    // four keys, a details button and a copy button.
    for (QWidget *w = face->keys().first(); chain.size() < 12; w = w->nextInFocusChain()) {
        // Takes only visible widgets of the face that accept Tab. Whether they are enabled is not
        // asked, because the count below is made against keys(), which lists disabled keys too.
        if (face->isAncestorOf(w) && w->isVisible() && (w->focusPolicy() & Qt::TabFocus))
            chain << w;
        if (w->nextInFocusChain() == face->keys().first())
            break;
    }
    QStringList tabbed;
    for (QWidget *w : chain)
        tabbed << QAccessible::queryAccessibleInterface(w)->text(QAccessible::Name);
    // Checked before the order, since a control missing from the chain would also drop out of the
    // filtered list below and go unnoticed.
    QCOMPARE(tabbed.size(),
        face->keys().size() + face->recordButtons().size() + face->detailsButtons().size());
    QStringList controls;
    // Reduces the expected names to those of controls but keeps their reading order; the labels
    // fall out. For the empty face this leaves the flip key, both page keys and the clear key.
    for (const QString &name : std::as_const(names)) {
        if (tabbed.contains(name))
            controls << name;
    }
    QCOMPARE(tabbed, controls);
}

void HistoryFaceTest::recordCopiesItsResult()
{
    Calculator calculator = calculatorWithRecords(5);
    // The second page of five records holds indexes 3 and 4, whose results are 4 and 5, so the
    // second button must copy "5".
    calculator.historyPage = 1;
    const auto view = viewOf(calculator);
    const QList<HistoryRecordButton *> buttons = faceOf(*view)->recordButtons();
    QCOMPARE(buttons.size(), 2);
    QCOMPARE(buttons[1]->accessibleName(), QStringLiteral("复制计算结果：5"));
    QCOMPARE(buttons[1]->toolTip(), QStringLiteral("点击复制结果"));

    m_performer.intents.clear();
    // Anywhere on the row, also far right of the short text.
    QTest::mouseClick(buttons[1], Qt::LeftButton, {}, QPoint(buttons[1]->width() - 3, 5));
    QCOMPARE(m_performer.intents.size(), 1);
    QCOMPARE(m_performer.intents.first(), AppIntent(CopyResultIntent(QStringLiteral("5"))));
}

void HistoryFaceTest::longFormulasWrap()
{
    Calculator calculator = calculatorWithRecords(2);
    QString formula = QStringLiteral("1");
    // Each round wraps the formula in another pair of brackets: (1 + 2222), then ((1 + 2222) +
    // 3333), up to 58 additions, far more than the lines allowed can hold.
    for (int i = 2; i < 60; ++i)
        formula = QStringLiteral("(%1 + %2)").arg(formula).arg(i * 1111);
    (*calculator.records)[0].formula = formula;
    // The face draws the formula with this ending, and linesOf() is asked for the text as drawn.
    const QString shown = formula + QStringLiteral(" =");

    const auto list = viewOf(calculator);
    const QStringList inList = faceOf(*list)->linesOf(shown);
    QCOMPARE(inList.size(), 2);
    // 0x2026 is the ellipsis character, which shows that the text was cut at the line limit: two
    // lines in the list, three in the details below.
    QVERIFY(inList.last().endsWith(QChar(0x2026)));
    // A short one stays on one line.
    QCOMPARE(faceOf(*list)->linesOf(QStringLiteral("1 + 1 =")).size(), 1);

    calculator.selectedRecordID = calculator.history().first().identityText();
    const auto details = viewOf(calculator);
    const QStringList inDetails = faceOf(*details)->linesOf(shown);
    QCOMPARE(inDetails.size(), 3);
    QVERIFY(inDetails.last().endsWith(QChar(0x2026)));
}

void HistoryFaceTest::longStepsKeepClearOfThePaging_data()
{
    QTest::addColumn<qint64>("stepPage");
    QTest::newRow("first page") << qint64(0);
    QTest::newRow("middle page") << qint64(1);
    QTest::newRow("last page") << qint64(2);
}

void HistoryFaceTest::longStepsKeepClearOfThePaging()
{
    QFETCH(qint64, stepPage);
    // Twelve steps adding fourteen-digit numbers, as the keys make them.
    Calculator calculator;
    QStringList keys;
    // Thirteen numbers joined by twelve plus signs give twelve steps; the last number is followed
    // by the equals key, which makes the record.
    for (int i = 1; i <= 13; ++i) {
        // press() takes one key at a time, so each number is broken into single digits. The
        // remainder keeps it at fourteen digits, with i = 10 ending in 0 and i = 11 in 1.
        keys += QStringLiteral("1234567890123%1").arg(i % 10).split(QString(), Qt::SkipEmptyParts);
        keys << (i < 13 ? QStringLiteral("+") : QStringLiteral("="));
    }
    for (const QString &key : std::as_const(keys))
        calculator.press(key);
    calculator.showingHistory = true;
    const CalculationRecord record = calculator.history().first();
    // Twelve steps at four per page fill three pages completely, so every row of the data table
    // checks a full page, the tightest case.
    QCOMPARE(record.steps.size(), 12);
    calculator.selectedRecordID = record.identityText();
    calculator.stepPage = stepPage;
    const auto view = viewOf(calculator);
    HistoryFace *face = faceOf(*view);
    QCOMPARE(face->stepPageText(), QStringLiteral("%1/3").arg(stepPage + 1));

    // The paging row is the area around both keys and the text between them, so its top is that of
    // the highest of the three.
    const QRectF paging = QRectF(face->key(QStringLiteral("过程上一页"))->geometry())
                              .united(face->key(QStringLiteral("过程下一页"))->geometry())
                              .united(face->rectOf(face->stepPageText()));
    const QStringList lines = face->stepLines();
    QCOMPARE(lines.size(), 4);
    // Starts as a null rectangle whose bottom is 0, so the first line only has to begin inside the
    // face; each later line has to begin at or below the one before.
    QRectF above;
    for (const QString &line : lines) {
        const QRectF drawn = face->rectOf(line);
        // A null rectangle would pass the distance check that follows, so a line that was not
        // found must fail here.
        QVERIFY2(!drawn.isNull(), qPrintable(line));
        // The stack's spacing stays between the last line and the paging row.
        QVERIFY2(drawn.bottom() <= paging.top() - HistoryFace::spacing + 0.01, qPrintable(line));
        QVERIFY(drawn.top() >= above.bottom());
        above = drawn;
    }
}

void HistoryFaceTest::formulaAndTimeOpenTheSteps()
{
    RedrawingPerformer performer;
    // Two records with three steps each; the step count is checked at the end.
    performer.calculator = calculatorWithRecords(2, 3);
    const auto view = viewOf(performer.calculator);
    performer.view = view.get();
    HistoryFace *face = faceOf(*view);
    const QList<HistoryRecordDetailsButton *> details = face->detailsButtons();
    QCOMPARE(details.size(), 2);
    const CalculationRecord second = performer.calculator.history().at(1);
    HistoryRecordDetailsButton *button = details[1];
    QCOMPARE(button->record().id, second.id);
    // It covers the formula and the time, and not the result below them.
    const QRect area = button->geometry();
    QVERIFY(area.contains(face->rectOf(second.formula + QStringLiteral(" =")).center().toPoint()));
    QVERIFY(area.contains(face->rectOf(HistoryFace::timeText(second)).center().toPoint()));
    QVERIFY(!area.intersects(face->recordButtons()[1]->geometry()));

    m_performer.intents.clear();
    // Clicks close to the right edge, away from the text, to show that the whole area reacts. The
    // view still reports to m_performer here, so nothing is redrawn.
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(area.width() - 4, area.height() / 2));
    // Opening a record travels as an ordinary calculator key, made of a prefix and the record's
    // identity, so a host needs no separate intent for it.
    QCOMPARE(m_performer.intents,
        QList<AppIntent> { CalculateIntent(QStringLiteral("记录:") + second.identityText()) });

    // Drawn again by the host, the face shows that record's steps.
    view->setIntentPerformer(&performer);
    // The performer presses that key and sets the new entry before mouseClick() returns, so the
    // state can be read right away.
    QTest::mouseClick(face->detailsButtons()[1], Qt::LeftButton);
    QCOMPARE(face->state(), HistoryFace::State::Details);
    QCOMPARE(view->panel()->calculator().selectedRecord()->id, second.id);
    QCOMPARE(face->stepLines().size(), 3);
}

void HistoryFaceTest::keysCarryTheirIntent()
{
    Calculator calculator = calculatorWithRecords(4);
    const auto view = viewOf(calculator);
    HistoryFace *face = faceOf(*view);

    m_performer.intents.clear();
    QTest::mouseClick(face->key(QStringLiteral("下一页")), Qt::LeftButton);
    QTest::mouseClick(face->key(QStringLiteral("上一页")), Qt::LeftButton); // disabled
    QTest::mouseClick(face->key(QStringLiteral("翻转")), Qt::LeftButton);
    QTest::mouseClick(face->key(QStringLiteral("清空记录")), Qt::LeftButton);
    // Four clicks but three intents: on the first page the key to the previous page is disabled
    // and must hand over nothing. The records also stay, because this performer does not act on
    // the intents.
    const QList<AppIntent> expected { CalculateIntent(QStringLiteral("下一页")),
        CalculateIntent(QStringLiteral("翻转")), CalculateIntent(QStringLiteral("清空记录")) };
    QCOMPARE(m_performer.intents, expected);
    // The pressed look stays until the widget is drawn again.
    QVERIFY(face->key(QStringLiteral("下一页"))->isOn());
}

void HistoryFaceTest::followsTheCalculator()
{
    Calculator calculator = calculatorWithRecords(4);
    const auto view = viewOf(calculator);
    // The calculator is changed directly and no key is clicked, so this covers only what
    // setEntry() does with the new state.
    calculator.press(QStringLiteral("下一页"));
    view->setEntry(Entry(QDateTime::currentDateTime(), calculator));
    // The same face is used through the later entries too: a new entry updates it and does not
    // replace it.
    HistoryFace *face = faceOf(*view);
    QCOMPARE(face->pageText(), QStringLiteral("2/2"));
    QVERIFY(!face->key(QStringLiteral("下一页"))->isOn());

    calculator.press(QStringLiteral("清空记录"));
    view->setEntry(Entry(QDateTime::currentDateTime(), calculator));
    QCOMPARE(face->state(), HistoryFace::State::Empty);
    QVERIFY(face->key(QStringLiteral("撤销清空")));

    calculator.press(QStringLiteral("翻转"));
    view->setEntry(Entry(QDateTime::currentDateTime(), calculator));
    QVERIFY(!face->isVisible());
    QVERIFY(view->panel()->calculatorFace()->isVisible());
}

void HistoryFaceTest::focusStaysWhereTheUserWas()
{
    RedrawingPerformer performer;
    performer.calculator = calculatorWithRecords(7);
    // The fixture starts on the history side; this test needs the keypad first, in order to flip
    // from there.
    performer.calculator.showingHistory = false;
    const auto view = viewOf(performer.calculator);
    performer.view = view.get();
    view->setIntentPerformer(&performer);
    CalculatorPanel *panel = view->findChild<CalculatorPanel *>();
    // The flip key, pressed by keyboard: the history face's own flip key has the focus then.
    CalculatorKey *flip = panel->calculatorFace()->flipKey();
    flip->setFocus(Qt::TabFocusReason);
    QTest::keyClick(flip, Qt::Key_Space);
    HistoryFace *face = faceOf(*view);
    QVERIFY(face->isVisible());
    // focusWidget() gives the child that was last given the focus, whether or not the window is
    // active, so the check does not depend on the window system.
    QCOMPARE(view->focusWidget(), face->key(CalculatorKeys::flip));
    // A page key keeps the focus across the redraw it asks for.
    face->key(QStringLiteral("下一页"))->setFocus(Qt::TabFocusReason);
    // The key goes to whichever widget has the focus, as with a real keyboard, so a focus lost in
    // a redraw also shows up in the next step.
    QTest::keyClick(view->focusWidget(), Qt::Key_Space);
    QCOMPARE(face->pageText(), QStringLiteral("2/3"));
    QCOMPARE(view->focusWidget(), face->key(QStringLiteral("下一页")));
    // And back to the keypad, on its flip key.
    face->key(CalculatorKeys::flip)->setFocus(Qt::TabFocusReason);
    QTest::keyClick(view->focusWidget(), Qt::Key_Space);
    QVERIFY(panel->calculatorFace()->isVisible());
    // Compares with the pointer taken at the start, so the keypad's flip key has to be the same
    // object after both flips.
    QCOMPARE(view->focusWidget(), flip);
}

void HistoryFaceTest::redrawnWithinTheClick()
{
    RedrawingPerformer performer;
    performer.calculator = calculatorWithRecords(7);
    const auto view = viewOf(performer.calculator);
    performer.view = view.get();
    view->setIntentPerformer(&performer);
    HistoryFace *face = faceOf(*view);
    QTest::mouseClick(face->key(QStringLiteral("下一页")), Qt::LeftButton);
    // Each key is looked up again before its click, because the redraw within the previous click
    // may have replaced it. Two clicks lead from page index 0 to 2, the last of seven records.
    QTest::mouseClick(face->key(QStringLiteral("下一页")), Qt::LeftButton);
    QCOMPARE(face->pageText(), QStringLiteral("3/3"));
    // Copying leaves the calculator as it is but still causes a redraw, so the clicked record
    // button goes through one inside its own click.
    QTest::mouseClick(face->recordButtons().first(), Qt::LeftButton);
    QTest::mouseClick(face->key(QStringLiteral("清空记录")), Qt::LeftButton);
    QCOMPARE(face->state(), HistoryFace::State::Empty);
    // Controls of earlier drawings are gone once the events have run.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // findChildren() would also find old keys that still wait for deletion, so equal counts mean
    // that none of them is left under the face.
    QCOMPARE(face->findChildren<CalculatorKey *>().size(), face->keys().size());
}

// Writes each state in both colour schemes, eight pictures with names such as
// history-list-dark.png. They are not compared with anything; the test fails only when the folder
// or a picture cannot be written.
void HistoryFaceTest::screenshots()
{
    const QString dir = QStringLiteral(BEADGRID_SCREENSHOT_DIR);
    QVERIFY(QDir().mkpath(dir));
    Calculator longFormula = calculatorWithRecords(4);
    (*longFormula.records)[0].formula
        = QStringLiteral("((((((123456 + 654321) × 2) − 99999) ÷ 3) + 4567.89) × 12) − 1");
    (*longFormula.records)[0].result = QStringLiteral("5861283.56");
    Calculator nine = calculatorWithRecords(2, 9);
    nine.selectedRecordID = nine.history().first().identityText();
    // The middle of three step pages, showing steps 5 to 8 with both paging keys enabled.
    nine.stepPage = 1;
    Calculator emptied = calculatorWithRecords(0);
    // Without records but with cleared ones, the face offers the undo key, which sets this picture
    // apart from the plain empty one.
    emptied.clearedRecords = calculatorWithRecords(2).history();
    const std::pair<const char *, Calculator> states[] = {
        { "history-empty", calculatorWithRecords(0) },
        { "history-empty-undo", emptied },
        { "history-list", longFormula },
        { "history-details", nine },
    };
    for (const auto &[name, calculator] : states) {
        for (const auto scheme : { platform::ColorScheme::Light, platform::ColorScheme::Dark }) {
            const QImage image = WidgetRenderer::render(
                Entry(QDateTime::currentDateTime(), calculator), scheme, 2.0);
            const QString file = QStringLiteral("%1/%2-%3.png")
                                     .arg(dir, QString::fromLatin1(name),
                                         scheme == platform::ColorScheme::Dark ? "dark" : "light");
            QVERIFY2(image.save(file), qPrintable(file));
        }
    }
}

// The test class with its Q_OBJECT is declared in a source file, not in a header, so the generated
// moc code has to be included after it; without that the meta-object would be missing at link
// time.
SCREENSHOT_TEST_MAIN(HistoryFaceTest)
#include "tst_historyface.moc"
