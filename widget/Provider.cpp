// SPDX-License-Identifier: GPL-3.0-or-later
#include "Provider.h"

#include "CalculatorStore.h"
#include "Clock.h"

namespace {

Entry placeholderEntry()
{
    return Entry(platform::Clock::system().now(), Calculator());
}

Entry plainEntry()
{
    // The two arguments left out fall back to Entry's defaults, which fix the look to System and
    // "plain".
    return Entry(platform::Clock::system().now(), CalculatorStore::read());
}

Timeline onlyEntry(const Entry &entry)
{
    return Timeline { { entry }, TimelineReloadPolicy::Never };
}

} // namespace

Entry Provider::placeholder(const TimelineContext &)
{
    return placeholderEntry();
}

Entry Provider::snapshot(const AppearanceConfiguration &configuration, const TimelineContext &)
{
    // Read in a statement of its own, so the date is taken before the store is read; as arguments
    // of one call the two would have no fixed order.
    const QDateTime date = platform::Clock::system().now();
    return Entry(date, CalculatorStore::read(), configuration.appearance,
        CalculatorSkins::rawValue(configuration.skin));
}

Timeline Provider::timeline(
    const AppearanceConfiguration &configuration, const TimelineContext &context)
{
    // Built through snapshot, so both show the same calculator and look for the same store.
    return onlyEntry(snapshot(configuration, context));
}

Entry LegacyProvider::placeholder(const TimelineContext &)
{
    return placeholderEntry();
}

void LegacyProvider::getSnapshot(
    const TimelineContext &, const std::function<void(const Entry &)> &completion)
{
    // The entry is a temporary: a completion that wants it later must copy it.
    completion(plainEntry());
}

void LegacyProvider::getTimeline(
    const TimelineContext &, const std::function<void(const Timeline &)> &completion)
{
    completion(onlyEntry(plainEntry()));
}
