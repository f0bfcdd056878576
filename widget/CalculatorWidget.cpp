// SPDX-License-Identifier: GPL-3.0-or-later
#include "CalculatorWidget.h"

#include "WidgetCalculatorView.h"

#include <optional>

// Builds the calculator view and supplies the texts, entries and timelines of two widgets.
// BeadgridWidget ignores the configuration it is given and turns LegacyProvider's callbacks into
// return values, while ThemedCalculatorWidget passes its configuration on to Provider. Each
// makeView call allocates a new view and hands it the given parent.
WidgetCalculatorView *CalculatorWidget::makeView(const Entry &entry, QWidget *parent) const
{
    return new WidgetCalculatorView(entry, parent);
}

QString BeadgridWidget::displayName() const
{
    return QStringLiteral("珠格");
}

QString BeadgridWidget::description() const
{
    return QStringLiteral("跟随系统外观，在通知中心直接计算和复制结果。");
}

Entry BeadgridWidget::placeholder() const
{
    return LegacyProvider::placeholder();
}

Entry BeadgridWidget::snapshot(const AppearanceConfiguration &) const
{
    std::optional<Entry> result;
    // The callback must run before getSnapshot returns: it writes to a local by reference, and the
    // optional is dereferenced straight afterwards without a check.
    LegacyProvider::getSnapshot({}, [&](const Entry &entry) { result = entry; });
    return *result;
}

Timeline BeadgridWidget::timeline(const AppearanceConfiguration &) const
{
    std::optional<Timeline> result;
    // Needs the same synchronous callback as snapshot. If it ran more than once, the last timeline
    // would win.
    LegacyProvider::getTimeline({}, [&](const Timeline &timeline) { result = timeline; });
    return *result;
}

QString ThemedCalculatorWidget::displayName() const
{
    return QStringLiteral("珠格 · 自定义外观");
}

QString ThemedCalculatorWidget::description() const
{
    return QStringLiteral("在通知中心直接完成四则运算，点击复制结果。");
}

Entry ThemedCalculatorWidget::placeholder() const
{
    return Provider::placeholder();
}

Entry ThemedCalculatorWidget::snapshot(const AppearanceConfiguration &configuration) const
{
    return Provider::snapshot(configuration);
}

Timeline ThemedCalculatorWidget::timeline(const AppearanceConfiguration &configuration) const
{
    return Provider::timeline(configuration);
}
