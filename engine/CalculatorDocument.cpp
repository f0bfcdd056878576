#include "CalculatorDocument.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <charconv>
#include <cmath>
#include <cstring>
#include <string_view>

namespace {

// A member that failed to decode; thrown only inside this file and caught by decode().
struct DecodeError
{
};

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
    if (variant.typeId() == QMetaType::LongLong)
        return variant.toLongLong();
    const double number = value.toDouble();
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

// A direct writer into one growing buffer: building a QJsonObject, or converting every text
// to UTF-8 on its own, costs many times more on a long history.
class Writer
{
public:
    explicit Writer(qsizetype expected) { m_out.reserve(expected); }

    QByteArray take() { return std::move(m_out); }

    void raw(std::string_view text)
    {
        std::memcpy(room(qsizetype(text.size())), text.data(), text.size()),
            m_used += qsizetype(text.size());
    }

    void name(std::string_view member)
    {
        if (m_needsComma)
            raw(",");
        raw("\"");
        raw(member);
        raw("\":");
        m_needsComma = true;
    }

    void text(const QString &value)
    {
        static const char hex[] = "0123456789abcdef";
        // At most six bytes for one UTF-16 unit (a \u00XX escape), plus the quotes.
        char *o = room(value.size() * 6 + 2);
        char *const begin = o;
        *o++ = '"';
        const char16_t *p = reinterpret_cast<const char16_t *>(value.constData());
        const char16_t *end = p + value.size();
        while (p < end) {
            char32_t c = *p++;
            if (c < 0x80) {
                if (c == '"' || c == '\\') {
                    *o++ = '\\';
                    *o++ = char(c);
                } else if (c < 0x20) {
                    *o++ = '\\';
                    *o++ = 'u';
                    *o++ = '0';
                    *o++ = '0';
                    *o++ = hex[c >> 4];
                    *o++ = hex[c & 15];
                } else {
                    *o++ = char(c);
                }
                continue;
            }
            if (QChar::isHighSurrogate(c) && p < end && QChar::isLowSurrogate(*p))
                c = QChar::surrogateToUcs4(char16_t(c), *p++);
            else if (QChar::isSurrogate(c))
                c = 0xFFFD; // a lone surrogate has no UTF-8 form
            if (c < 0x800) {
                *o++ = char(0xC0 | (c >> 6));
            } else if (c < 0x10000) {
                *o++ = char(0xE0 | (c >> 12));
                *o++ = char(0x80 | ((c >> 6) & 0x3F));
            } else {
                *o++ = char(0xF0 | (c >> 18));
                *o++ = char(0x80 | ((c >> 12) & 0x3F));
                *o++ = char(0x80 | ((c >> 6) & 0x3F));
            }
            *o++ = char(0x80 | (c & 0x3F));
        }
        *o++ = '"';
        m_used += o - begin;
    }

    void identity(const QUuid &id)
    {
        static const char hex[] = "0123456789ABCDEF";
        const uchar bytes[16] = { uchar(id.data1 >> 24), uchar(id.data1 >> 16),
            uchar(id.data1 >> 8), uchar(id.data1), uchar(id.data2 >> 8), uchar(id.data2),
            uchar(id.data3 >> 8), uchar(id.data3), id.data4[0], id.data4[1], id.data4[2],
            id.data4[3], id.data4[4], id.data4[5], id.data4[6], id.data4[7] };
        char *o = room(38);
        *o++ = '"';
        for (int i = 0; i < 16; ++i) {
            if (i == 4 || i == 6 || i == 8 || i == 10)
                *o++ = '-';
            *o++ = hex[bytes[i] >> 4];
            *o++ = hex[bytes[i] & 15];
        }
        *o++ = '"';
        m_used += 38;
    }

    void boolean(bool value) { raw(value ? "true" : "false"); }

    template <typename Number> void number(Number value)
    {
        char *o = room(32);
        const auto result = std::to_chars(o, o + 32, value);
        m_used += result.ptr - o;
    }

    void texts(const QStringList &list)
    {
        raw("[");
        for (qsizetype i = 0; i < list.size(); ++i) {
            if (i)
                raw(",");
            text(list[i]);
        }
        raw("]");
    }

    void records(const QList<CalculationRecord> &list)
    {
        raw("[");
        for (qsizetype i = 0; i < list.size(); ++i) {
            const CalculationRecord &record = list[i];
            raw(i ? ",{" : "{");
            m_needsComma = false;
            name("id");
            identity(record.id);
            name("formula");
            text(record.formula);
            name("steps");
            texts(record.steps);
            name("result");
            text(record.result);
            name("date");
            number(record.date);
            raw("}");
        }
        raw("]");
        m_needsComma = true;
    }

    ~Writer() = default;

    void finish() { m_out.truncate(m_used); }

private:
    // Room for at least n more bytes at the end of what is written so far.
    char *room(qsizetype n)
    {
        if (m_used + n > m_out.size())
            m_out.resize(std::max(m_used + n, m_out.size() * 2));
        return m_out.data() + m_used;
    }

    QByteArray m_out;
    qsizetype m_used = 0;
    bool m_needsComma = false;
};

} // namespace

namespace CalculatorDocument {

std::optional<QByteArray> encode(const Calculator &c)
{
    if (c.stored && !std::isfinite(*c.stored))
        return std::nullopt;
    for (const auto *list : { &c.records, &c.clearedRecords }) {
        if (*list) {
            for (const CalculationRecord &record : **list) {
                if (!std::isfinite(record.date))
                    return std::nullopt;
            }
        }
    }

    const qsizetype recordCount = c.records.value_or(QList<CalculationRecord>()).size()
        + c.clearedRecords.value_or(QList<CalculationRecord>()).size();
    Writer w(256 + recordCount * 160);
    w.raw("{");
    if (c.records) {
        w.name("records");
        w.records(*c.records);
    }
    if (c.clearedRecords) {
        w.name("clearedRecords");
        w.records(*c.clearedRecords);
    }
    if (c.showingHistory) {
        w.name("showingHistory");
        w.boolean(*c.showingHistory);
    }
    if (c.historyPage) {
        w.name("historyPage");
        w.number(*c.historyPage);
    }
    if (c.selectedRecordID) {
        w.name("selectedRecordID");
        w.text(*c.selectedRecordID);
    }
    if (c.stepPage) {
        w.name("stepPage");
        w.number(*c.stepPage);
    }
    if (c.expression) {
        w.name("expression");
        w.text(*c.expression);
    }
    if (c.steps) {
        w.name("steps");
        w.texts(*c.steps);
    }
    if (c.lastKey) {
        w.name("lastKey");
        w.text(*c.lastKey);
    }
    w.name("display");
    w.text(c.display);
    if (c.stored) {
        w.name("stored");
        w.number(*c.stored);
    }
    if (c.operation) {
        w.name("operation");
        w.text(*c.operation);
    }
    w.name("fresh");
    w.boolean(c.fresh);
    w.name("caption");
    w.text(c.caption);
    w.raw("}");
    w.finish();
    return w.take();
}

std::optional<Calculator> decode(const QByteArray &json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();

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

} // namespace CalculatorDocument
