// SPDX-License-Identifier: GPL-3.0-or-later
// The document decoder built on QJsonDocument, kept as the reference that the direct reader
// is checked against.
#include "ReferenceDecoder.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QVariant>

#include <cmath>

namespace {

// A member that failed to decode; thrown only inside this file and caught by decode().
struct DecodeError
{
};

// Accepts only the bare form of 36 characters, with hyphens at 8, 13, 18 and 23. toRecord() relies
// on it because QUuid::fromString() reports bad text only by returning a null id.
bool isUuidText(const QString &text)
{
    if (text.size() != 36)
        return false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
        const bool hex
            = (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
        if (hyphen ? c != u'-' : !hex)
            return false;
    }
    return true;
}

// QJsonValue::toString() would turn any other type into an empty string, so the type is tested
// first. A missing member arrives as Undefined and throws too, which is what makes a member
// required.
QString toText(const QJsonValue &value)
{
    if (!value.isString())
        throw DecodeError();
    return value.toString();
}

bool toBool(const QJsonValue &value)
{
    if (!value.isBool())
        throw DecodeError();
    return value.toBool();
}

double toNumber(const QJsonValue &value)
{
    if (!value.isDouble())
        throw DecodeError();
    return value.toDouble();
}

qint64 toInteger(const QJsonValue &value)
{
    if (!value.isDouble())
        throw DecodeError();
    // Integers that fit are kept exactly by the parser; anything else must be an integral
    // double inside the signed 64-bit range.
    const QVariant variant = value.toVariant();
    // Taking this path avoids going through a double, which would round integers beyond 2^53.
    if (variant.typeId() == QMetaType::LongLong)
        return variant.toLongLong();
    const double number = value.toDouble();
    // So 1e3 is accepted as 1000 and 1.5 is refused. The upper bound is exclusive because 2^63
    // itself does not fit in qint64.
    if (!std::isfinite(number) || std::trunc(number) != number || number < -9223372036854775808.0
        || number >= 9223372036854775808.0)
        throw DecodeError();
    return qint64(number);
}

QStringList toTextList(const QJsonValue &value)
{
    if (!value.isArray())
        throw DecodeError();
    QStringList list;
    const QJsonArray array = value.toArray();
    list.reserve(array.size());
    for (const QJsonValue &element : array)
        list.append(toText(element));
    return list;
}

// Every member read here is required, and one that is missing or of the wrong type throws. Members
// with other names are ignored.
CalculationRecord toRecord(const QJsonValue &value)
{
    if (!value.isObject())
        throw DecodeError();
    const QJsonObject object = value.toObject();
    const QString id = toText(object.value(u"id"));
    if (!isUuidText(id))
        throw DecodeError();
    CalculationRecord record;
    record.id = QUuid::fromString(id);
    record.formula = toText(object.value(u"formula"));
    record.steps = toTextList(object.value(u"steps"));
    record.result = toText(object.value(u"result"));
    record.date = toNumber(object.value(u"date"));
    return record;
}

// One bad record throws out of the loop and so rejects the whole document, not just that record.
QList<CalculationRecord> toRecords(const QJsonValue &value)
{
    if (!value.isArray())
        throw DecodeError();
    QList<CalculationRecord> list;
    const QJsonArray array = value.toArray();
    list.reserve(array.size());
    for (const QJsonValue &element : array)
        list.append(toRecord(element));
    return list;
}

// An absent member and an explicit null both leave the field empty. A member of the wrong type is
// not treated as absent: convert throws, and the document is refused.
template <typename T, typename Convert>
void readOptional(
    const QJsonObject &object, QStringView name, std::optional<T> &field, Convert convert)
{
    const QJsonValue value = object.value(name);
    if (value.isUndefined() || value.isNull())
        field.reset();
    else
        field = convert(value);
}

} // namespace

// Gives nothing both for text that does not parse and for JSON whose top level is not an object.
std::optional<Calculator> referenceDecode(const QByteArray &json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();

    // Any converter may throw from here on; c is local to the block, so a half-filled calculator
    // never gets out.
    try {
        Calculator c;
        readOptional(object, u"records", c.records, toRecords);
        readOptional(object, u"clearedRecords", c.clearedRecords, toRecords);
        readOptional(object, u"showingHistory", c.showingHistory, toBool);
        readOptional(object, u"historyPage", c.historyPage, toInteger);
        readOptional(object, u"selectedRecordID", c.selectedRecordID, toText);
        readOptional(object, u"stepPage", c.stepPage, toInteger);
        readOptional(object, u"expression", c.expression, toText);
        readOptional(object, u"steps", c.steps, toTextList);
        readOptional(object, u"lastKey", c.lastKey, toText);
        // Read without readOptional(), as are fresh and caption below: a document lacking one of
        // these three, or holding null there, does not decode.
        c.display = toText(object.value(u"display"));
        readOptional(object, u"stored", c.stored, toNumber);
        readOptional(object, u"operation", c.operation, toText);
        c.fresh = toBool(object.value(u"fresh"));
        c.caption = toText(object.value(u"caption"));
        return c;
    } catch (const DecodeError &) {
        return std::nullopt;
    }
}
