// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Calculator.h"
#include "DocumentNote.h"

#include <QByteArray>
#include <QString>

#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <thread>

/// Reads the app's calculator document on a worker thread in two steps: first the state
/// without its record lists, which is all the first frame shows, then the whole document.
/// So a launch with a long history draws as soon as one without.
class HistoryLoader
{
public:
    /// Reads key of the defaults domain through a defaults object of the worker's own. With
    /// waitToDecode, the worker decodes the records only once proceed() or whole() is called:
    /// at launch that waits for the first frame, which would otherwise share the processor
    /// with a long history's decoding.
    HistoryLoader(const QString &domain, const QString &key, bool waitToDecode = false);
    /// Waits for the worker.
    ~HistoryLoader();

    HistoryLoader(const HistoryLoader &) = delete;
    HistoryLoader &operator=(const HistoryLoader &) = delete;

    /// Waits for the first step: the state without records, or nothing when there is no
    /// document or it does not read (the caller then loads it the ordinary way).
    std::optional<Calculator> state();
    /// Lets the worker go on to the whole document.
    void proceed();
    /// Waits for the whole document (letting the worker go on first): nothing when it does
    /// not decode after all.
    std::optional<Calculator> whole();
    /// Runs ready once whole() no longer waits: at once when it already does not, otherwise
    /// on the worker.
    void whenWhole(std::function<void()> ready);

    /// Where the document read holds the elements of its records array, when the note of the
    /// saver that wrote it vouches for these very bytes: they are then the engine's own
    /// encoding of whole()'s records. Only once whole() has returned.
    std::optional<DocumentNote::FileSpan> takeStoredRecords();

    const QString &domain() const { return m_domain; }
    const QString &key() const { return m_key; }

private:
    const QString m_domain;
    const QString m_key;
    std::mutex m_mutex;
    std::condition_variable m_proceedChanged;
    bool m_proceed;
    bool m_wholeDone = false;
    std::function<void()> m_ready;
    std::promise<std::optional<Calculator>> m_statePromise;
    std::promise<std::optional<Calculator>> m_wholePromise;
    std::optional<DocumentNote::FileSpan> m_stored; // set by the worker before m_whole is ready
    std::future<std::optional<Calculator>> m_state;
    std::future<std::optional<Calculator>> m_whole;
    std::thread m_worker;
};
