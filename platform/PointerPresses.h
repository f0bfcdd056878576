// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>

namespace platform {

/// Every press of a pointer button anywhere on the X screen, whichever program's window it
/// falls on (XInput 2's raw events, which the server sends to every client that asks). A panel
/// that never takes the focus (tint2, a dock) changes no focus when it is clicked: this is how
/// the app hears of such a click. Off X11, or without XInput 2, nothing is heard.
class PointerPresses : public QObject, public QAbstractNativeEventFilter
{
    Q_OBJECT
public:
    explicit PointerPresses(QObject *parent = nullptr);
    ~PointerPresses() override;

    /// Presses are listened to only while enabled (the server wakes us for each one then).
    void setEnabled(bool enabled);
    bool isEnabled() const { return m_enabled; }

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

Q_SIGNALS:
    /// A button went down; where the pointer is, QCursor::pos() says.
    void pressed();

private:
    void select(bool enabled);

    bool m_enabled = false;
    bool m_installed = false;
    int m_opcode = -1;
};

} // namespace platform
