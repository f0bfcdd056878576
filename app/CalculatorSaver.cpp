#include "CalculatorSaver.h"

#include "CalculatorStore.h"
#include "Defaults.h"

CalculatorSaver::CalculatorSaver(const QString &domain, const QString &key)
    : m_domain(domain)
    , m_key(key)
{
    m_worker = std::thread([this] { run(); });
}

CalculatorSaver::~CalculatorSaver()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    m_worker.join();
}

void CalculatorSaver::submit(const Calculator &calculator)
{
    {
        std::lock_guard lock(m_mutex);
        m_waiting = calculator;
        ++m_submitted;
    }
    m_wake.notify_one();
}

void CalculatorSaver::flush()
{
    std::unique_lock lock(m_mutex);
    const quint64 target = m_submitted;
    m_settledChanged.wait(lock, [&] { return m_settled >= target; });
}

quint64 CalculatorSaver::submittedCount() const
{
    std::lock_guard lock(m_mutex);
    return m_submitted;
}

quint64 CalculatorSaver::settledCount() const
{
    std::lock_guard lock(m_mutex);
    return m_settled;
}

quint64 CalculatorSaver::failedCount() const
{
    std::lock_guard lock(m_mutex);
    return m_failed;
}

void CalculatorSaver::run()
{
    // A defaults object of this thread's own: the process's one lives on the interface
    // thread and is not made to be shared.
    platform::Defaults defaults(m_domain);
    const CalculatorStore store(defaults, m_key);

    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [&] { return m_waiting.has_value() || m_stopping; });
        if (!m_waiting)
            return; // stopping with nothing left to write
        Calculator calculator = std::move(*m_waiting);
        m_waiting.reset();
        const quint64 sequence = m_submitted;
        lock.unlock();

        const bool saved = store.save(calculator);
        // Let the lists go before the next key can change them, so that the interface
        // thread does not copy them again for our sake.
        calculator = Calculator();

        lock.lock();
        if (!saved)
            ++m_failed;
        m_settled = sequence;
        m_settledChanged.notify_all();
    }
}
