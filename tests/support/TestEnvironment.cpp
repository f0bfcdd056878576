// SPDX-License-Identifier: GPL-3.0-or-later
#include "TestEnvironment.h"

#include <QDir>
#include <QFile>

// Each variable's earlier state goes into m_saved before it is overwritten, and the destructor
// replays that map to put the environment back.
TestEnvironment::TestEnvironment()
{
    const std::pair<const char *, QString> folders[] = {
        { "XDG_CONFIG_HOME", configHome() },
        { "XDG_DATA_HOME", dataHome() },
        { "XDG_RUNTIME_DIR", runtimeDir() },
    };
    for (const auto &[name, path] : folders) {
        // qgetenv() returns an empty array for an unset variable too, so nullopt marks the ones to
        // unset again later.
        m_saved[name] = qEnvironmentVariableIsSet(name) ? std::optional<QByteArray>(qgetenv(name))
                                                        : std::nullopt;
        QDir().mkpath(path);
        // The runtime directory must be user-only, as the session's own is.
        QFile::setPermissions(
            path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv(name, QFile::encodeName(path));
    }
}

TestEnvironment::~TestEnvironment()
{
    // This runs before m_dir is destroyed, so the variables stop naming its folders before they
    // are removed.
    for (const auto &[name, value] : m_saved) {
        if (value)
            qputenv(name.constData(), *value);
        else
            qunsetenv(name.constData());
    }
}
