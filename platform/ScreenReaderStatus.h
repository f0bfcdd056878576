#pragma once

#include <QDBusMessage>
#include <QObject>

#include <optional>

namespace platform {

/// Whether a screen reader runs in the session: the accessibility bus's "ScreenReaderEnabled"
/// status (org.a11y.Status on the session bus), which Orca sets while it runs. Read
/// asynchronously at the first use, then followed through its PropertiesChanged signal;
/// false without a session bus.
class ScreenReaderStatus : public QObject
{
    Q_OBJECT
public:
    /// The process-wide instance, created on first use.
    static ScreenReaderStatus &instance();

    bool isRunning() const { return m_running; }

    /// The value of a PropertiesChanged message of org.a11y.Status, or nothing when the
    /// message does not change "ScreenReaderEnabled".
    static std::optional<bool> runningFromChange(const QDBusMessage &message);

Q_SIGNALS:
    void runningChanged(bool running);

private Q_SLOTS:
    void propertiesChanged(const QDBusMessage &message);

private:
    explicit ScreenReaderStatus(QObject *parent = nullptr);
    void setRunning(bool running);

    bool m_running = false;
};

} // namespace platform
