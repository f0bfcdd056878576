#include "Provider.h"

#include "CalculatorStore.h"

namespace {

Entry placeholderEntry()
{
    return Entry(QDateTime::currentDateTime(), Calculator());
}

Entry plainEntry()
{
    return Entry(QDateTime::currentDateTime(), CalculatorStore::read());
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
    const QDateTime date = QDateTime::currentDateTime();
    return Entry(date, CalculatorStore::read(), configuration.appearance,
        CalculatorSkins::rawValue(configuration.skin));
}

Timeline Provider::timeline(
    const AppearanceConfiguration &configuration, const TimelineContext &context)
{
    return onlyEntry(snapshot(configuration, context));
}

Entry LegacyProvider::placeholder(const TimelineContext &)
{
    return placeholderEntry();
}

void LegacyProvider::getSnapshot(
    const TimelineContext &, const std::function<void(const Entry &)> &completion)
{
    completion(plainEntry());
}

void LegacyProvider::getTimeline(
    const TimelineContext &, const std::function<void(const Timeline &)> &completion)
{
    completion(onlyEntry(plainEntry()));
}
