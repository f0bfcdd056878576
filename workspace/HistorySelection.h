// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>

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

    /// Whether a new history can change the selection: only ticked records can leave it, so
    /// with none a caller need not list a long history's identities.
    bool followsHistory() const { return !m_selected.isEmpty(); }
    /// Follows a new history: drops every ticked record that is no longer there. Records
    /// are ticked only from a history shown, so an unchanged one drops nothing.
    void followHistory(const QList<QUuid> &ids);

    /// "删除记录:" followed by the identity texts of ids in ascending text order, joined by
    /// "," without spaces.
    static QString deleteKey(const QSet<QUuid> &ids);

private:
    bool m_editing = false;
    QSet<QUuid> m_selected;
};
