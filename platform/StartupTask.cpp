// SPDX-License-Identifier: GPL-3.0-or-later
#include "StartupTask.h"

#include <utility>

namespace platform {

StartupTask::StartupTask(std::function<void()> work)
    : m_thread(std::move(work))
{ }

StartupTask::~StartupTask()
{
    wait();
}

void StartupTask::wait()
{
    if (m_thread.joinable())
        m_thread.join();
}

} // namespace platform
