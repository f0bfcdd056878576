// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDBusMessage>
#include <QDBusVariant>
#include <QObject>
#include <QPalette>
#include <QVariant>

#include <optional>

namespace platform {

enum class ColorScheme { Light, Dark };

/// The desktop settings the views follow: reduce motion and the light or dark scheme.
///
/// Both come from the XDG desktop portal when a session bus offers one (read asynchronously,
/// so start-up never waits for it) and follow its SettingChanged signal. Without a portal the
/// scheme follows the lightness of the application palette's window colour. The environment
/// variable BEADGRID_REDUCE_MOTION=1 forces reduce motion on (=0 forces it off).
class Desktop : public QObject
{
    Q_OBJECT
public:
    /// The process-wide instance, created on first use (needs a QGuiApplication).
    static Desktop &instance();
    /// Connects to the session bus the portal is read from, unless connected. Any thread may
    /// call it; instance() then finds the connection made. Needs a QGuiApplication.
    static void connectBus();

    bool reduceMotion() const;
    ColorScheme colorScheme() const;
    bool isDark() const { return colorScheme() == ColorScheme::Dark; }
    /// The scheme of the palette the desktop gave the application (whatever we set since).
    ColorScheme paletteScheme() const;

    /// Gives the application palette (menus, tooltips, dialogs) to palette, or back to the
    /// desktop's with nothing. The desktop's scheme is still read from the desktop's palette.
    void setApplicationPalette(const std::optional<QPalette> &palette);

    /// Waits, running the event loop, until the portal has answered the first readings or
    /// timeoutMs has passed; for a program that draws once and exits.
    void waitForPortal(int timeoutMs = 2000);

    /// The portal's "color-scheme" value (0 no preference, 1 dark, 2 light), unwrapped from
    /// however many QDBusVariant layers the portal used; nothing for "no preference".
    static std::optional<ColorScheme> schemeFromPortal(const QVariant &value);
    /// The portal's "enable-animations" value as reduce motion; nothing when unreadable.
    static std::optional<bool> reduceMotionFromPortal(const QVariant &value);
    /// The forced value of BEADGRID_REDUCE_MOTION, if it forces one.
    static std::optional<bool> reduceMotionFromEnvironment();

Q_SIGNALS:
    void reduceMotionChanged(bool reduceMotion);
    /// The first readings have all been answered (or failed).
    void portalRead();
    void colorSchemeChanged(platform::ColorScheme scheme);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private Q_SLOTS:
    void portalSettingChanged(const QDBusMessage &message);

private:
    explicit Desktop(QObject *parent = nullptr);
    void connectPortal();
    void readPortal(const QString &group, const QString &key);
    void applySetting(const QString &group, const QString &key, const QVariant &value);
    void setPortalScheme(std::optional<ColorScheme> scheme);
    void setPortalReduceMotion(std::optional<bool> reduce);

    std::optional<ColorScheme> m_portalScheme;
    std::optional<QPalette> m_desktopPalette;
    std::optional<bool> m_portalReduceMotion;
    ColorScheme m_lastScheme = ColorScheme::Light;
    bool m_lastReduceMotion = false;
    int m_pendingReads = 0;
};

} // namespace platform

Q_DECLARE_METATYPE(platform::ColorScheme)
