// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QApplication>
#include <QMetaMethod>
#include <QStringList>
#include <QTest>

// Suites whose `screenshots` slot writes PNGs for people to look at run twice under CTest:
// once with --no-screenshots (every other test function) and once as `screenshots` under a
// label of its own, so that the slow rendering does not hold up the behaviour tests.

namespace screenshottests {

/// The arguments with --no-screenshots replaced by the names of every test function of test
/// but `screenshots`.
inline QStringList arguments(const QObject &test, QStringList arguments)
{
    if (arguments.removeAll(QStringLiteral("--no-screenshots")) == 0)
        return arguments;
    const QMetaObject *meta = test.metaObject();
    for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
        const QMetaMethod method = meta->method(i);
        const QString name = QString::fromLatin1(method.name());
        if (method.methodType() != QMetaMethod::Slot || method.access() != QMetaMethod::Private
            || method.parameterCount() != 0 || name.endsWith(QLatin1String("_data")))
            continue;
        static const QStringList notTests { "initTestCase", "cleanupTestCase", "init", "cleanup",
            "screenshots" };
        if (!notTests.contains(name))
            arguments.append(name);
    }
    return arguments;
}

} // namespace screenshottests

/// QTEST_MAIN for a suite with a `screenshots` slot.
#define SCREENSHOT_TEST_MAIN(TestObject)                                                           \
    int main(int argc, char *argv[])                                                               \
    {                                                                                              \
        QApplication app(argc, argv);                                                              \
        app.setAttribute(Qt::AA_Use96Dpi, true);                                                   \
        TestObject tc;                                                                             \
        QTEST_SET_MAIN_SOURCE_PATH                                                                 \
        return QTest::qExec(&tc, screenshottests::arguments(tc, app.arguments()));                 \
    }
