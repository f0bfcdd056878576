// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDBusVariant>
#include <QObject>
#include <QString>
#include <QThread>

#include <atomic>
#include <memory>

/// A stand-in for the desktop portal's settings: its colour scheme, and true for whatever else
/// is asked (enable-animations). It answers from a thread of its own, so that a test or a
/// benchmark may read the screen meanwhile without running its event loop.
class FakeColourPortal : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    /// The portal's "color-scheme": 1 dark, 2 light.
    std::atomic<uint> scheme = 2;

public Q_SLOTS:
    QDBusVariant Read(const QString &group, const QString &key);
};

/// Serves a FakeColourPortal on the session bus at an address, from a thread of its own, until
/// it is destroyed.
class ColourPortalService
{
public:
    ColourPortalService() = default;
    ~ColourPortalService();
    ColourPortalService(const ColourPortalService &) = delete;
    ColourPortalService &operator=(const ColourPortalService &) = delete;

    /// False when the bus cannot be reached or the portal's name is taken.
    bool start(const QString &busAddress);
    FakeColourPortal &portal() { return *m_portal; }

private:
    QThread m_thread;
    std::unique_ptr<FakeColourPortal> m_portal = std::make_unique<FakeColourPortal>();
};
