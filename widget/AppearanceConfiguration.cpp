// SPDX-License-Identifier: GPL-3.0-or-later
#include "AppearanceConfiguration.h"

namespace {
// Each string is both the parameter name that setValue accepts and the key in the stored JSON, so
// renaming one means choices saved under the old key are no longer found.
const QString appearanceName = QStringLiteral("appearance");
const QString skinName = QStringLiteral("skin");
} // namespace

QList<AppearanceConfiguration::Parameter> AppearanceConfiguration::parameters()
{
    // The default given here repeats the member initialiser in the header, as does the skin's
    // below. Change both together, or the edit sheet offers one default while fromJson starts from
    // another.
    Parameter appearance { appearanceName, WidgetAppearances::typeDisplayName, {}, {},
        WidgetAppearances::rawValue(WidgetAppearance::System) };
    // Both lists grow in the same pass, so index i in values and index i in displayNames describe
    // the same case.
    for (WidgetAppearance value : WidgetAppearances::allCases()) {
        appearance.values << WidgetAppearances::rawValue(value);
        appearance.displayNames << WidgetAppearances::displayName(value);
    }
    Parameter skin { skinName, CalculatorSkins::typeDisplayName, {}, {},
        CalculatorSkins::rawValue(CalculatorSkin::Plain) };
    for (CalculatorSkin value : CalculatorSkins::allCases()) {
        skin.values << CalculatorSkins::rawValue(value);
        skin.displayNames << CalculatorSkins::displayName(value);
    }
    return { appearance, skin };
}

QString AppearanceConfiguration::value(const QString &name) const
{
    if (name == appearanceName)
        return WidgetAppearances::rawValue(appearance);
    if (name == skinName)
        return CalculatorSkins::rawValue(skin);
    // An unknown name yields a null string, not an error.
    return QString();
}

bool AppearanceConfiguration::setValue(const QString &name, const QString &raw)
{
    if (name == appearanceName) {
        // Parsing comes before the assignment, so a rejected raw value leaves the current
        // appearance untouched.
        const auto parsed = WidgetAppearances::fromRawValue(raw);
        if (!parsed)
            return false;
        appearance = *parsed;
        return true;
    }
    if (name == skinName) {
        const auto parsed = CalculatorSkins::fromRawValue(raw);
        if (!parsed)
            return false;
        skin = *parsed;
        return true;
    }
    return false;
}

QJsonObject AppearanceConfiguration::toJson() const
{
    return { { appearanceName, value(appearanceName) }, { skinName, value(skinName) } };
}

AppearanceConfiguration AppearanceConfiguration::fromJson(const QJsonObject &object)
{
    // Starts from the defaults and ignores the results of setValue, so a rejected entry keeps its
    // default and does not stop the other from being read. A missing or non-string entry reaches
    // setValue as an empty string.
    AppearanceConfiguration configuration;
    configuration.setValue(appearanceName, object.value(appearanceName).toString());
    configuration.setValue(skinName, object.value(skinName).toString());
    return configuration;
}
