// SPDX-License-Identifier: GPL-3.0-or-later
#include "CalculatorDocument.h"
#include "CalculatorStore.h"
#include "CalculatorWidgets.h"
#include "ManualClock.h"
#include "Provider.h"
#include "TestEnvironment.h"
#include "WidgetFixtures.h"

#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <memory>

// The timeline providers read the widget's store afresh on every call and hand over exactly
// one entry; only the placeholder stays away from the store.

class WidgetProvidersTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void placeholderNeverReadsTheStore();
    void nothingStoredGivesAFreshCalculator();
    void oneEntryWithPolicyNever_data();
    void oneEntryWithPolicyNever();
    void configuredAndPlainEntries();
    void everyCallReadsAfresh();
    void bundle();

private:
    void store(const Calculator &calculator);
    std::unique_ptr<TestEnvironment> m_env;
    // platform::Clock is given the raw pointer from m_clock.get(), so this object has to outlive
    // its registration there.
    std::unique_ptr<ManualClock> m_clock;
};

// Qt Test runs this before every test function and every data row, so no test sees a calculator
// saved by another. The fixed time lets the tests compare entry dates exactly with m_clock->now().
void WidgetProvidersTest::init()
{
    m_env = std::make_unique<TestEnvironment>();
    m_clock = std::make_unique<ManualClock>(QDateTime(QDate(2026, 5, 6), QTime(7, 8, 9)));
    platform::Clock::setSystem(m_clock.get());
}

void WidgetProvidersTest::cleanup()
{
    // The registration is replaced before the clock is destroyed; the other way round,
    // platform::Clock would keep a dangling pointer for a moment.
    platform::Clock::setSystem(nullptr);
    m_clock.reset();
    m_env.reset();
}

// A failed QVERIFY returns from this helper alone: the test is marked as failed, but the calling
// function runs on.
void WidgetProvidersTest::store(const Calculator &calculator)
{
    QVERIFY(CalculatorStore::widget().save(calculator));
}

void WidgetProvidersTest::placeholderNeverReadsTheStore()
{
    // Bytes that a read would set aside as damaged: a placeholder must leave them alone.
    const QString path = CalculatorStore::widget().path();
    store(calculatorWithRecords(40));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("{ not a calculator");
    // Closing flushes the bytes to disk before the placeholders are asked for, and lets the same
    // QFile be opened again for reading below.
    file.close();

    for (const Entry &entry : { Provider::placeholder(), LegacyProvider::placeholder() }) {
        QCOMPARE(entry.calculator, Calculator());
        QCOMPARE(entry.appearance, WidgetAppearance::System);
        QCOMPARE(entry.skin, QStringLiteral("plain"));
        QCOMPARE(entry.date, m_clock->now());
    }
    QVERIFY(!QFileInfo::exists(CalculatorStore::widget().damagedPath()));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("{ not a calculator"));
}

void WidgetProvidersTest::nothingStoredGivesAFreshCalculator()
{
    AppearanceConfiguration configuration;
    QCOMPARE(Provider::snapshot(configuration).calculator, Calculator());
    QCOMPARE(Provider::timeline(configuration).entries.first().calculator, Calculator());
    // Comparisons inside a callback prove nothing if it is never called, so the calls are counted.
    // The count is checked without running an event loop, which means both callbacks must have run
    // before getSnapshot() and getTimeline() returned.
    int calls = 0;
    LegacyProvider::getSnapshot({}, [&](const Entry &entry) {
        ++calls;
        QCOMPARE(entry.calculator, Calculator());
    });
    LegacyProvider::getTimeline({}, [&](const Timeline &timeline) {
        ++calls;
        QCOMPARE(timeline.entries.first().calculator, Calculator());
    });
    QCOMPARE(calls, 2);
    // Reading an empty store must not create its file as a side effect.
    QVERIFY(!QFileInfo::exists(CalculatorStore::widget().path()));
}

void WidgetProvidersTest::oneEntryWithPolicyNever_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("plain") << BeadgridWidget::kindString;
    QTest::newRow("themed") << ThemedCalculatorWidget::kindString;
}

void WidgetProvidersTest::oneEntryWithPolicyNever()
{
    QFETCH(QString, kind);
    const Calculator stored = calculatorWithRecords(2);
    store(stored);
    const CalculatorWidget *widget = CalculatorWidgets::widget(kind);
    // An unknown kind gives a null pointer, so this guards the calls below.
    QVERIFY(widget);
    const Timeline timeline = widget->timeline(AppearanceConfiguration());
    QCOMPARE(timeline.entries.size(), 1);
    QCOMPARE(timeline.policy, TimelineReloadPolicy::Never);
    const Entry &entry = timeline.entries.first();
    QCOMPARE(entry.date, m_clock->now());
    QCOMPARE(entry.calculator, stored);
    QCOMPARE(widget->snapshot(AppearanceConfiguration()).calculator, stored);
}

void WidgetProvidersTest::configuredAndPlainEntries()
{
    store(calculatorWithRecords(1));
    AppearanceConfiguration configuration;
    // Both values differ from the defaults, System and plain, so finding them in an entry shows
    // that the configuration was passed on.
    configuration.appearance = WidgetAppearance::Dark;
    configuration.skin = CalculatorSkin::Warm;

    // Copied by value: first() refers into a temporary Timeline that is gone at the end of this
    // statement.
    const Entry configured = Provider::timeline(configuration).entries.first();
    QCOMPARE(configured.appearance, WidgetAppearance::Dark);
    QCOMPARE(configured.skin, QStringLiteral("warm"));
    QCOMPARE(Provider::snapshot(configuration).skin, QStringLiteral("warm"));

    // The plain widget ignores whatever the configurable one is set to.
    const CalculatorWidget *plain = CalculatorWidgets::widget(BeadgridWidget::kindString);
    for (const Entry &entry :
        { plain->snapshot(configuration), plain->timeline(configuration).entries.first() }) {
        QCOMPARE(entry.appearance, WidgetAppearance::System);
        QCOMPARE(entry.skin, QStringLiteral("plain"));
    }
    // Defaults of the entry itself.
    const Entry bare(QDateTime::currentDateTime(), Calculator());
    QCOMPARE(bare.appearance, WidgetAppearance::System);
    QCOMPARE(bare.skin, QStringLiteral("plain"));
}

void WidgetProvidersTest::everyCallReadsAfresh()
{
    const CalculatorWidget *themed = CalculatorWidgets::widget(ThemedCalculatorWidget::kindString);
    store(calculatorWithRecords(1));
    QCOMPARE(themed->timeline({}).entries.first().calculator.history().size(), 1);
    // The intent changes the stored calculator behind the widget's back. If timeline() kept what
    // it read for the check above, the display would not turn to 7 below. The history stays at one
    // record, because a digit completes no calculation.
    QVERIFY(CalculateIntent(QStringLiteral("7")).perform() == IntentOutcome::Done);
    const Calculator now = themed->timeline({}).entries.first().calculator;
    QCOMPARE(now.display, QStringLiteral("7"));
    QCOMPARE(now.history().size(), 1);
}

void WidgetProvidersTest::bundle()
{
    // The order is part of what is checked: plain first, themed second. Kinds are compared with
    // literals, not with kindString, so that changing the constant fails here.
    const QList<const CalculatorWidget *> widgets = CalculatorWidgets::widgets();
    QCOMPARE(widgets.size(), 2);
    QCOMPARE(widgets[0]->kind(), QStringLiteral("BeadgridWidget"));
    QCOMPARE(widgets[0]->displayName(), QStringLiteral("珠格"));
    QCOMPARE(
        widgets[0]->description(), QStringLiteral("跟随系统外观，在通知中心直接计算和复制结果。"));
    QVERIFY(!widgets[0]->isConfigurable());
    QCOMPARE(widgets[1]->kind(), QStringLiteral("BeadgridThemedWidget"));
    QCOMPARE(widgets[1]->displayName(), QStringLiteral("珠格 · 自定义外观"));
    QCOMPARE(
        widgets[1]->description(), QStringLiteral("在通知中心直接完成四则运算，点击复制结果。"));
    QVERIFY(widgets[1]->isConfigurable());
    for (const CalculatorWidget *widget : widgets)
        QCOMPARE(widget->supportedFamilies(), QList<WidgetFamily> { WidgetFamily::SystemLarge });
    // Lookup by kind is case-sensitive: BeadgridWidget is in the list, its lower-case spelling is
    // not.
    QCOMPARE(CalculatorWidgets::widget(QStringLiteral("beadgridwidget")), nullptr);
}

// The guiless main creates a QCoreApplication, so these tests run without a display but must not
// create any QWidget.
QTEST_GUILESS_MAIN(WidgetProvidersTest)
#include "tst_widgetproviders.moc"
