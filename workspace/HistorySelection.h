#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>

#include <optional>

/// The selection mode of the history sidebar and the records ticked in it.
class HistorySelection
{
public:
    bool editing() const { return m_editing; }
    const QSet<QUuid> &selected() const { return m_selected; }
    bool isSelected(const QUuid &id) const { return m_selected.contains(id); }

    /// Entering selection mode ticks nothing; leaving it keeps the ticks (callers that
    /// leave for good call reset()).
    void setEditing(bool editing) { m_editing = editing; }
    void toggle(const QUuid &id);
    void remove(const QSet<QUuid> &ids);
    /// Leaves selection mode with nothing ticked.
    void reset();

    /// Follows a new history: when its identities differ from the last ones seen, drops
    /// every ticked record that is no longer there. The first history seen prunes nothing.
    void followHistory(const QList<QUuid> &ids);

    /// "删除记录:" followed by the identity texts of ids in ascending text order, joined by
    /// "," without spaces.
    static QString deleteKey(const QSet<QUuid> &ids);

private:
    bool m_editing = false;
    QSet<QUuid> m_selected;
    std::optional<QList<QUuid>> m_seen;
};
