// SPDX-License-Identifier: GPL-3.0-or-later
#include "AppearanceMenu.h"

#include "AppSettings.h"
#include "Defaults.h"

#include <QActionGroup>

namespace {
// Builds a settings menu over the defaults store and keeps its check marks in step with it. A
// click writes the stored value; the store's changed signal then leads to refresh(), which sets
// every mark from what is stored. Each picker action carries its stored value in a dynamic
// property, which refresh() and choice() read back, so labels can change without touching either.
const char valueProperty[] = "beadgridValue";
} // namespace

// The defaults are held by reference and must outlive the menu.
AppearanceMenu::AppearanceMenu(platform::Defaults &defaults, QWidget *parent)
    : QMenu(parent)
    , m_defaults(defaults)
{
    m_appearance = addPicker(QStringLiteral("外观"), AppSettings::appearance,
        { { QStringLiteral("跟随系统"), QStringLiteral("system") },
            { QStringLiteral("浅色"), QStringLiteral("light") },
            { QStringLiteral("深色"), QStringLiteral("dark") } });
    addSeparator();
    m_skin = addPicker(QStringLiteral("皮肤"), AppSettings::skin,
        { { QStringLiteral("经典纯色"), QStringLiteral("plain") },
            { QStringLiteral("柔光桃紫"), QStringLiteral("warm") },
            { QStringLiteral("清透天青"), QStringLiteral("cool") } });
    addSeparator();
    m_artFeedback = addAction(QStringLiteral("灵动反馈"));
    m_artFeedback->setCheckable(true);
    // triggered comes from a user's choice and not from setChecked(), so refresh() does not write
    // back what it has just read.
    connect(m_artFeedback, &QAction::triggered, this,
        [this](bool on) { m_defaults.setBool(AppSettings::artFeedback, on); });

    connect(&m_defaults, &platform::Defaults::changed, this, [this](const QString &key) {
        if (key == AppSettings::appearance || key == AppSettings::skin
            || key == AppSettings::artFeedback)
            refresh();
    });
    // Comes last because it reads all three members set above.
    refresh();
}

QMenu *AppearanceMenu::addPicker(
    const QString &title, const QString &key, const QList<std::pair<QString, QString>> &choices)
{
    QMenu *picker = addMenu(title);
    auto *group = new QActionGroup(picker);
    group->setExclusive(true);
    for (const auto &[label, value] : choices) {
        QAction *action = picker->addAction(label);
        action->setCheckable(true);
        action->setProperty(valueProperty, value);
        group->addAction(action);
        // Key and value are copied, as the loop's references are gone when the click arrives.
        connect(action, &QAction::triggered, this,
            [this, key, value = value] { m_defaults.setText(key, value); });
    }
    return picker;
}

// The toggle is found by its key alone; the value is then ignored.
QAction *AppearanceMenu::choice(const QString &key, const QString &value) const
{
    if (key == AppSettings::artFeedback)
        return m_artFeedback;
    const QMenu *picker = key == AppSettings::appearance ? m_appearance
        : key == AppSettings::skin                       ? m_skin
                                                         : nullptr;
    if (!picker)
        return nullptr;
    for (QAction *action : picker->actions()) {
        if (action->property(valueProperty).toString() == value)
            return action;
    }
    return nullptr;
}

// Missing settings show as "system", "plain" and the toggle on; showing them stores nothing.
void AppearanceMenu::refresh()
{
    // A stored text that is none of the choices checks none of them.
    const QString appearance
        = m_defaults.text(AppSettings::appearance).value_or(QStringLiteral("system"));
    const QString skin = m_defaults.text(AppSettings::skin).value_or(QStringLiteral("plain"));
    for (QAction *action : m_appearance->actions())
        action->setChecked(action->property(valueProperty).toString() == appearance);
    for (QAction *action : m_skin->actions())
        action->setChecked(action->property(valueProperty).toString() == skin);
    m_artFeedback->setChecked(m_defaults.boolValue(AppSettings::artFeedback, true));
}
