// SPDX-License-Identifier: GPL-3.0-or-later
#include "CalculatorDocument.h"
#include "CalculatorKey.h"
#include "CalculatorPanel.h"
#include "CalculatorStore.h"
#include "CalculatorWidgets.h"
#include "Defaults.h"
#include "FakePasteboard.h"
#include "FileLock.h"
#include "ResultDisplay.h"
#include "TestEnvironment.h"
#include "WidgetCalculatorView.h"
#include "WidgetCenter.h"
#include "WidgetGallery.h"
#include "WidgetHost.h"
#include "WidgetPlacements.h"
#include "WidgetWindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include <atomic>
#include <memory>
#include <thread>

// The widget host in-process: one per user, its placed widgets and their places, intents
// performed from its controls, and reloads asked for over its socket.

namespace {

// Asks the host to reload from another thread, as another process would, while this
// thread's event loop lets the host answer.
bool reloadFromElsewhere()
{
    // -1 means that no answer has come yet. The value is atomic because the client thread writes
    // it while this thread polls it.
    std::atomic<int> result { -1 };
    std::thread client([&] { result = platform::WidgetCenter::reloadAllTimelines() ? 1 : 0; });
    QElapsedTimer timer;
    timer.start();
    // The limit ends only the pumping of events. join() below still waits until the client's call
    // has returned, so the thread never outlives the variable it writes to.
    while (result < 0 && timer.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    client.join();
    return result == 1;
}

// Sends a press, two moves and a release, all through one window. For a start at (5, 200) moved by
// (-40, 30) the pointer passes (-15, 215) and ends at (-35, 230).
void drag(QWidget *window, const QPoint &from, const QPoint &by)
{
    // Global positions stay put on the screen while the window moves under the pointer.
    const QPointF origin = window->mapToGlobal(QPoint());
    auto send = [&](QEvent::Type type, const QPoint &local, Qt::MouseButtons buttons) {
        QMouseEvent event(
            type, QPointF(local), origin + local, Qt::LeftButton, buttons, Qt::NoModifier);
        // sendEvent() returns after the window has handled the event, so a caller can read the new
        // position as soon as drag() returns.
        QApplication::sendEvent(window, &event);
    };
    send(QEvent::MouseButtonPress, from, Qt::LeftButton);
    send(QEvent::MouseMove, from + by / 2, Qt::LeftButton);
    send(QEvent::MouseMove, from + by, Qt::LeftButton);
    // The buttons of a mouse event describe the state after it, so the release carries none.
    send(QEvent::MouseButtonRelease, from + by, Qt::NoButton);
}

} // namespace

// The host, its windows and the test share one process and one interface thread. Keys clicked in a
// panel are shown there and then stored on another thread, so a test waits for keysInFlight() to
// reach 0 before it compares the store with the windows. Placements go through m_settings, which
// outlives a single host: destroying one host and starting a second shows what really persisted.
// Helper threads play the part of other processes.
class WidgetHostTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void placementsStoredForm();
    void damagedPlacementsAreKeptAside_data();
    void damagedPlacementsAreKeptAside();
    void placeOnScreen_data();
    void placeOnScreen();
    void rememberedPlaceOffScreenIsBroughtBack();
    void onePlainWidgetOnFirstStart();
    void oneHostPerUser();
    void keyPressRedrawsTheWidget();
    void keyShowsItsPressedLookUntilTheRedraw();
    void copyFromTheWidget();
    void reloadOverTheSocket();
    void placesAndConfigurationsPersist();
    void galleryAddsAWidget();
    void keysNeverWaitForTheStoreLock();
    void keysShowAtOnceAndFollowOtherWriters();
    void placesAtMostItsCap();

private:
    std::unique_ptr<WidgetHost> startHost();

    std::unique_ptr<TestEnvironment> m_env;
    std::unique_ptr<platform::Defaults> m_settings;
};

// The environment comes first, so that the settings are opened inside it and not in the user's
// own.
void WidgetHostTest::init()
{
    m_env = std::make_unique<TestEnvironment>();
    m_settings = std::make_unique<platform::Defaults>(WidgetPlacements::domain);
}

// The settings go before the environment they were opened in.
void WidgetHostTest::cleanup()
{
    m_settings.reset();
    m_env.reset();
}

// Gives back the host even when it did not start. The failure is logged, and the checks of the
// calling test then show it.
std::unique_ptr<WidgetHost> WidgetHostTest::startHost()
{
    auto host = std::make_unique<WidgetHost>(*m_settings);
    if (!host->start())
        qWarning("host did not start: %s", qPrintable(host->errorString()));
    return host;
}

void WidgetHostTest::placementsStoredForm()
{
    WidgetPlacement plain { "a", BeadgridWidget::kindString, QPoint(10, -20), {} };
    WidgetPlacement themed { "b", ThemedCalculatorWidget::kindString, QPoint(400, 30), {} };
    themed.configuration.appearance = WidgetAppearance::Dark;
    themed.configuration.skin = CalculatorSkin::Cool;
    const QList<WidgetPlacement> placements { plain, themed };
    // The round trip includes a negative coordinate and a configuration that differs from the
    // default, so neither may be lost on the way.
    QCOMPARE(WidgetPlacements::decode(WidgetPlacements::encode(placements)), placements);
    // Unknown kinds and entries without an id are dropped, the rest kept.
    const QByteArray mixed = R"([{"id":"x","kind":"ClockWidget"},{"kind":"BeadgridWidget"},)"
                             R"({"id":"y","kind":"BeadgridWidget","x":5,"y":6}])";
    const QList<WidgetPlacement> read = WidgetPlacements::decode(mixed);
    // Of the three entries one has an unknown kind and one has no id, which leaves the entry "y"
    // with its position.
    QCOMPARE(read.size(), 1);
    QCOMPARE(read.first().position, QPoint(5, 6));
    QVERIFY(WidgetPlacements::decode("not json").isEmpty());
}

void WidgetHostTest::damagedPlacementsAreKeptAside_data()
{
    QTest::addColumn<QByteArray>("stored");
    QTest::newRow("not JSON") << QByteArray(R"([{"id":"a","kind":"BeadgridWidget",)");
    QTest::newRow("not a list") << QByteArray(R"({"id":"a","kind":"BeadgridWidget"})");
    QTest::newRow("one entry unreadable")
        << QByteArray(R"([{"id":"a","kind":"BeadgridWidget","x":5,"y":6},{"kind":7}])");
}

void WidgetHostTest::damagedPlacementsAreKeptAside()
{
    QFETCH(QByteArray, stored);
    // Starts as true, so the check passes only if decode() really reports the text as damaged.
    bool complete = true;
    WidgetPlacements::decode(stored, &complete);
    QVERIFY(!complete);
    // Written as raw text past the encoder, which would not produce such a value.
    m_settings->setText(WidgetPlacements::key, QString::fromUtf8(stored));
    {
        // The host lives in a block of its own, so that anything it writes on its way out has
        // happened before the settings are examined.
        const auto host = startHost();
        host->showWidgets();
        // One window in every row, by different ways: the two unreadable texts lead to the plain
        // widget of a first start, and the third row still yields its readable entry.
        QCOMPARE(host->windows().size(), 1);
        // Whatever the host writes now, the old text stays beside it.
        host->addWidget(BeadgridWidget::kindString);
    }
    // Shows that the host did overwrite the setting, so the old text can only survive in the file
    // beside it.
    QVERIFY(m_settings->text(WidgetPlacements::key) != QString::fromUtf8(stored));
    QFile kept(WidgetPlacements(*m_settings).damagedPath());
    QVERIFY2(kept.open(QIODevice::ReadOnly), qPrintable(kept.fileName()));
    QCOMPARE(kept.readAll(), stored);
    // Masks the read permission of group and others, and the rest has to be empty: the copy is
    // readable by its owner alone.
    QCOMPARE(kept.permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup),
        QFileDevice::Permissions());
    // A whole text is not copied.
    QFile::remove(kept.fileName());
    // Starts as false, the mirror of the check above: decode() itself has to report the rewritten
    // text as whole.
    bool whole = false;
    WidgetPlacements::decode(m_settings->text(WidgetPlacements::key)->toUtf8(), &whole);
    QVERIFY(whole);
    // The copy was removed above, so a file at that path now could only come from loading an
    // undamaged text.
    WidgetPlacements(*m_settings).load();
    QVERIFY(!QFileInfo::exists(kept.fileName()));
}

// The expected corners follow from the widget's size of 364 × 382. On a screen of 1440 × 900 the
// last place that fits is 1440 − 364 = 1076 across and 900 − 382 = 518 down.
void WidgetHostTest::placeOnScreen_data()
{
    QTest::addColumn<QPoint>("position");
    QTest::addColumn<QList<QRect>>("areas");
    QTest::addColumn<QPoint>("placed");
    const QList<QRect> one { QRect(0, 0, 1440, 900) };
    const QList<QRect> two { QRect(0, 0, 1440, 900), QRect(1440, 0, 1920, 1080) };
    QTest::newRow("inside stays") << QPoint(100, 50) << one << QPoint(100, 50);
    QTest::newRow("far beyond the corner") << QPoint(3000, 2000) << one << QPoint(1076, 518);
    QTest::newRow("above and left") << QPoint(-500, -40) << one << QPoint(0, 0);
    QTest::newRow("partly off the right edge") << QPoint(1300, 10) << one << QPoint(1076, 10);
    // At x = 1400 the widget reaches to 1764: 40 pixels lie on the first screen and 324 on the
    // second, so it moves to the second one's left edge at 1440.
    QTest::newRow("onto the screen it overlaps most")
        << QPoint(1400, 500) << two << QPoint(1440, 500);
    // The second screen ends at 1440 + 1920 = 3360, so the widget stops at 3360 − 364 = 2996. The
    // height of 100 already fits and stays.
    QTest::newRow("a removed screen's place, to the nearest")
        << QPoint(4000, 100) << two << QPoint(2996, 100);
    // Without a screen there is nothing to fit into, so the position comes back unchanged.
    QTest::newRow("no screens") << QPoint(3000, 2000) << QList<QRect>() << QPoint(3000, 2000);
}

void WidgetHostTest::placeOnScreen()
{
    QFETCH(QPoint, position);
    QFETCH(QList<QRect>, areas);
    QTEST(WidgetPlacements::onScreen(position, QSize(364, 382), areas), "placed");
}

void WidgetHostTest::rememberedPlaceOffScreenIsBroughtBack()
{
    const WidgetPlacement far { "far", BeadgridWidget::kindString, QPoint(30000, 20000), {} };
    // Saved before the host starts, because this is how the host learns of a widget placed in an
    // earlier session.
    WidgetPlacements(*m_settings).save({ far });
    const auto host = startHost();
    host->showWidgets();
    QCOMPARE(host->windows().size(), 1);
    WidgetWindow *window = host->windows().first();
    const QRect area = window->screen()->availableGeometry();
    // Checks the remembered place, which has to be corrected at once. The line after it checks the
    // window itself, which may reach its place a little later.
    QVERIFY(area.contains(QRect(window->placement().position, window->size())));
    QTRY_VERIFY_WITH_TIMEOUT(area.contains(window->frameGeometry()), 5000);
}

void WidgetHostTest::onePlainWidgetOnFirstStart()
{
    const auto host = startHost();
    host->showWidgets();
    const QList<WidgetWindow *> windows = host->windows();
    QCOMPARE(windows.size(), 1);
    WidgetWindow *window = windows.first();
    QCOMPARE(window->widget()->kind(), BeadgridWidget::kindString);
    QCOMPARE(window->size(), QSize(364, 382));
    QVERIFY(window->windowFlags() & Qt::FramelessWindowHint);
    QVERIFY(window->isVisible());
    // The widget of the first start is saved straight away, so the next start finds it as an
    // ordinary placement.
    QCOMPARE(WidgetPlacements(*m_settings).load().size(), 1);
}

void WidgetHostTest::oneHostPerUser()
{
    // Has to stay alive for the whole test, since the second host is refused because this one is
    // running.
    const auto first = startHost();
    QVERIFY(first->errorString().isEmpty());
    WidgetHost second(*m_settings);
    QVERIFY(!second.start());
    QVERIFY(second.errorString().contains(QStringLiteral("already running")));
    // Only this user's processes may connect: the socket file is user-only.
    const QFileInfo socket(platform::WidgetCenter::serverName());
    QVERIFY(socket.exists());
    // Masks the read and write permissions of group and others, and nothing may remain.
    QCOMPARE(socket.permissions()
            & (QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ReadGroup
                | QFileDevice::WriteGroup),
        QFileDevice::Permissions());
}

void WidgetHostTest::keyPressRedrawsTheWidget()
{
    const auto host = startHost();
    host->showWidgets();
    WidgetWindow *window = host->windows().first();
    CalculatorPanel *panel = window->view()->panel();
    for (const char *key : { "2", "+", "3", "=" })
        QTest::mouseClick(panel->gridKey(QString::fromUtf8(key)), Qt::LeftButton);
    // Storing happens off the interface thread. Reading the store before the count is 0 could find
    // some of the four keys missing.
    QTRY_COMPARE(host->keysInFlight(), 0);
    const Calculator stored = CalculatorStore::read();
    QCOMPARE(stored.display, QStringLiteral("5"));
    QCOMPARE(stored.history().size(), 1);
    // Store, entry and panel have to agree in full, history included, and not just in the display.
    QCOMPARE(window->view()->entry().calculator, stored);
    QCOMPARE(panel->calculator(), stored);
    QVERIFY(!panel->gridKey(QStringLiteral("="))->isOn());

    // A second widget shows the same store: it is redrawn too.
    WidgetWindow *other = host->addWidget(ThemedCalculatorWidget::kindString);
    // The click goes to the first widget's panel, while the line below watches the other one.
    QTest::mouseClick(panel->gridKey(QStringLiteral("7")), Qt::LeftButton);
    QTRY_COMPARE(other->view()->entry().calculator.display, QStringLiteral("7"));
}

// Notes whether a key was ever painted in its pressed look.
class PressedPaints : public QObject
{
public:
    explicit PressedPaints(CalculatorKey *key)
        : m_key(key)
    {
        key->installEventFilter(this);
    }
    int count = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // An event filter sees the paint event before the key handles it, so isOn() tells which
        // look is about to be drawn.
        if (watched == m_key && event->type() == QEvent::Paint && m_key->isOn())
            ++count;
        // The event is passed on, so the key still paints itself.
        return false;
    }

private:
    CalculatorKey *m_key;
};

void WidgetHostTest::keyShowsItsPressedLookUntilTheRedraw()
{
    const auto host = startHost();
    host->showWidgets();
    WidgetWindow *window = host->windows().first();
    // A window that is not exposed gets no paint events, and the count below would stay at 0.
    QVERIFY(QTest::qWaitForWindowExposed(window));
    CalculatorPanel *panel = window->view()->panel();
    for (const char *text : { "7", "×" }) {
        CalculatorKey *key = panel->gridKey(QString::fromUtf8(text));
        // Installed before the click, since the pressed look may be painted while the click is
        // still being handled.
        PressedPaints paints(key);
        QTest::mouseClick(key, Qt::LeftButton);
        // Drawn pressed by the time the key is on its way to the store.
        QVERIFY2(paints.count > 0, text);
        // The redraw after the intent shows it released again.
        QTRY_COMPARE(host->keysInFlight(), 0);
        QTRY_VERIFY(!key->isOn());
    }
    QCOMPARE(CalculatorStore::read().display, QStringLiteral("7"));
}

void WidgetHostTest::copyFromTheWidget()
{
    FakePasteboard pasteboard;
    platform::Pasteboard::setGeneral(&pasteboard);
    // Stores 1 ÷ 8 = 0.125 before the host starts, so the widget shows a result to copy without a
    // key having been clicked.
    QVERIFY(CalculatorStore::widget().save([] {
        Calculator calculator;
        for (const char *key : { "1", "÷", "8", "=" })
            calculator.press(QString::fromUtf8(key));
        return calculator;
    }()));
    const auto host = startHost();
    host->showWidgets();
    CalculatorPanel *panel = host->windows().first()->view()->panel();
    QTest::mouseClick(panel->resultDisplay(), Qt::LeftButton, {},
        panel->resultDisplay()->rowRect().center().toPoint());
    // Taken back before the comparison, which may leave the function early. The global pasteboard
    // would otherwise point to a local object that is gone.
    platform::Pasteboard::setGeneral(nullptr);
    // Compared right after the click, without waiting: the copy is done within it, and exactly
    // once.
    QCOMPARE(pasteboard.writes, QStringList { "0.125" });
}

void WidgetHostTest::reloadOverTheSocket()
{
    // No host: nothing to reload, and no waiting for one.
    QElapsedTimer timer;
    timer.start();
    QVERIFY(!platform::WidgetCenter::reloadAllTimelines());
    QVERIFY(timer.elapsed() < 1000);

    const auto host = startHost();
    host->showWidgets();
    WidgetWindow *window = host->windows().first();
    // Another process changes the store behind the host's back; the host reads it again off
    // its interface thread, then redraws.
    Calculator theirs;
    theirs.press(QStringLiteral("9"));
    // Written through Defaults and not through CalculatorStore, so that nothing in this process
    // learns of the change, as if another process had made it.
    QVERIFY(platform::Defaults(CalculatorStore::widgetDomain)
                .setData(CalculatorStore::widgetKey, CalculatorDocument::encode(theirs).value()));
    // The window still shows the old state: the change of the store alone does not reach it, the
    // reload does.
    QCOMPARE(window->view()->entry().calculator.display, QStringLiteral("0"));
    QVERIFY(reloadFromElsewhere());
    QTRY_COMPARE(window->view()->entry().calculator.display, QStringLiteral("9"));
}

void WidgetHostTest::placesAndConfigurationsPersist()
{
    QPoint moved;
    {
        const auto host = startHost();
        host->showWidgets();
        WidgetWindow *plain = host->windows().first();
        const QPoint before = plain->placement().position;
        // The drag starts near the left edge of the card, and both the window and its placement
        // follow by the same offset.
        drag(plain, QPoint(5, 200), QPoint(-40, 30));
        moved = plain->placement().position;
        QCOMPARE(moved, before + QPoint(-40, 30));

        WidgetWindow *themed = host->addWidget(ThemedCalculatorWidget::kindString);
        // A new widget may not cover one that is already placed.
        QVERIFY(themed->placement().position != moved);
        AppearanceConfiguration configuration;
        configuration.appearance = WidgetAppearance::Dark;
        configuration.skin = CalculatorSkin::Warm;
        host->configure(themed, configuration);
        QCOMPARE(themed->view()->entry().skin, QStringLiteral("warm"));
        QCOMPARE(themed->view()->scheme(), platform::ColorScheme::Dark);
        // The plain widget has no options.
        host->configure(plain, configuration);
        QCOMPARE(plain->view()->entry().skin, QStringLiteral("plain"));
        // A widget removed is gone for good.
        host->removeWidget(host->addWidget(BeadgridWidget::kindString));
        // Two remain: the plain one and the themed one. The third was added and removed in a
        // single step.
        QCOMPARE(host->windows().size(), 2);
    }
    // A second host on the same settings, after the first was destroyed at the end of the block.
    // What it shows can only come from what was stored, and it keeps the order of the widgets.
    const auto host = startHost();
    host->showWidgets();
    const QList<WidgetWindow *> windows = host->windows();
    QCOMPARE(windows.size(), 2);
    QCOMPARE(windows[0]->placement().position, moved);
    QCOMPARE(windows[1]->widget()->kind(), ThemedCalculatorWidget::kindString);
    QCOMPARE(windows[1]->view()->entry().appearance, WidgetAppearance::Dark);
    QCOMPARE(windows[1]->view()->entry().skin, QStringLiteral("warm"));
}

void WidgetHostTest::galleryAddsAWidget()
{
    const auto host = startHost();
    host->showWidgets();
    host->openGallery();
    WidgetGallery *gallery = nullptr;
    // The gallery is a window of its own, so it is looked up among the application's top-level
    // widgets.
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *found = qobject_cast<WidgetGallery *>(widget))
            gallery = found;
    }
    QVERIFY(gallery);
    QStringList texts;
    for (const QLabel *label : gallery->findChildren<QLabel *>()) {
        if (!label->text().isEmpty())
            texts << label->text();
    }
    // Goes through the registered widgets and not a fixed list, so a widget added later has to
    // appear in the gallery too.
    for (const CalculatorWidget *widget : CalculatorWidgets::widgets()) {
        QVERIFY(texts.contains(widget->displayName()));
        QVERIFY(texts.contains(widget->description()));
    }
    QPushButton *addThemed = nullptr;
    for (QPushButton *button : gallery->findChildren<QPushButton *>()) {
        // The button is told apart by its accessible name, which says which widget it adds.
        if (button->accessibleName() == QStringLiteral("添加珠格 · 自定义外观"))
            addThemed = button;
    }
    QVERIFY(addThemed);
    addThemed->click();
    // One from the first start and one from the gallery. The placements are saved by then as well,
    // without any waiting.
    QCOMPARE(host->windows().size(), 2);
    QCOMPARE(host->windows().last()->widget()->kind(), ThemedCalculatorWidget::kindString);
    QCOMPARE(WidgetPlacements(*m_settings).load().size(), 2);
}

void WidgetHostTest::keysNeverWaitForTheStoreLock()
{
    const auto host = startHost();
    host->showWidgets();
    CalculatorPanel *panel = host->windows().first()->view()->panel();
    // Another process (the command line) holds the store's lock, until we are done clicking
    // or gives up after a long while.
    std::atomic<bool> done = false;
    std::atomic<bool> gaveUp = false;
    std::atomic<bool> holding = false;
    std::thread holder([&] {
        platform::FileLock lock(CalculatorStore::widget().lockPath());
        lock.lock();
        holding = true;
        QElapsedTimer timer;
        timer.start();
        // The assignment inside the condition is meant: gaveUp keeps the answer of the last look
        // at the clock, so it is true only when the loop ended by its time limit and not by done.
        while (!done && !(gaveUp = timer.elapsed() > 30000))
            std::this_thread::yield();
    });
    // Clicking before the lock is held would let the keys be stored at once, and the test would
    // show nothing.
    QTRY_VERIFY(holding);
    for (const char *key : { "4", "×", "2", "=" })
        QTest::mouseClick(panel->gridKey(QString::fromUtf8(key)), Qt::LeftButton);
    // All four clicks have returned while the lock is still held, so none of the keys can have
    // been stored.
    QCOMPARE(host->keysInFlight(), 4);
    done = true;
    holder.join();
    // If a click had waited for the lock, done could not have been set, and the holder would have
    // let go only after its 30 seconds. That is how a blocked interface is told from a free one.
    QVERIFY2(!gaveUp, "the interface waited for the lock");
    QTRY_COMPARE(host->keysInFlight(), 0);
    QCOMPARE(CalculatorStore::read().display, QStringLiteral("8"));
    QCOMPARE(panel->calculator().display, QStringLiteral("8"));
}

void WidgetHostTest::keysShowAtOnceAndFollowOtherWriters()
{
    // The start has two records, 1 + 1 = 2 and 2 + 2 = 4. The numbers of records checked below
    // count on from there.
    Calculator stored;
    for (const char *key : { "1", "+", "1", "=", "2", "+", "2", "=" })
        stored.press(QString::fromUtf8(key));
    CalculatorStore::write(stored);
    const auto host = startHost();
    host->showWidgets();
    WidgetWindow *other = host->addWidget(ThemedCalculatorWidget::kindString);
    CalculatorPanel *panel = host->windows().first()->view()->panel();

    // The store's thread is held up by another process's key, yet every widget shows the
    // keys at once.
    std::atomic<bool> release = false;
    std::atomic<bool> holding = false;
    // The other process starts from the same document and adds 9 + 1 = 10, so both sides build on
    // one common state.
    Calculator theirs = stored;
    for (const char *key : { "9", "+", "1", "=" })
        theirs.press(QString::fromUtf8(key));
    // The lock is held from before the clicks until after the write, so the host's keys can only
    // be stored on top of this document.
    std::thread writer([&] {
        platform::FileLock lock(CalculatorStore::widget().lockPath());
        lock.lock();
        holding = true;
        QElapsedTimer timer;
        timer.start();
        while (!release && timer.elapsed() < 30000)
            std::this_thread::yield();
        // Written as another process writes it, past this one's decoded copy.
        platform::Defaults(CalculatorStore::widgetDomain)
            .setData(CalculatorStore::widgetKey, CalculatorDocument::encode(theirs).value());
    });
    QTRY_VERIFY(holding);
    for (const char *key : { "3", "×", "2", "=" })
        QTest::mouseClick(panel->gridKey(QString::fromUtf8(key)), Qt::LeftButton);
    QCOMPARE(host->keysInFlight(), 4);
    for (WidgetWindow *window : host->windows()) {
        QCOMPARE(window->view()->entry().calculator.display, QStringLiteral("6"));
        // Three records: the two stored ones and 3 × 2 = 6. The other writer's record is still
        // unknown to the host.
        QCOMPARE(window->view()->entry().calculator.history().size(), 3);
    }
    // The store itself still has its two records, and reading it does not have to wait for the
    // lock that the writer holds.
    QCOMPARE(CalculatorStore::read().history().size(), 2);

    // The other key reached the store first: the widgets follow what was stored, and no
    // key of either is lost.
    release = true;
    // After the join the other document is written and its lock released, so the host's keys can
    // now follow.
    writer.join();
    QTRY_COMPARE(host->keysInFlight(), 0);
    const Calculator now = CalculatorStore::read();
    QCOMPARE(now.display, QStringLiteral("6"));
    // Two from the start, one from the other writer and one from the host. The newest comes first,
    // so index 0 is the host's 6 and index 1 the other writer's 10.
    QCOMPARE(now.history().size(), 4);
    QCOMPARE(now.history().at(1).result, QStringLiteral("10"));
    for (WidgetWindow *window : { host->windows().first(), other })
        QCOMPARE(window->view()->entry().calculator, now);
}

void WidgetHostTest::placesAtMostItsCap()
{
    QList<WidgetPlacement> stored;
    // Stores six more than the host shows, so there are entries that never get a window.
    for (int i = 0; i < WidgetHost::maxWidgets + 6; ++i) {
        stored << WidgetPlacement { QStringLiteral("w%1").arg(i), BeadgridWidget::kindString,
            QPoint(10 * i, 10), {} };
    }
    WidgetPlacements(*m_settings).save(stored);
    {
        const auto host = startHost();
        host->showWidgets();
        QCOMPARE(host->windows().size(), WidgetHost::maxWidgets);
        // At the cap addWidget() gives back null, so a caller has to check the pointer before
        // using it.
        QVERIFY(!host->addWidget(BeadgridWidget::kindString));
        // Moving one rewrites the placements; the ones not shown are kept as they were.
        host->removeWidget(host->windows().first());
    }
    const QList<WidgetPlacement> kept = WidgetPlacements(*m_settings).load();
    QCOMPARE(kept.size(), stored.size() - 1);
    // After the first widget is removed, the shown ones fill the places up to maxWidgets − 2, and
    // the six hidden ones begin one place earlier than before. They are compared in full, ids and
    // positions included.
    QCOMPARE(kept.mid(WidgetHost::maxWidgets - 1), stored.mid(WidgetHost::maxWidgets));
}

// Real windows are shown and clicked here, so this test needs a full application and not the
// GUI-less one of the other two.
QTEST_MAIN(WidgetHostTest)
#include "tst_widgethost.moc"
