#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <optional>

namespace platform {

/// One process's settings domain ("beadgrid" for the app, "beadgrid-widget" for the widget).
/// Booleans and texts live in $XDG_CONFIG_HOME/beadgrid/<domain>.conf; byte values (the
/// calculator documents) are whole files $XDG_DATA_HOME/<domain>/<key>.json, replaced
/// atomically. Every write emits changed(key) so that bound views can re-render.
class Defaults : public QObject
{
    Q_OBJECT
public:
    explicit Defaults(const QString &domain, QObject *parent = nullptr);
    ~Defaults() override;

    /// The domain of this process; set once at start-up with setProcessDomain().
    static Defaults &standard();
    static void setProcessDomain(const QString &domain);

    QString domain() const;

    bool boolValue(const QString &key, bool fallback = false) const;
    void setBool(const QString &key, bool value);
    std::optional<QString> text(const QString &key) const;
    void setText(const QString &key, const QString &value);
    void remove(const QString &key);

    /// The byte value under key, or nothing when none is stored or it cannot be read.
    std::optional<QByteArray> data(const QString &key) const;
    /// Replaces the byte value atomically and flushes it to disk; false when that failed.
    bool setData(const QString &key, const QByteArray &bytes);
    /// Where the byte value of key lives.
    QString dataPath(const QString &key) const;

    static QString configDir();
    static QString dataDir(const QString &domain);

Q_SIGNALS:
    void changed(const QString &key);

private:
    class Private;
    Private *d;
};

} // namespace platform
