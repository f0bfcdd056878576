// SPDX-License-Identifier: GPL-3.0-or-later
#include "HistorySelection.h"

#include "CalculationRecord.h"
#include "CalculatorKeys.h"

#include <QStringList>

#include <algorithm>

// Keeps the set of ticked record identities: it is toggled one at a time, thinned in bulk or
// against a new history, and turned into the text of a delete key.
void HistorySelection::toggle(const QUuid &id)
{
    if (!m_selected.remove(id))
        m_selected.insert(id);
}

void HistorySelection::remove(const QSet<QUuid> &ids)
{
    for (const QUuid &id : ids)
        m_selected.remove(id);
}

void HistorySelection::reset()
{
    m_editing = false;
    m_selected.clear();
}

void HistorySelection::followHistory(const QList<QUuid> &ids)
{
    if (m_selected.isEmpty())
        return;
    // One pass against the few ticked records, not a set of a whole long history.
    QSet<QUuid> kept;
    for (const QUuid &id : ids) {
        if (m_selected.contains(id))
            kept.insert(id);
    }
    m_selected = kept;
}

QString HistorySelection::deleteKey(const QSet<QUuid> &ids)
{
    QStringList texts;
    texts.reserve(ids.size());
    for (const QUuid &id : ids)
        texts.append(CalculationRecord::identityText(id));
    // A QSet has no fixed order, so the sort makes equal selections give equal keys: identities b
    // and a yield the prefix and then "a,b".
    std::sort(texts.begin(), texts.end());
    return CalculatorKeys::deleteRecordsPrefix + texts.join(QLatin1Char(','));
}
