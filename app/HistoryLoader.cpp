/*
 * Loads a stored document on one worker thread that fulfils two promises in order, the light state
 * first and the whole document second. Between the two it waits on a condition variable for the
 * go-ahead. Callers block on the matching futures, while the mutex guards the flags and the
 * handover of the callback.
 */
#include "HistoryLoader.h"

#include "CalculatorDocument.h"
#include "Defaults.h"

HistoryLoader::HistoryLoader(const QString &domain, const QString &key, bool waitToDecode)
    : m_domain(domain)
    , m_key(key)
    , m_proceed(!waitToDecode)
    , m_state(m_statePromise.get_future())
    , m_whole(m_wholePromise.get_future())
{
    m_worker = std::thread([this, domain, key] {
        // A defaults object of this thread's own: the process's one lives on the interface
        // thread.
        const platform::Defaults defaults(domain);
        const std::optional<QByteArray> bytes = defaults.data(key);
        std::optional<Calculator> state;
        if (bytes)
            state = CalculatorDocument::decodeWithoutRecords(*bytes);
        const bool any = state.has_value();
        m_statePromise.set_value(std::move(state));
        // Without a state there is nothing more to decode, so the wait is skipped and the second
        // promise gets nothing at once.
        if (any) {
            std::unique_lock lock(m_mutex);
            m_proceedChanged.wait(lock, [this] { return m_proceed; });
        }
        m_wholePromise.set_value(any ? CalculatorDocument::decode(*bytes) : std::nullopt);
        std::function<void()> ready;
        {
            // The callback is only taken out under the lock and runs after it, since whole() locks
            // this mutex again through proceed().
            std::lock_guard lock(m_mutex);
            m_wholeDone = true;
            ready = std::move(m_ready);
        }
        if (ready)
            ready();
    });
}

HistoryLoader::~HistoryLoader()
{
    // A worker still waiting for the go-ahead would never end, and join() would hang.
    proceed();
    m_worker.join();
}

void HistoryLoader::proceed()
{
    {
        std::lock_guard lock(m_mutex);
        m_proceed = true;
    }
    m_proceedChanged.notify_all();
}

std::optional<Calculator> HistoryLoader::state()
{
    // get() uses the future up, so a second call returns nothing.
    return m_state.valid() ? m_state.get() : std::nullopt;
}

std::optional<Calculator> HistoryLoader::whole()
{
    proceed();
    return m_whole.valid() ? m_whole.get() : std::nullopt;
}

void HistoryLoader::whenWhole(std::function<void()> ready)
{
    {
        std::lock_guard lock(m_mutex);
        if (!m_wholeDone) {
            m_ready = std::move(ready);
            return;
        }
    }
    ready();
}
