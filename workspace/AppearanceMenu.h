// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QMenu>

class QActionGroup;

namespace platform {
class Defaults;
}

/// The rail's "界面配色" menu: the pickers "外观" and "皮肤" and the toggle "灵动反馈". A
/// choice is written to the defaults at once; the checks follow the defaults, whoever wrote
/// them.
class AppearanceMenu : public QMenu
{
    Q_OBJECT
public:
    explicit AppearanceMenu(platform::Defaults &defaults, QWidget *parent = nullptr);

    /// The entry of a picker ("外观" or "皮肤") with the given value, or the toggle for
    /// "artFeedback"; nullptr when there is none.
    QAction *choice(const QString &key, const QString &value = QString()) const;
    QMenu *appearancePicker() const { return m_appearance; }
    QMenu *skinPicker() const { return m_skin; }
    QAction *artFeedbackToggle() const { return m_artFeedback; }

private:
    QMenu *addPicker(const QString &title, const QString &key,
        const QList<std::pair<QString, QString>> &choices);
    void refresh();

    platform::Defaults &m_defaults;
    QMenu *m_appearance;
    QMenu *m_skin;
    QAction *m_artFeedback;
};
