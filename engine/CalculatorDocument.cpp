// SPDX-License-Identifier: GPL-3.0-or-later
#include "CalculatorDocument.h"

#include "JsonMarks.h"
#include "JsonReader.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string_view>
#include <sys/mman.h>
#include <tuple>
#include <unistd.h>

using namespace std::string_view_literals;

namespace {

// Accepts either case, unlike the identity texts of the keys. The check is needed because
// QUuid::fromString() turns malformed text into the null id without reporting it.
bool isUuidText(const QString &text)
{
    if (text.size() != 36)
        return false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        // These positions split the digits into groups of 8, 4, 4, 4 and 12.
        const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
        const bool hex
            = (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
        if (hyphen ? c != u'-' : !hex)
            return false;
    }
    return true;
}

// One member's value as last seen: absent (missing or null), a value, or of the wrong
// type. A repeated member counts as its last occurrence.
template <typename T> struct Slot
{
    // Empty with wrongType false means absent; the reads below leave it empty whenever they set
    // wrongType.
    std::optional<T> value;
    bool wrongType = false;
};

// Reads a document straight into a Calculator, without building a JSON tree first: on a long
// history that is several times faster. Each read returns false only on malformed text.
class DocumentReader
{
public:
    // How the two record lists are read: decoded, skipped over (for a first look), or
    // checked as strictly as decoding does and kept as the bytes of their elements.
    enum class Records { Decode, Skip, Keep };

    explicit DocumentReader(QByteArrayView json, Records records = Records::Decode)
        : m_json(json)
        , m_end(json.data() + json.size())
        , m_records(records)
    { }

    /// Gives back the pages of text read as decoding goes; json's bytes must be the caller's
    /// own, in memory of the process's heap or its own mapping.
    void releaseWhileReading() { m_released = m_json.position(); }

    /// With Records::Keep, the elements of the lists read (nothing for an absent or empty
    /// list), between their brackets and without the whitespace around them.
    QByteArrayView recordElements;
    // Filled by recordListMember() in the same way as recordElements.
    QByteArrayView clearedRecordElements;

    // Gives nothing for malformed text, a wrong type in any known member, or a missing display,
    // fresh or caption.
    std::optional<Calculator> read()
    {
        if (m_json.peek() != JsonReader::Kind::Object || !m_json.beginObject())
            return std::nullopt;
        Slot<QList<CalculationRecord>> records, clearedRecords;
        Slot<bool> showingHistory, fresh;
        Slot<qint64> historyPage, stepPage;
        Slot<QString> selectedRecordID, expression, lastKey, display, operation, caption;
        Slot<QStringList> steps;
        Slot<double> stored;

        std::string name;
        // Wrong types are only noted during the loop, since a later repetition can replace them: a
        // display of 1 followed by a display of "2" is accepted as "2". Unknown members are
        // skipped, so extra ones do no harm.
        while (m_json.nextMember(name)) {
            bool ok = true;
            if (name == "records"sv)
                ok = recordListMember(records, recordElements);
            else if (name == "clearedRecords"sv)
                ok = recordListMember(clearedRecords, clearedRecordElements);
            else if (name == "showingHistory"sv)
                ok = member(showingHistory, &DocumentReader::boolean);
            else if (name == "historyPage"sv)
                ok = member(historyPage, &DocumentReader::integer);
            else if (name == "selectedRecordID"sv)
                ok = member(selectedRecordID, &DocumentReader::text);
            else if (name == "stepPage"sv)
                ok = member(stepPage, &DocumentReader::integer);
            else if (name == "expression"sv)
                ok = member(expression, &DocumentReader::text);
            else if (name == "steps"sv)
                ok = member(steps, &DocumentReader::textList);
            else if (name == "lastKey"sv)
                ok = member(lastKey, &DocumentReader::text);
            else if (name == "display"sv)
                ok = member(display, &DocumentReader::text);
            else if (name == "stored"sv)
                ok = member(stored, &DocumentReader::number);
            else if (name == "operation"sv)
                ok = member(operation, &DocumentReader::text);
            else if (name == "fresh"sv)
                ok = member(fresh, &DocumentReader::boolean);
            else if (name == "caption"sv)
                ok = member(caption, &DocumentReader::text);
            else
                ok = m_json.skipValue();
            if (!ok)
                return std::nullopt;
        }
        // The loop ending does not prove that the text was whole; nothing read so far is used
        // until this succeeds.
        if (!m_json.finish())
            return std::nullopt;

        const bool anyWrong = records.wrongType || clearedRecords.wrongType
            || showingHistory.wrongType || fresh.wrongType || historyPage.wrongType
            || stepPage.wrongType || selectedRecordID.wrongType || expression.wrongType
            || lastKey.wrongType || display.wrongType || operation.wrongType || caption.wrongType
            || steps.wrongType || stored.wrongType;
        // Null counts as missing, so these three must hold real values; every other member may be
        // absent.
        if (anyWrong || !display.value || !fresh.value || !caption.value)
            return std::nullopt;

        Calculator c;
        c.records = std::move(records.value);
        c.clearedRecords = std::move(clearedRecords.value);
        c.showingHistory = showingHistory.value;
        c.historyPage = historyPage.value;
        c.selectedRecordID = std::move(selectedRecordID.value);
        c.stepPage = stepPage.value;
        c.expression = std::move(expression.value);
        c.steps = std::move(steps.value);
        c.lastKey = std::move(lastKey.value);
        c.display = std::move(*display.value);
        c.stored = stored.value;
        c.operation = std::move(operation.value);
        c.fresh = *fresh.value;
        c.caption = std::move(*caption.value);
        return c;
    }

private:
    // Each typed read sets wrongType instead of failing when the value is well-formed JSON of
    // another type, and skips it.
    template <typename T> using Read = bool (DocumentReader::*)(Slot<T> &);

    // Clearing the slot first is what makes the last occurrence win: an earlier value or type
    // error is forgotten, even when the later one is null.
    template <typename T> bool member(Slot<T> &slot, Read<T> read)
    {
        slot = Slot<T>();
        if (m_json.peek() == JsonReader::Kind::Null)
            return m_json.readNull();
        return (this->*read)(slot);
    }

    // Returns what the skipping returns, so a value that is also malformed still fails the whole
    // read.
    template <typename T> bool wrong(Slot<T> &slot)
    {
        slot.value.reset();
        slot.wrongType = true;
        return m_json.skipValue();
    }

    bool text(Slot<QString> &slot)
    {
        if (m_json.peek() != JsonReader::Kind::String)
            return wrong(slot);
        QString value;
        if (!m_json.readString(value))
            return false;
        slot.value = std::move(value);
        return true;
    }

    bool boolean(Slot<bool> &slot)
    {
        if (m_json.peek() != JsonReader::Kind::Bool)
            return wrong(slot);
        bool value = false;
        if (!m_json.readBool(value))
            return false;
        slot.value = value;
        return true;
    }

    bool number(Slot<double> &slot)
    {
        if (m_json.peek() != JsonReader::Kind::Number)
            return wrong(slot);
        JsonReader::Number value;
        if (!m_json.readNumber(value))
            return false;
        slot.value = value.value;
        return true;
    }

    // Integers must be integral and inside the signed 64-bit range: 1.5 is of the wrong type.
    bool integer(Slot<qint64> &slot)
    {
        if (m_json.peek() != JsonReader::Kind::Number)
            return wrong(slot);
        JsonReader::Number value;
        if (!m_json.readNumber(value))
            return false;
        // The number has already been consumed, so only the flag is set; wrong() would go on to
        // skip the value after it.
        if (value.integer)
            slot.value = *value.integer;
        else
            slot.wrongType = true;
        return true;
    }

    // A text that is only checked: its value is left empty.
    bool checkedText(Slot<QString> &slot)
    {
        if (m_json.peek() != JsonReader::Kind::String)
            return wrong(slot);
        if (!m_json.skipString())
            return false;
        // An empty text still marks the member as present, which is all record() asks of it.
        slot.value.emplace();
        return true;
    }

    // An identity text, read into one buffer that every record reuses.
    bool identity(Slot<QString> &slot)
    {
        if (m_json.peek() != JsonReader::Kind::String)
            return wrong(slot);
        // resize(0) keeps the capacity. The slot that shared this buffer for the previous record
        // is gone by now, so the buffer can be refilled without a new allocation.
        m_identity.resize(0);
        if (!m_json.appendString(m_identity))
            return false;
        slot.value = m_identity;
        return true;
    }

    bool textList(Slot<QStringList> &slot) { return texts(slot, true); }
    // A list of texts that is only checked: its value is left empty.
    bool checkedTextList(Slot<QStringList> &slot) { return texts(slot, false); }

    // Shared by both list reads. With keep false the elements are checked the same way, but the
    // list stays empty.
    bool texts(Slot<QStringList> &slot, bool keep)
    {
        if (m_json.peek() != JsonReader::Kind::Array)
            return wrong(slot);
        QStringList list;
        if (!m_json.beginArray())
            return false;
        QString element;
        while (m_json.nextElement()) {
            // After one element of another type the rest are still walked through, so that
            // malformed text further on is noticed and the reader ends up behind the array.
            if (slot.wrongType || m_json.peek() != JsonReader::Kind::String) {
                slot.wrongType = true;
                if (!m_json.skipValue())
                    return false;
                continue;
            }
            if (!keep) {
                if (!m_json.skipString())
                    return false;
                continue;
            }
            if (!m_json.readString(element))
                return false;
            list.append(element);
        }
        // nextElement() returns false at the end of the array and on malformed text alike;
        // failed() tells them apart.
        if (m_json.failed())
            return false;
        if (!slot.wrongType)
            slot.value = std::move(list);
        return true;
    }

    bool recordListMember(Slot<QList<CalculationRecord>> &slot, QByteArrayView &elements)
    {
        // A repeated member counts as its last occurrence, its bytes too.
        elements = QByteArrayView();
        // The common signature of the reads has room for the slot only, so the place for the bytes
        // is passed on through this member. It must be set before member() calls recordList().
        m_elements = &elements;
        return member(slot, &DocumentReader::recordList);
    }

    bool recordList(Slot<QList<CalculationRecord>> &slot)
    {
        if (m_json.peek() != JsonReader::Kind::Array)
            return wrong(slot);
        if (m_records == Records::Skip)
            return m_json.skipValueQuickly();
        const bool keep = m_records == Records::Keep;
        QList<CalculationRecord> list;
        const char *first = nullptr;
        const char *last = nullptr;
        if (!m_json.beginArray())
            return false;
        const char *const inside = m_json.position();
        while (m_json.nextElement()) {
            if (slot.wrongType || m_json.peek() != JsonReader::Kind::Object) {
                slot.wrongType = true;
                if (!m_json.skipValue())
                    return false;
                continue;
            }
            if (!first)
                first = m_json.position();
            std::optional<CalculationRecord> record;
            bool valid = false;
            if (!this->record(valid, keep ? nullptr : &record))
                return false;
            last = m_json.position();
            if (!valid) {
                slot.wrongType = true;
            } else if (record) {
                list.append(std::move(*record));
                if (list.size() == 1)
                    makeRoom(list);
                release();
            }
        }
        if (m_json.failed())
            return false;
        if (slot.wrongType)
            return true;
        slot.value = std::move(list);
        *m_elements = first ? QByteArrayView(first, last) : QByteArrayView(inside, 0);
        return true;
    }

    // Only whole pages that lie between what was released before and what is read now: the
    // allocator's own bookkeeping lies before the first and after the last byte of the text.
    void release()
    {
        constexpr qsizetype step = 1 << 20;
        if (!m_released || m_json.position() - m_released < step)
            return;
        const auto page = uintptr_t(sysconf(_SC_PAGESIZE));
        const uintptr_t from = (uintptr_t(m_released) + page - 1) & ~(page - 1);
        const uintptr_t to = uintptr_t(m_json.position()) & ~(page - 1);
        if (to <= from)
            return;
        madvise(reinterpret_cast<void *>(from), to - from, MADV_DONTNEED);
        m_released = reinterpret_cast<const char *>(to);
    }

    // Each calculation goes in front of the records, and a list grown by appending has its
    // spare room behind them only: the first calculation would move the whole list into a
    // bigger one (on the interface thread, while "=" waits for its repaint), and a move after
    // reading would hold the old and the new list at once. So after the first record the
    // list takes room on both sides for as many records as the rest of the text can hold;
    // the room's pages are never written until used, so it costs address space, not memory.
    void makeRoom(QList<CalculationRecord> &list)
    {
        // The shortest record element: {"id":"<36>","formula":"","steps":[],"result":"",
        // "date":0} and its comma.
        constexpr qsizetype shortestRecord = 91;
        const qsizetype most = (m_end - m_json.position()) / shortestRecord;
        list.reserve(2 * most + 4);
        // With room behind and none in front, Qt moves the elements to the middle of the
        // block to make room for a new first one.
        list.prepend(CalculationRecord(QUuid(), {}, {}, {}, 0));
        list.removeFirst();
    }

    // Every member of a record is required; a missing, null or mistyped one makes it
    // invalid. The record is built into built when given, and only checked otherwise.
    bool record(bool &valid, std::optional<CalculationRecord> *built)
    {
        Slot<QString> id, formula, result;
        Slot<QStringList> steps;
        Slot<double> date;
        const auto text = built ? &DocumentReader::text : &DocumentReader::checkedText;
        const auto texts = built ? &DocumentReader::textList : &DocumentReader::checkedTextList;
        if (!m_json.beginObject())
            return false;
        std::string name;
        while (m_json.nextMember(name)) {
            bool ok = true;
            if (name == "id"sv)
                ok = member(id, built ? &DocumentReader::text : &DocumentReader::identity);
            else if (name == "formula"sv)
                ok = member(formula, text);
            else if (name == "steps"sv)
                ok = member(steps, texts);
            else if (name == "result"sv)
                ok = member(result, text);
            else if (name == "date"sv)
                ok = member(date, &DocumentReader::number);
            else
                ok = m_json.skipValue();
            if (!ok)
                return false;
        }
        if (m_json.failed())
            return false;
        valid = id.value && formula.value && steps.value && result.value && date.value
            && isUuidText(*id.value);
        if (valid && built) {
            built->emplace(QUuid::fromString(*id.value), std::move(*formula.value),
                std::move(*steps.value), std::move(*result.value), *date.value);
            (*built)->shareTexts();
        }
        return true;
    }

    JsonReader m_json;
    const char *const m_end;
    const Records m_records;
    const char *m_released = nullptr; // given back up to here, when releasing
    // Points to the view for the list being read; null until recordListMember() has run.
    QByteArrayView *m_elements = nullptr;
    QString m_identity;
};

// A direct writer into one growing buffer: building a QJsonObject, or converting every text
// to UTF-8 on its own, costs many times more on a long history.
class Writer
{
public:
    // Reserves capacity only; a wrong guess costs a reallocation in room(), not correctness.
    explicit Writer(qsizetype expected) { m_out.reserve(expected); }

    // Call after finish(), or own would carry the unused bytes behind m_used. The writer is
    // emptied by this.
    CalculatorDocument::Document take()
    {
        CalculatorDocument::Document document;
        document.own = std::move(m_out);
        document.pieces = std::move(m_pieces);
        return document;
    }

    // Copies without escaping, so it is for text that is already JSON.
    void raw(std::string_view text)
    {
        // The comma operator orders the two: the copy goes to the old end before m_used moves past
        // it.
        std::memcpy(room(qsizetype(text.size())), text.data(), text.size()),
            m_used += qsizetype(text.size());
    }

    // Writes the comma that separates this member from the one before it. Names are not escaped,
    // which suits the fixed names used here.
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
        // room() must not be called again before the closing quote, since growing the buffer could
        // move it and leave o dangling. The length is added to m_used once, at the end.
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
            // A pair becomes one code point: D83D DE00 is U+1F600 and takes four bytes. A high
            // surrogate at the very end has no partner and counts as lone.
            if (QChar::isHighSurrogate(c) && p < end && QChar::isLowSurrogate(*p))
                c = QChar::surrogateToUcs4(char16_t(c), *p++);
            else if (QChar::isSurrogate(c)) {
                // A lone surrogate has no UTF-8 form; the escape keeps it exactly.
                *o++ = '\\';
                *o++ = 'u';
                // Four hex digits from the top down: shifts of 12, 8, 4 and 0 turn D83D into d83d.
                for (int shift = 12; shift >= 0; shift -= 4)
                    *o++ = hex[(c >> shift) & 15];
                continue;
            }
            // The lead byte carries the length and the top bits, and each further byte six more:
            // U+00E9 gives C3 A9. The last byte is the same for all three lengths and is written
            // after them.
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
        // Takes the fields apart by shifting, so the digits come out in text order whatever the
        // byte order of the machine.
        const uchar bytes[16] = { uchar(id.data1 >> 24), uchar(id.data1 >> 16),
            uchar(id.data1 >> 8), uchar(id.data1), uchar(id.data2 >> 8), uchar(id.data2),
            uchar(id.data3 >> 8), uchar(id.data3), id.data4[0], id.data4[1], id.data4[2],
            id.data4[3], id.data4[4], id.data4[5], id.data4[6], id.data4[7] };
        // 32 digits, 4 hyphens and 2 quotes.
        char *o = room(38);
        *o++ = '"';
        for (int i = 0; i < 16; ++i) {
            // A hyphen before bytes 4, 6, 8 and 10 gives the groups 8-4-4-4-12.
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
        // Without a precision, to_chars writes the shortest text that reads back as the same
        // double, and ignores the locale. 32 bytes hold any double or qint64. Infinity and NaN
        // would come out as words that JSON lacks, so callers rule them out beforehand.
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

    // Each records() returns where the elements it wrote lie in the whole document.
    std::pair<qsizetype, qsizetype> records(const QList<CalculationRecord> &list)
    {
        raw("[");
        const qsizetype begin = offset();
        recordElements(list);
        const qsizetype end = offset();
        raw("]");
        m_needsComma = true;
        return { begin, end };
    }

    /// The elements of list from from up to end (all of them by default), as they stand among
    /// the whole list's.
    void recordElements(
        const QList<CalculationRecord> &list, qsizetype from = 0, qsizetype end = -1)
    {
        for (qsizetype i = from; i < (end < 0 ? list.size() : end); ++i) {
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
    }

    /// A records array made of elements encoded before, in order; empty pieces add nothing.
    std::pair<qsizetype, qsizetype> records(const QList<QByteArrayView> &pieces)
    {
        raw("[");
        const qsizetype begin = offset();
        bool first = true;
        for (const QByteArrayView piece : pieces) {
            if (piece.isEmpty())
                continue;
            if (!first)
                raw(",");
            // Not copied: the document goes to disk in parts.
            m_pieces.append({ m_used, piece });
            m_piecesSize += piece.size();
            first = false;
        }
        const qsizetype end = offset();
        raw("]");
        m_needsComma = true;
        return { begin, end };
    }

    ~Writer() = default;

    // room() makes the buffer larger than what is written; this cuts it back to the real length.
    void finish() { m_out.truncate(m_used); }

private:
    // Where the next byte goes in the whole document, pieces included.
    qsizetype offset() const { return m_used + m_piecesSize; }
    // Room for at least n more bytes at the end of what is written so far.
    char *room(qsizetype n)
    {
        if (m_used + n > m_out.size())
            m_out.resize(std::max(m_used + n, m_out.size() * 2));
        return m_out.data() + m_used;
    }

    QByteArray m_out;
    qsizetype m_used = 0;
    QList<std::pair<qsizetype, QByteArrayView>> m_pieces;
    qsizetype m_piecesSize = 0;
    bool m_needsComma = false;
};

} // namespace

namespace CalculatorDocument {

namespace {

// JSON has no infinity or NaN, and date is the only floating-point field of a record.
bool hasJsonForm(const QList<CalculationRecord> &records)
{
    for (const CalculationRecord &record : records) {
        if (!std::isfinite(record.date))
            return false;
    }
    return true;
}

qsizetype expectedSize(
    const std::optional<QList<CalculationRecord>> &records, const QList<QByteArrayView> *pieces)
{
    // Pieces are not copied; only their separators are written.
    if (pieces)
        return pieces->size();
    // A rough 160 bytes per record, used only for reserving.
    return records.value_or(QList<CalculationRecord>()).size() * 160;
}

// The one writer of the document's layout. pieces and clearedPieces, when given, stand for
// the elements of the records and clearedRecords arrays, encoded before; c.records and
// c.clearedRecords are then not read.
std::optional<Document> write(const Calculator &c, const QList<QByteArrayView> *pieces,
    const QList<QByteArrayView> *clearedPieces = nullptr)
{
    if (c.stored && !std::isfinite(*c.stored))
        return std::nullopt;
    if ((!pieces && c.records && !hasJsonForm(*c.records))
        || (!clearedPieces && c.clearedRecords && !hasJsonForm(*c.clearedRecords)))
        return std::nullopt;

    Writer w(256 + expectedSize(c.records, pieces) + expectedSize(c.clearedRecords, clearedPieces));
    Layout layout;
    w.raw("{");
    if (pieces) {
        w.name("records");
        std::tie(layout.recordsBegin, layout.recordsEnd) = w.records(*pieces);
    } else if (c.records) {
        w.name("records");
        std::tie(layout.recordsBegin, layout.recordsEnd) = w.records(*c.records);
    }
    if (clearedPieces) {
        w.name("clearedRecords");
        std::tie(layout.clearedBegin, layout.clearedEnd) = w.records(*clearedPieces);
    } else if (c.clearedRecords) {
        w.name("clearedRecords");
        std::tie(layout.clearedBegin, layout.clearedEnd) = w.records(*c.clearedRecords);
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
    Document document = w.take();
    document.layout = layout;
    return document;
}

} // namespace

// Cuts own at each offset and puts the piece there: with own {"records":[]} and one piece at
// offset 12, the parts are the first 12 bytes, the piece, and the last 2. The views hold only
// while own and the bytes of the pieces do.
QList<QByteArrayView> Document::parts() const
{
    QList<QByteArrayView> parts;
    // At most one part of own before each piece, plus the tail.
    parts.reserve(pieces.size() * 2 + 1);
    qsizetype at = 0;
    for (const auto &[offset, piece] : pieces) {
        if (offset > at)
            parts.append(QByteArrayView(own).sliced(at, offset - at));
        parts.append(piece);
        at = offset;
    }
    if (at < own.size())
        parts.append(QByteArrayView(own).sliced(at));
    return parts;
}

QByteArray Document::joined() const
{
    // Without pieces own is the whole text, and returning it shares the bytes instead of copying
    // them.
    if (pieces.isEmpty())
        return own;
    qsizetype size = own.size();
    for (const auto &[offset, piece] : pieces)
        size += piece.size();
    QByteArray bytes;
    bytes.reserve(size);
    for (const QByteArrayView part : parts())
        bytes.append(part);
    return bytes;
}

std::optional<QByteArray> encode(const Calculator &calculator)
{
    std::optional<Document> document = write(calculator, nullptr);
    if (!document)
        return std::nullopt;
    // No pieces were passed, so own alone is the complete document.
    return std::move(document->own);
}

std::optional<Document> encodeDocument(const Calculator &calculator)
{
    return write(calculator, nullptr);
}

std::optional<QByteArray> encodeRecordElements(const QList<CalculationRecord> &records)
{
    if (!hasJsonForm(records))
        return std::nullopt;
    Writer w(records.size() * 160);
    w.recordElements(records);
    w.finish();
    // A long history's elements are kept for many saves: without the room left to grow.
    QByteArray elements = std::move(w.take().own);
    elements.squeeze();
    return elements;
}

std::optional<Document> encodeWithRecords(
    const Calculator &rest, const QList<QByteArrayView> &pieces)
{
    // rest.records is ignored in favour of the pieces, but rest.clearedRecords is still encoded in
    // full. The pieces are only referred to, so their bytes must last as long as the Document is
    // used.
    return write(rest, &pieces);
}

std::optional<Calculator> decode(const QByteArray &json)
{
    return DocumentReader(json).read();
}

std::optional<Calculator> decode(const QByteArray &json, QByteArrayView *recordElements)
{
    DocumentReader reader(json);
    std::optional<Calculator> calculator = reader.read();
    *recordElements = calculator && calculator->records ? reader.recordElements : QByteArrayView();
    return calculator;
}

std::optional<Calculator> decodeReleasing(QByteArray &json, QByteArrayView *recordElements)
{
    // data() leaves json the only holder of its bytes.
    DocumentReader reader(QByteArrayView(json.data(), json.size()));
    reader.releaseWhileReading();
    std::optional<Calculator> calculator = reader.read();
    if (recordElements) {
        *recordElements
            = calculator && calculator->records ? reader.recordElements : QByteArrayView();
    }
    return calculator;
}

bool encodesAs(const QList<CalculationRecord> &records, QByteArrayView elements)
{
    if (!hasJsonForm(records))
        return false;
    // In batches: a long history's encoding is never held whole.
    constexpr qsizetype batch = 1024;
    qsizetype at = 0;
    for (qsizetype from = 0; from < records.size(); from += batch) {
        Writer w(batch * 192);
        w.recordElements(records, from, std::min(from + batch, records.size()));
        w.finish();
        const QByteArray part = w.take().own;
        if (elements.size() - at < part.size() || elements.sliced(at, part.size()) != part)
            return false;
        at += part.size();
    }
    return at == elements.size();
}

std::optional<Calculator> decodeWithoutRecords(const QByteArray &json)
{
    // Both lists come back absent, so passing this value to encode() would write a document
    // without its history.
    return DocumentReader(json, DocumentReader::Records::Skip).read();
}

std::optional<StoredRecords> decodeKeepingRecords(const QByteArray &json)
{
    DocumentReader reader(json, DocumentReader::Records::Keep);
    std::optional<Calculator> rest = reader.read();
    if (!rest)
        return std::nullopt;
    // The lists in rest are empty or absent, and the records themselves are only in the element
    // bytes. A record that press() adds to rest is therefore the only one in its list.
    return StoredRecords { std::move(*rest), reader.recordElements, reader.clearedRecordElements };
}

namespace {

QByteArrayView StoredRecords::*elementsOf(const ListSpan &list)
{
    return list.cleared ? &StoredRecords::clearedRecordElements : &StoredRecords::recordElements;
}

// Reads rest, what lies around the cuts, as a document whose lists are empty exactly where
// the cuts were. The views of the result are empty and point into rest.
std::optional<StoredRecords> readAround(
    const QByteArray &rest, const Layout &checked, const QList<ListSpan> &cuts)
{
    DocumentReader reader(rest, DocumentReader::Records::Keep);
    std::optional<Calculator> calculator = reader.read();
    if (!calculator || calculator->records.has_value() != (checked.recordsBegin >= 0)
        || calculator->clearedRecords.has_value() != (checked.clearedBegin >= 0))
        return std::nullopt;
    StoredRecords stored { std::move(*calculator), reader.recordElements,
        reader.clearedRecordElements };
    qsizetype removed = 0;
    for (const ListSpan &cut : cuts) {
        const QByteArrayView elements = stored.*elementsOf(cut);
        if (!elements.isEmpty() || elements.data() != rest.constData() + cut.begin - removed)
            return std::nullopt;
        removed += cut.end - cut.begin;
    }
    return stored;
}

} // namespace

void LayoutScanner::take(char c)
{
    if (m_escaped) {
        m_escaped = false;
        return;
    }
    if (m_inString) {
        if (c == '\\') {
            m_escaped = true;
            m_textEscaped = true;
        } else if (c == '"') {
            m_inString = false;
        } else if (m_depth == 1 && m_text.size() < 32) {
            m_text.append(c);
        }
        return;
    }
    switch (c) {
    case '"':
        m_inString = true;
        if (m_depth == 1) {
            m_text.clear();
            m_textEscaped = false;
        }
        break;
    case '[':
    case '{':
        if (m_closed)
            m_failed = true;
        ++m_depth;
        if (m_depth == 2 && c == '[') {
            m_inList = true;
            m_listName = m_textEscaped ? QByteArray() : m_text;
            m_listBegin = m_at + 1;
        }
        break;
    case ']':
    case '}':
        if (m_depth == 0) {
            m_failed = true;
            break;
        }
        if (m_depth == 2 && m_inList)
            listClosed();
        if (--m_depth == 0)
            m_closed = true;
        break;
    default:
        break;
    }
}

void LayoutScanner::listClosed()
{
    m_inList = false;
    const bool records = m_listName == "records";
    if (!records && m_listName != "clearedRecords")
        return;
    qsizetype &begin = records ? m_layout.recordsBegin : m_layout.clearedBegin;
    qsizetype &end = records ? m_layout.recordsEnd : m_layout.clearedEnd;
    if (begin >= 0)
        m_failed = true;
    begin = m_listBegin;
    end = m_at;
}

void LayoutScanner::feed(QByteArrayView part)
{
    const char *p = part.data();
    const char *const end = p + part.size();
    const auto takeUpTo = [this, &p](const char *upTo) {
        for (; p < upTo; ++p, ++m_at)
            take(*p);
    };
#ifdef __SSE2__
    // Inside the lists, where a long history lies, sixty-four bytes at a time: where they hold
    // no backslash, the quotes alone tell which bytes are text, and only the brackets outside
    // it are looked at; the bracket that closes a list is left to take().
    while (end - p >= 64 && !m_failed) {
        if (m_depth < 2 || m_escaped) {
            takeUpTo(p + 1);
            continue;
        }
        const JsonMarks marks(p);
        if (marks.backslashes != 0) {
            takeUpTo(p + 64);
            continue;
        }
        const uint64_t text = insideQuotes(marks.quotes) ^ (m_inString ? ~uint64_t(0) : 0);
        const uint64_t opens = marks.opening & ~text;
        const uint64_t closes = marks.closing & ~text;
        int leaving = -1;
        for (uint64_t brackets = opens | closes; brackets; brackets &= brackets - 1) {
            if ((opens & brackets & -brackets) != 0) {
                ++m_depth;
            } else if (m_depth == 2) {
                leaving = __builtin_ctzll(brackets);
                break;
            } else {
                --m_depth;
            }
        }
        if (leaving < 0) {
            m_inString = (text >> 63) != 0;
            p += 64;
            m_at += 64;
            continue;
        }
        m_inString = false;
        p += leaving;
        m_at += leaving;
        takeUpTo(p + 1);
    }
#endif
    takeUpTo(end);
}

std::optional<Layout> LayoutScanner::layout() const
{
    if (m_failed || !m_closed || m_inString)
        return std::nullopt;
    return m_layout;
}

std::optional<QList<ListSpan>> listSpans(const Layout &layout, qsizetype size)
{
    QList<ListSpan> lists;
    if (layout.recordsBegin >= 0)
        lists.append({ layout.recordsBegin, layout.recordsEnd, false });
    if (layout.clearedBegin >= 0)
        lists.append({ layout.clearedBegin, layout.clearedEnd, true });
    std::sort(lists.begin(), lists.end(),
        [](const ListSpan &a, const ListSpan &b) { return a.begin < b.begin; });
    qsizetype at = 0;
    for (const ListSpan &list : std::as_const(lists)) {
        if (list.begin < at || list.end < list.begin || list.end > size)
            return std::nullopt;
        at = list.end;
    }
    return lists;
}

std::optional<StoredRecords> decodeKeepingRecords(const QByteArray &json, const Layout &checked)
{
    const std::optional<QList<ListSpan>> cuts = listSpans(checked, json.size());
    if (!cuts)
        return std::nullopt;
    QByteArray rest;
    qsizetype at = 0;
    for (const ListSpan &cut : *cuts) {
        rest.append(QByteArrayView(json).sliced(at, cut.begin - at));
        at = cut.end;
    }
    rest.append(QByteArrayView(json).sliced(at));
    std::optional<StoredRecords> stored = readAround(rest, checked, *cuts);
    if (!stored)
        return std::nullopt;
    for (const ListSpan &cut : *cuts)
        (*stored).*elementsOf(cut) = QByteArrayView(json).sliced(cut.begin, cut.end - cut.begin);
    return stored;
}

std::optional<Calculator> decodeAround(
    const QByteArray &around, const Layout &checked, qsizetype wholeSize)
{
    const std::optional<QList<ListSpan>> cuts = listSpans(checked, wholeSize);
    if (!cuts)
        return std::nullopt;
    qsizetype cutSize = 0;
    for (const ListSpan &cut : *cuts)
        cutSize += cut.end - cut.begin;
    if (around.size() != wholeSize - cutSize)
        return std::nullopt;
    std::optional<StoredRecords> stored = readAround(around, checked, *cuts);
    if (!stored)
        return std::nullopt;
    stored->rest.records.reset();
    stored->rest.clearedRecords.reset();
    return std::move(stored->rest);
}

std::optional<Document> encodeWithStoredRecords(
    const Calculator &calculator, const StoredRecords &stored)
{
    // Only records added in front of the stored ones are encoded.
    QByteArray added;
    // An absent or empty list leaves added empty, and the stored elements then stand alone in the
    // array.
    if (calculator.records && !calculator.records->isEmpty()) {
        std::optional<QByteArray> encoded = encodeRecordElements(*calculator.records);
        if (!encoded)
            return std::nullopt;
        added = std::move(*encoded);
    }
    // New records come first, matching the order in which press() prepends them. This holds only
    // for keys that keepsRecords() accepts: after clearing or deleting, the stored elements would
    // bring the old records back.
    const QList<QByteArrayView> pieces { added, stored.recordElements };
    const QList<QByteArrayView> clearedPieces { stored.clearedRecordElements };
    // The lists in calculator decide whether each member is written at all; the cleared records
    // come from the stored bytes alone.
    std::optional<Document> document = write(calculator, calculator.records ? &pieces : nullptr,
        calculator.clearedRecords ? &clearedPieces : nullptr);
    if (document)
        document->kept.append(std::move(added)); // its bytes stay where the view points
    return document;
}

} // namespace CalculatorDocument
