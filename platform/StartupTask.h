// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>
#include <functional>
#include <thread>

namespace platform {

/// A part of the start-up that runs on a thread of its own while the main thread goes on:
/// reading files or waiting for a server that the first frame needs only later. wait() (or
/// the destructor) returns once it is done.
class StartupTask
{
public:
    explicit StartupTask(std::function<void()> work);
    ~StartupTask();
    StartupTask(const StartupTask &) = delete;
    StartupTask &operator=(const StartupTask &) = delete;

    void wait();
    /// Whether the work has finished, without waiting for it.
    bool isDone() const { return m_done.load(std::memory_order_acquire); }

private:
    std::atomic<bool> m_done { false };
    std::thread m_thread;
};

} // namespace platform
