// SPDX-License-Identifier: GPL-3.0-or-later
#include "SettingsRail.h"

#include "AppSettings.h"
#include "AppearanceMenu.h"
#include "Defaults.h"
#include "NativePlainButton.h"
#include "Palette.h"
#include "PanelAccessibility.h"
#include "PanelFont.h"
#include "SymbolIcons.h"
#include "WorkspaceModel.h"

#include <QCoreApplication>
#include <QPainter>
#include <QVBoxLayout>

namespace {

/// The thin line between the face buttons and the audio buttons, inset 10 on each side.
class RailDivider : public QWidget
{
public:
    explicit RailDivider(QWidget *parent)
        : QWidget(parent)
    {
        setFixedSize(int(WorkspaceModel::railOpenWidth), 1);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(QRectF(10, 0, width() - 20, 1), Palette::of(this).separator);
    }
};

QString onOff(bool on)
{
    return on ? QStringLiteral("开") : QStringLiteral("关");
}

} // namespace

// Defined here, where AppearanceMenu is a complete type: the header only declares it, and the
// unique_ptr needs the full class to delete it.
SettingsRail::~SettingsRail() = default;

SettingsRail::SettingsRail(
    WorkspaceModel &session, bool windowMode, std::function<void()> switchMode, QWidget *parent)
    : QWidget(parent)
    , m_session(session)
    , m_defaults(platform::Defaults::standard())
    , m_windowMode(windowMode)
{
    // Its controls leave the tree while it is closed, though it may still be fading out.
    PanelAccessibility::setConcealable(this, QAccessible::ToolBar, false);

    setFixedWidth(int(WorkspaceModel::railOpenWidth));
    setFont(PanelFont::system(14));

    // Both variants run the same switchMode callback; only the icon and the help depend on the
    // mode.
    m_mode = m_windowMode
        ? railButton(QStringLiteral("arrow.up.to.line"), dockHelp(), false, switchMode, this)
        : railButton(QStringLiteral("arrow.up.left.and.arrow.down.right"),
            QStringLiteral("切换到独立窗口"), false, switchMode, this);
    // Only the docking help depends on docksToTray, which can change after construction; the other
    // variant's text is fixed and needs no listener.
    if (m_windowMode) {
        connect(&m_session, &WorkspaceModel::docksToTrayChanged, this,
            [this] { restyle(m_mode, QStringLiteral("arrow.up.to.line"), dockHelp(), false); });
    }
    m_about = railButton(
        QStringLiteral("info.circle"), QStringLiteral("版本与功能介绍"), false,
        [this] { m_session.setShowingAbout(!m_session.showingAbout()); }, this);
    // Icon and help stay empty here because refresh() fills them in from the stored setting at the
    // end of the constructor.
    m_keySound = railButton(
        QString(), QString(), false,
        [this] {
            // The setting is read at click time, so a click while key sounds are on asks for Off.
            // One mode stands for both settings, so choosing Keys while speech is on replaces
            // Speech.
            m_session.setAudioMode(
                m_defaults.boolValue(AppSettings::keySound) ? AudioMode::Off : AudioMode::Keys);
        },
        this);
    m_speech = railButton(
        QString(), QString(), false,
        [this] {
            m_session.setAudioMode(m_defaults.boolValue(AppSettings::speakCalculation)
                    ? AudioMode::Off
                    : AudioMode::Speech);
        },
        this);

    // A window of its own, not a child: showing the workspace then does not lay out its
    // entries (and shape their texts) long before anyone opens it.
    m_appearanceMenu = std::make_unique<AppearanceMenu>(m_defaults);
    // Built by hand rather than by railButton() because its tint is Primary; refresh() leaves it
    // alone, as it has no on or off state.
    m_appearanceButton = new NativePlainButton(this);
    m_appearanceButton->setSymbol(
        QStringLiteral("circle.lefthalf.filled"), platform::SymbolIcons::edgeForFont(14));
    m_appearanceButton->setTint(NativePlainButton::Tint::Primary);
    m_appearanceButton->setFrameSize(QSize(28, 26));
    m_appearanceButton->setToolTip(QStringLiteral("界面配色"));
    m_appearanceButton->setAccessibleName(QStringLiteral("界面配色"));
    connect(m_appearanceButton, &QAbstractButton::clicked, this, [this] {
        // The menu is a separate window, so the button's bottom left corner has to be given in
        // global coordinates.
        m_appearanceMenu->popup(
            m_appearanceButton->mapToGlobal(QPoint(0, m_appearanceButton->height())));
    });

    m_quit = railButton(
        QStringLiteral("power"), QStringLiteral("退出珠格"), false,
        [] { QCoreApplication::quit(); }, this);

    auto *column = new QVBoxLayout(this);
    // 19 points above the first button; the quit button sits 14 above the bottom.
    column->setContentsMargins(0, 19, 0, 14);
    column->setSpacing(15);
    column->addWidget(m_mode, 0, Qt::AlignHCenter);
    column->addWidget(m_about, 0, Qt::AlignHCenter);
    column->addWidget(new RailDivider(this), 0, Qt::AlignHCenter);
    column->addWidget(m_keySound, 0, Qt::AlignHCenter);
    column->addWidget(m_speech, 0, Qt::AlignHCenter);
    column->addWidget(m_appearanceButton, 0, Qt::AlignHCenter);
    // Takes up the spare height, which keeps the quit button at the bottom however tall the rail
    // is.
    column->addStretch(1);
    column->addWidget(m_quit, 0, Qt::AlignHCenter);

    connect(&m_session, &WorkspaceModel::showingAboutChanged, this, &SettingsRail::refresh);
    // The buttons are redrawn from the stored values, whoever wrote them; changes to other keys
    // are ignored.
    connect(&m_defaults, &platform::Defaults::changed, this, [this](const QString &key) {
        if (key == AppSettings::keySound || key == AppSettings::speakCalculation)
            refresh();
    });
    // On or off is their checked state, which a screen reader announces as it changes.
    for (NativePlainButton *toggle : { m_about, m_keySound, m_speech })
        toggle->setCheckable(true);
    // Has to come last: it uses all three toggles, and Qt ignores setChecked() on a button that is
    // not yet checkable.
    refresh();
}

NativePlainButton *SettingsRail::railButton(const QString &icon, const QString &help, bool active,
    std::function<void()> action, QWidget *parent)
{
    auto *button = new NativePlainButton(parent);
    button->setFrameSize(QSize(28, 26));
    restyle(button, icon, help, active);
    // The button is also the connection's context, so the action is dropped together with it. The
    // check lets a caller pass an empty function, which would otherwise throw when called; such a
    // button does nothing.
    QObject::connect(button, &QAbstractButton::clicked, button, [action = std::move(action)] {
        if (action)
            action();
    });
    return button;
}

QString SettingsRail::dockHelp() const
{
    return m_session.docksToTray() ? QStringLiteral("收起到菜单栏") : QStringLiteral("最小化窗口");
}

void SettingsRail::restyle(
    NativePlainButton *button, const QString &icon, const QString &help, bool active)
{
    button->setSymbol(icon, platform::SymbolIcons::edgeForFont(14));
    button->setTint(active ? NativePlainButton::Tint::Orange : NativePlainButton::Tint::Secondary);
    // The tooltip doubles as the record of the last help, so an unchanged text rewrites neither it
    // nor the accessible name. Setting one of the two elsewhere would let them drift apart.
    if (button->toolTip() != help) {
        button->setToolTip(help);
        button->setAccessibleName(help);
    }
}

void SettingsRail::setAccessibilityHidden(bool hidden)
{
    PanelAccessibility::setConcealed(this, hidden);
}

bool SettingsRail::isAccessibilityHidden() const
{
    return PanelAccessibility::isConcealed(this);
}

// Brings the three toggles in line with the session and the defaults. The mode button is not
// covered: its help follows docksToTrayChanged in the constructor.
void SettingsRail::refresh()
{
    // Read at every render: the rail shows whatever the defaults hold now.
    const bool keySound = m_defaults.boolValue(AppSettings::keySound);
    const bool speak = m_defaults.boolValue(AppSettings::speakCalculation);
    restyle(m_about, QStringLiteral("info.circle"), QStringLiteral("版本与功能介绍"),
        m_session.showingAbout());
    // With keySound true the button shows speaker.wave.2 in orange with the help 按键声：开; with
    // false, speaker.slash in the secondary tint with 按键声：关.
    restyle(m_keySound,
        keySound ? QStringLiteral("speaker.wave.2") : QStringLiteral("speaker.slash"),
        QStringLiteral("按键声：") + onOff(keySound), keySound);
    restyle(m_speech, speak ? QStringLiteral("waveform") : QStringLiteral("waveform.slash"),
        QStringLiteral("计算语音：") + onOff(speak), speak);
    // A click has already flipped a checkable button by itself, so the checked state is set again
    // from the real value. setChecked() does not emit clicked, so this cannot run the button's
    // action again.
    m_about->setChecked(m_session.showingAbout());
    m_keySound->setChecked(keySound);
    m_speech->setChecked(speak);
}
