// SPDX-License-Identifier: GPL-3.0-or-later
#include "CalculateIntent.h"

#include "AtomicFile.h"
#include "CalculatorStore.h"
#include "Defaults.h"
#include "FileLock.h"
#include "PasteboardAccess.h"

#include <algorithm>
#include <atomic>

namespace {

/// Held under the store's lock: no writer of the store is in the middle of a save, so the
/// temporary files beside it are those of writers that were killed. Once per process.
void removeLeftoversOnce(const CalculatorStore &store)
{
    static std::atomic<bool> removed = false;
    if (!removed.exchange(true))
        platform::AtomicFile::removeLeftovers(store.path());
}

/// Takes the widget store's lock, and once held clears what killed writers left. Unguarded,
/// a key could overwrite another's: when the lock cannot be had, whoever tells the user of
/// failed writes hears why, and the keys are not saved.
bool lockStore(platform::FileLock &lock)
{
    if (!lock.lock()) {
        platform::Defaults::reportWriteFailure(
            CalculatorStore::widgetDomain, CalculatorStore::widgetKey, lock.errorString());
        return false;
    }
    removeLeftoversOnce(CalculatorStore::widget());
    return true;
}

} // namespace

bool CalculateIntent::changesStore() const
{
    return !Calculator::isCopyKey(key);
}

IntentOutcome CalculateIntent::perform() const
{
    const CalculatorStore store = CalculatorStore::widget();
    if (Calculator::isCopyKey(key)) {
        // A copy changes nothing, so it needs no lock and writes nothing.
        const QString text = store.load().copyText(key);
        return text.isEmpty() ? IntentOutcome::Done : copyToPasteboard(text);
    }
    // Held from the read to the write, so that an intent performed at the same moment by
    // another process (the widget host, the command line) cannot overwrite this key.
    platform::FileLock lock(store.lockPath());
    if (!lockStore(lock))
        return IntentOutcome::NotSaved;
    const bool saved = store.update(
        [this](Calculator &calculator) { apply(calculator); }, Calculator::keepsRecords(key));
    return saved ? IntentOutcome::Done : IntentOutcome::NotSaved;
}

IntentOutcome CalculateIntent::performTogether(const QList<CalculateIntent> &intents)
{
    qsizetype from = 0;
    while (from < intents.size()) {
        if (!intents.at(from).changesStore()) {
            // A copy copies what the keys before it made, so they are saved first.
            if (const IntentOutcome outcome = intents.at(from).perform();
                outcome != IntentOutcome::Done)
                return outcome;
            ++from;
            continue;
        }
        qsizetype to = from;
        while (to < intents.size() && intents.at(to).changesStore())
            ++to;
        const CalculatorStore store = CalculatorStore::widget();
        platform::FileLock lock(store.lockPath());
        if (!lockStore(lock))
            return IntentOutcome::NotSaved;
        const bool keepsRecords = std::all_of(intents.begin() + from, intents.begin() + to,
            [](const CalculateIntent &intent) { return Calculator::keepsRecords(intent.key); });
        const bool saved = store.update(
            [&](Calculator &calculator) {
                for (qsizetype i = from; i < to; ++i)
                    intents.at(i).apply(calculator);
            },
            keepsRecords);
        if (!saved)
            return IntentOutcome::NotSaved;
        from = to;
    }
    return IntentOutcome::Done;
}

void CalculateIntent::apply(Calculator &calculator) const
{
    calculator.press(key);
    calculator.lastKey.reset();
}
