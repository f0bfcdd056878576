// SPDX-License-Identifier: GPL-3.0-or-later
#include "StartupTask.h"

#include <utility>

namespace platform {

// Runs work on a thread started during construction; the release store to m_done publishes what
// work wrote to an acquiring reader.
StartupTask::StartupTask(std::function<void()> work)
    : m_thread([this, work = std::move(work)] {
        work();
        m_done.store(true, std::memory_order_release);
    })
{ }

StartupTask::~StartupTask()
{
    wait();
}

void StartupTask::wait()
{
    // After the first join the thread is no longer joinable, so the destructor may call this
    // again.
    if (m_thread.joinable())
        m_thread.join();
}

} // namespace platform
