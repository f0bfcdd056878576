#include "HistoryLoader.h"

#include "CalculatorDocument.h"
#include "Defaults.h"

HistoryLoader::HistoryLoader(const QString &domain, const QString &key)
    : m_domain(domain)
    , m_key(key)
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
        m_wholePromise.set_value(any ? CalculatorDocument::decode(*bytes) : std::nullopt);
        std::function<void()> ready;
        {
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
    m_worker.join();
}

std::optional<Calculator> HistoryLoader::state()
{
    return m_state.valid() ? m_state.get() : std::nullopt;
}

std::optional<Calculator> HistoryLoader::whole()
{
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
