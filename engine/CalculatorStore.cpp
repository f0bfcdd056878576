#include "CalculatorStore.h"

#include "AtomicFile.h"
#include "CalculatorDocument.h"
#include "Defaults.h"

#include <QFile>
#include <QFileInfo>

namespace {

constexpr int maxDamagedCopies = 100;

QString damagedName(const QString &path, int n)
{
    if (n == 1)
        return path + QStringLiteral(".damaged");
    return path + QStringLiteral(".damaged.") + QString::number(n);
}

bool holds(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && file.size() == bytes.size() && file.readAll() == bytes;
}

// Copies undecodable bytes aside, so that the next save, which replaces the document,
// cannot destroy the history they may still hold.
void keepDamaged(const QString &path, const QByteArray &bytes)
{
    for (int n = 1; n <= maxDamagedCopies; ++n) {
        const QString target = damagedName(path, n);
        if (QFileInfo::exists(target)) {
            if (holds(target, bytes))
                return;
            continue;
        }
        platform::AtomicFile::replace(target, bytes);
        return;
    }
}

// A document that exists but cannot be read at all is moved aside whole for the same
// reason; a rename needs no read access.
void moveUnreadableAside(const QString &path)
{
    for (int n = 1; n <= maxDamagedCopies; ++n) {
        const QString target = damagedName(path, n);
        if (!QFileInfo::exists(target)) {
            QFile::rename(path, target);
            return;
        }
    }
}

} // namespace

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
            moveUnreadableAside(path());
        return Calculator();
    }
    if (std::optional<Calculator> calculator = CalculatorDocument::decode(*bytes))
        return std::move(*calculator);
    if (!bytes->isEmpty())
        keepDamaged(path(), *bytes);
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
    for (int n = 1; n <= maxDamagedCopies; ++n) {
        if (!QFileInfo::exists(damagedName(path(), n + 1)))
            return damagedName(path(), n);
    }
    return damagedName(path(), maxDamagedCopies);
}
