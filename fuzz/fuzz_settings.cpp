// SPDX-License-Identifier: GPL-3.0-or-later
// Puts any bytes where a settings file lives, reads settings from it and writes one. Whatever
// the file held (a damaged file, a QSettings file of another program, random bytes), the
// reader must not crash or hang, the write must succeed, and the next reader must see it.
#include "Defaults.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

QString configHome()
{
    // Memory-backed where possible: every write syncs to disk.
    static const std::unique_ptr<QTemporaryDir> dir = [] {
        const QString shm = QStringLiteral("/dev/shm");
        auto made = std::make_unique<QTemporaryDir>(
            (QFileInfo(shm).isWritable() ? shm : QDir::tempPath()) + "/fuzz_settings-XXXXXX");
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(made->path()));
        qputenv("XDG_DATA_HOME", QFile::encodeName(made->path()));
        return made;
    }();
    return dir->path();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    configHome();
    QDir(platform::Defaults::configDir()).removeRecursively();
    QDir().mkpath(platform::Defaults::configDir());
    platform::Defaults defaults(QStringLiteral("fuzz"));
    {
        QFile file(defaults.settingsPath());
        if (!file.open(QIODevice::WriteOnly)
            || file.write(reinterpret_cast<const char *>(data), qint64(size)) != qint64(size))
            std::abort();
    }
    // What the app and the host read at their start.
    defaults.boolValue(QStringLiteral("soundEnabled"));
    defaults.text(QStringLiteral("skin"));
    const QString value = QStringLiteral("夜 = 1/2; %1").arg(size);
    if (!defaults.setText(QStringLiteral("skin"), value)) {
        std::fprintf(stderr, "fuzz_settings: the setting could not be written\n");
        std::abort();
    }
    platform::Defaults later(QStringLiteral("fuzz"));
    if (later.text(QStringLiteral("skin")) != value) {
        std::fprintf(stderr, "fuzz_settings: the setting written reads back differently\n");
        std::abort();
    }
    return 0;
}
