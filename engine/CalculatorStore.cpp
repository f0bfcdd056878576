#include "CalculatorStore.h"

#include "CalculatorDocument.h"
#include "DamagedCopies.h"
#include "Defaults.h"

#include <QFileInfo>

CalculatorStore::CalculatorStore(platform::Defaults &defaults, const QString &key)
    : m_defaults(&defaults)
    , m_key(key)
{ }

CalculatorStore CalculatorStore::widget()
{
    static platform::Defaults defaults(widgetDomain);
    return CalculatorStore(defaults, widgetKey);
}

Calculator CalculatorStore::read()
{
    return widget().load();
}

void CalculatorStore::write(const Calculator &calculator)
{
    widget().save(calculator);
}

Calculator CalculatorStore::load() const
{
    const std::optional<QByteArray> bytes = m_defaults->data(m_key);
    if (!bytes) {
        if (QFileInfo::exists(path()))
            platform::DamagedCopies::moveAside(path());
        return Calculator();
    }
    if (std::optional<Calculator> calculator = CalculatorDocument::decode(*bytes))
        return std::move(*calculator);
    if (!bytes->isEmpty())
        platform::DamagedCopies::keep(path(), *bytes);
    return Calculator();
}

bool CalculatorStore::save(const Calculator &calculator) const
{
    // A value without a JSON form leaves the stored document as it is.
    const std::optional<QByteArray> bytes = CalculatorDocument::encode(calculator);
    return bytes && m_defaults->setData(m_key, *bytes);
}

QString CalculatorStore::path() const
{
    return m_defaults->dataPath(m_key);
}

QString CalculatorStore::lockPath() const
{
    return path() + QStringLiteral(".lock");
}

QString CalculatorStore::damagedPath() const
{
    return platform::DamagedCopies::latest(path());
}
