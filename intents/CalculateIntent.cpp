#include "CalculateIntent.h"

#include "CalculatorStore.h"
#include "Defaults.h"
#include "FileLock.h"
#include "PasteboardAccess.h"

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
    if (!lock.lock()) {
        // Unguarded, a key could overwrite another's: the key is not saved, and whoever tells
        // the user of failed writes hears why.
        platform::Defaults::reportWriteFailure(
            CalculatorStore::widgetDomain, CalculatorStore::widgetKey, lock.errorString());
        return IntentOutcome::NotSaved;
    }
    const bool saved = store.update(
        [this](Calculator &calculator) { apply(calculator); }, Calculator::keepsRecords(key));
    return saved ? IntentOutcome::Done : IntentOutcome::NotSaved;
}

void CalculateIntent::apply(Calculator &calculator) const
{
    calculator.press(key);
    calculator.lastKey.reset();
}
