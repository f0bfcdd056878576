// SPDX-License-Identifier: GPL-3.0-or-later
#include "WidgetEditSheet.h"

#include "PanelFont.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

// Builds a dialog with a labelled picker for each parameter the configuration describes, and edits
// a copy of its own. A choice is written into that copy as raw text, and the signal then carries
// the whole copy out. The button only closes the dialog, as changes have been sent by then.
WidgetEditSheet::WidgetEditSheet(const AppearanceConfiguration &configuration, QWidget *parent)
    : QDialog(parent)
    , m_configuration(configuration)
{
    setWindowTitle(AppearanceConfiguration::title);
    auto *layout = new QVBoxLayout(this);
    auto *title = new QLabel(AppearanceConfiguration::title, this);
    title->setFont(PanelFont::system(15, QFont::DemiBold));
    layout->addWidget(title);
    auto *description = new QLabel(AppearanceConfiguration::description, this);
    description->setFont(PanelFont::system(12));
    description->setObjectName(QStringLiteral("description"));
    // One short sentence: broken to the sheet's width, it left its last two characters alone
    // on a line of their own. The sheet is as wide as the sentence instead.
    description->setWordWrap(false);
    layout->addWidget(description);

    auto *form = new QFormLayout;
    for (const AppearanceConfiguration::Parameter &parameter :
        AppearanceConfiguration::parameters()) {
        auto *picker = new QComboBox(this);
        for (qsizetype i = 0; i < parameter.values.size(); ++i)
            picker->addItem(parameter.displayNames.at(i), parameter.values.at(i));
        // Chosen before the signal is connected, so opening the sheet announces no change. A value
        // missing from the list gives index -1, which leaves the picker without a selection.
        picker->setCurrentIndex(
            int(parameter.values.indexOf(m_configuration.value(parameter.name))));
        picker->setAccessibleName(parameter.title);
        const QString name = parameter.name;
        connect(picker, &QComboBox::currentIndexChanged, this, [this, picker, name] {
            // The raw value travels as the item's data, apart from the name shown. Nothing is
            // announced when setValue returns false.
            if (m_configuration.setValue(name, picker->currentData().toString()))
                Q_EMIT configurationChanged(m_configuration);
        });
        form->addRow(parameter.title, picker);
        m_pickers.insert(name, picker);
    }
    layout->addLayout(form);

    auto *buttons = new QDialogButtonBox(this);
    buttons->addButton(QStringLiteral("完成"), QDialogButtonBox::AcceptRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(buttons);
}
