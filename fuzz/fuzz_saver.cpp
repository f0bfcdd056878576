// SPDX-License-Identifier: GPL-3.0-or-later
// Presses random keys on a calculator and hands some of its states to the app's saver, which
// keeps the history encoded between keys and splices new records in. After every flush the
// document on disk must be byte for byte the engine's own encoding of the last state handed
// over, however the history changed in between.
#include "CalculatorDocument.h"
#include "CalculatorSaver.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

const QStringList realKeys { "0", "1", "2", "3", "4", "5", "6", "7", "8", "9", ".", "AC", "⌫", "±",
    "%", "+", "−", "×", "÷", "=", "=", "=", "翻转", "上一页", "下一页", "清空记录", "撤销清空",
    "复制" };

QString dataHome()
{
    // Memory-backed where possible: every flush syncs to disk.
    static const std::unique_ptr<QTemporaryDir> dir = [] {
        const QString shm = QStringLiteral("/dev/shm");
        auto made = std::make_unique<QTemporaryDir>(
            (QFileInfo(shm).isWritable() ? shm : QDir::tempPath()) + "/fuzz_saver-XXXXXX");
        qputenv("XDG_DATA_HOME", QFile::encodeName(made->path()));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(made->path()));
        return made;
    }();
    return dir->path();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString path = dataHome() + QStringLiteral("/fuzz/doc.json");
    QFile::remove(path);
    Calculator c;
    std::optional<Calculator> submitted;
    {
        CalculatorSaver saver(QStringLiteral("fuzz"), QStringLiteral("doc"));
        for (size_t i = 0; i < size; ++i) {
            const uint8_t byte = data[i];
            const int pick = byte & 0x3f;
            if (pick < realKeys.size()) {
                c.press(realKeys[pick]);
            } else if (pick < 48 && !c.history().isEmpty()) {
                // Delete one of the records, as the sidebar's trash button does.
                const QList<CalculationRecord> history = c.history();
                c.press(QStringLiteral("删除记录:")
                    + history[qsizetype(byte) % history.size()].identityText());
            } else {
                c.press(QString::number(pick % 10));
            }
            c.lastKey.reset();
            // The two high bits: hand the state over, and flush (as a quit does).
            if (byte & 0x40) {
                saver.submit(c);
                submitted = c;
            }
            if ((byte & 0x80) && submitted) {
                saver.flush();
                QFile file(path);
                if (!file.open(QIODevice::ReadOnly) || saver.failedCount() != 0) {
                    std::fprintf(stderr, "fuzz_saver: the saver wrote nothing\n");
                    std::abort();
                }
                if (file.readAll() != CalculatorDocument::encode(*submitted).value()) {
                    std::fprintf(stderr,
                        "fuzz_saver: the saved document differs from the "
                        "engine's encoding\n");
                    std::abort();
                }
            }
        }
    }
    return 0;
}
