// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>

#include <functional>
#include <memory>

class AppearanceMenu;
class WorkspaceModel;
class NativePlainButton;

namespace platform {
class Defaults;
}

/// The 44-point column right of the panel: mode switch, about face, key sounds, speech,
/// the appearance menu and quit. Every control calls the session or writes a setting.
class SettingsRail : public QWidget
{
    Q_OBJECT
public:
    SettingsRail(WorkspaceModel &session, bool windowMode, std::function<void()> switchMode,
        QWidget *parent = nullptr);
    ~SettingsRail() override;

    /// One rail button: the symbol at 14 points, orange while active and secondary
    /// otherwise, 28 × 26, with the hover highlight; help is its tooltip and its label.
    static NativePlainButton *railButton(const QString &icon, const QString &help, bool active,
        std::function<void()> action, QWidget *parent);
    /// Points an existing rail button at another icon, help and active state.
    static void restyle(
        NativePlainButton *button, const QString &icon, const QString &help, bool active);

    NativePlainButton *modeButton() const { return m_mode; }
    NativePlainButton *aboutButton() const { return m_about; }
    NativePlainButton *keySoundButton() const { return m_keySound; }
    NativePlainButton *speechButton() const { return m_speech; }
    NativePlainButton *appearanceButton() const { return m_appearanceButton; }
    AppearanceMenu *appearanceMenu() const { return m_appearanceMenu.get(); }
    NativePlainButton *quitButton() const { return m_quit; }

    /// While set, the rail and its buttons are left out of the accessibility tree.
    void setAccessibilityHidden(bool hidden);
    bool isAccessibilityHidden() const;

private:
    void refresh();
    /// The window mode button's help: docking goes to the tray, or to the taskbar without one.
    QString dockHelp() const;

    WorkspaceModel &m_session;
    platform::Defaults &m_defaults;
    bool m_windowMode;
    NativePlainButton *m_mode;
    NativePlainButton *m_about;
    NativePlainButton *m_keySound;
    NativePlainButton *m_speech;
    NativePlainButton *m_appearanceButton;
    // A window of its own (see the constructor), so owned here rather than by Qt's parent.
    std::unique_ptr<AppearanceMenu> m_appearanceMenu;
    NativePlainButton *m_quit;
};
