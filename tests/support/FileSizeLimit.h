// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <sys/resource.h>

#include <csignal>

/// Makes every write of this process to a regular file beyond maxBytes fail with EFBIG, as a
/// full disk makes them fail with ENOSPC, for as long as it lives. Works without privileges.
/// Pipes and terminals are not affected, so the test's own output still gets through.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t maxBytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &m_saved);
        m_savedHandler = std::signal(SIGXFSZ, SIG_IGN); // fail the write, don't kill us
        rlimit limit = m_saved;
        limit.rlim_cur = maxBytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_savedHandler);
    }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

    /// Puts the same limit on a child process between fork and exec
    /// (QProcess::setChildProcessModifier).
    static void applyInChild(rlim_t maxBytes)
    {
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit {};
        ::getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = maxBytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }

private:
    rlimit m_saved {};
    void (*m_savedHandler)(int) = nullptr;
};
