// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "AtomicFile.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariant>

#include <memory>
#include <optional>

namespace platform {

/// One process's settings domain ("beadgrid" for the app, "beadgrid-widget" for the widget).
/// Booleans and texts live in $XDG_CONFIG_HOME/beadgrid/<domain>.conf; byte values (the
/// calculator documents) are whole files $XDG_DATA_HOME/<domain>/<key>.json, replaced
/// atomically. Every write emits changed(key) so that bound views can re-render. A settings
/// file that is no settings file (random bytes, a FIFO, a device) is moved aside as
/// "<file>.damaged" and the domain starts from its defaults.
class Defaults : public QObject
{
    Q_OBJECT
public:
    /// The largest byte value read; a larger file reads as none.
    static constexpr qint64 maxDataSize = qint64(512) * 1024 * 1024;
    /// The largest settings file read; a larger one is set aside as damaged.
    static constexpr qint64 maxSettingsSize = qint64(8) * 1024 * 1024;

    explicit Defaults(const QString &domain, QObject *parent = nullptr);
    ~Defaults() override;

    /// The domain of this process; set once at start-up with setProcessDomain().
    static Defaults &standard();
    static void setProcessDomain(const QString &domain);

    QString domain() const;

    /// Settings writes return false when the file could not be written; the value is then
    /// kept in memory (reads see it) and written along with the domain's next change.
    bool boolValue(const QString &key, bool fallback = false) const;
    bool setBool(const QString &key, bool value);
    std::optional<QString> text(const QString &key) const;
    bool setText(const QString &key, const QString &value);
    bool remove(const QString &key);

    /// Writes the settings that earlier writes could not save; true when none are left.
    bool writePending();
    bool hasPendingWrites() const;

    /// The byte value under key, or nothing when none is stored or it cannot be read. With
    /// opened, the file it was read from stays open there.
    std::optional<QByteArray> data(
        const QString &key, std::shared_ptr<const AtomicFile::OpenFile> *opened = nullptr) const;
    /// Replaces the byte value atomically and flushes it to disk; false when that failed,
    /// with the reason in error, and the old value left whole.
    bool setData(const QString &key, const QByteArray &bytes, QString *error = nullptr);
    /// The same with the bytes given as parts, written one after another.
    bool setData(const QString &key, const QList<QByteArrayView> &parts, QString *error = nullptr);
    /// The same with the bytes written by write; with written, the new file stays open there.
    bool setData(const QString &key, const AtomicFile::Writer &write, QString *error = nullptr,
        std::shared_ptr<const AtomicFile::OpenFile> *written = nullptr);
    /// The file of the domain's booleans and texts.
    QString settingsPath() const;
    /// Where the byte value of key lives.
    QString dataPath(const QString &key) const;

    static QString configDir();
    static QString dataDir(const QString &domain);
    /// Tells every defaults of domain that key could not be written for reason, as a failed
    /// write does; for a writer that fails before it writes (a lock it cannot take).
    static void reportWriteFailure(
        const QString &domain, const QString &key, const QString &reason);

    /// Whether this runs on a Qt whose settings cache keepApartFromOld() was checked against
    /// (6.4); on another it does nothing, and tst_defaults says whether that Qt still needs it.
    static bool isSettingsCacheKnown();
    /// Before the settings file at oldPath is replaced by the one at freshPath: makes the fresh
    /// file's modification time later than the old one's, to the millisecond, if it is not.
    /// True when it changed it.
    static bool keepApartFromOld(const QString &oldPath, const QString &freshPath);

Q_SIGNALS:
    void changed(const QString &key);
    /// A write of key failed (full disk, read-only folder, ...); reason is for the user.
    void writeFailed(const QString &key, const QString &reason);
    /// key is on disk now (also for settings that waited in memory after a failure).
    void written(const QString &key);

private:
    bool write(const QString &key, const std::optional<QVariant> &value);

    class Private;
    std::unique_ptr<Private> d;
};

} // namespace platform
