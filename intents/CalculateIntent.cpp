#include "CalculateIntent.h"

#include "CalculatorStore.h"
#include "FileLock.h"
#include "PasteboardAccess.h"

namespace {

const QString copyKey = QStringLiteral("复制");
const QString copyRecordPrefix = QStringLiteral("复制记录:");

bool isCopyKey(const QString &key)
{
    return key == copyKey || key.startsWith(copyRecordPrefix);
}

QString textToCopy(const Calculator &calculator, const QString &key)
{
    if (key == copyKey)
        return calculator.display;
    const QString identity = key.mid(copyRecordPrefix.size());
    const QList<CalculationRecord> history = calculator.history();
    for (const CalculationRecord &record : history) {
        if (record.identityText() == identity)
            return record.result;
    }
    return QString();
}

} // namespace

bool CalculateIntent::changesStore() const
{
    return !isCopyKey(key);
}

IntentOutcome CalculateIntent::perform() const
{
    const CalculatorStore store = CalculatorStore::widget();
    if (isCopyKey(key)) {
        // A copy changes nothing, so it needs no lock and writes nothing.
        const QString text = textToCopy(store.load(), key);
        return text.isEmpty() ? IntentOutcome::Done : copyToPasteboard(text);
    }
    // Held from the read to the write, so that an intent performed at the same moment by
    // another process (the widget host, the command line) cannot overwrite this key.
    platform::FileLock lock(store.lockPath());
    if (!lock.lock())
        return IntentOutcome::NotSaved; // unguarded, a key could overwrite another's
    Calculator calculator = store.load();
    apply(calculator);
    return store.save(calculator) ? IntentOutcome::Done : IntentOutcome::NotSaved;
}

void CalculateIntent::apply(Calculator &calculator) const
{
    calculator.press(key);
    calculator.lastKey.reset();
}
