// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Calculator.h"

#include <QString>

#include <functional>

namespace platform {
class Defaults;
}

/// Reads and writes a calculator document under one key of a defaults domain. The widget's
/// store is the key "calculator" of the domain "beadgrid-widget"; the app keeps its own
/// under "nativeCalculator" of "beadgrid" with the same coding.
class CalculatorStore
{
public:
    static inline const QString widgetDomain = QStringLiteral("beadgrid-widget");
    static inline const QString widgetKey = QStringLiteral("calculator");

    CalculatorStore(platform::Defaults &defaults, const QString &key);

    /// The widget's store.
    static CalculatorStore widget();
    static Calculator read();
    static void write(const Calculator &calculator);

    /// The stored calculator, or a fresh one when nothing is stored or it cannot be
    /// decoded; undecodable bytes are first kept aside in "<file>.damaged". The document last
    /// read or saved by this process is kept decoded and returned again while the file keeps
    /// its identity (device, inode, size, modification time).
    Calculator load() const;
    /// Replaces the document atomically; false when it could not be encoded or saved. What
    /// it wrote counts as the file's content until the file changes again, so writers that
    /// share a document save it under its lock (lockPath()), as the intents do.
    bool save(const Calculator &calculator) const;
    /// load(), change and save() in one. When keepsRecords is set, change must leave the
    /// record lists alone but for records it adds in front of records (as a key does for
    /// which Calculator::keepsRecords() holds): a document not kept decoded is then checked
    /// as strictly as load() checks it, but its records are not decoded and go back to the
    /// file as they are stored, which costs little more than copying the file.
    bool update(const std::function<void(Calculator &)> &change, bool keepsRecords) const;
    /// The document as load() would return it from what is kept decoded, when the file
    /// still has the identity it had then; nothing otherwise. Reads nothing but the file's
    /// identity, so it never waits for a long document.
    std::optional<Calculator> current() const;

    QString path() const;
    /// The file whose lock guards a read, change and write of this store against other
    /// processes (see platform::FileLock).
    QString lockPath() const;
    /// Where the latest undecodable bytes were kept: "<file>.damaged", or "<file>.damaged.N"
    /// once older, different damaged copies are kept too.
    QString damagedPath() const;

private:
    platform::Defaults *m_defaults;
    QString m_key;
};
