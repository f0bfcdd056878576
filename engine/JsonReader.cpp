// SPDX-License-Identifier: GPL-3.0-or-later
#include "JsonReader.h"

#include "JsonMarks.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>

namespace {

// Deeper nesting than any document of ours; it bounds the work and the stack for bad input.
constexpr size_t maxDepth = 512;

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The bytes a string's plain run stops at: the quote, the backslash, control characters and
// the start of any UTF-8 sequence. One table look-up per byte keeps long texts cheap.
constexpr auto stopsPlainRun = [] {
    std::array<bool, 256> table {};
    for (int c = 0; c < 256; ++c)
        table[c] = c == '"' || c == '\\' || c < 0x20 || c >= 0x80;
    return table;
}();

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// A sink takes what readStringBody() decodes: plain ASCII runs, single UTF-16 units from escapes,
// and code points from UTF-8. Here units go in as they are, so the two halves of an escaped
// surrogate pair end up side by side and form one character.
struct Utf16Sink
{
    QString &out;
    void ascii(const char *begin, const char *end)
    {
        out.append(QLatin1StringView(begin, end - begin));
    }
    void unit(char16_t u) { out.append(QChar(u)); }
    void codePoint(char32_t c)
    {
        if (c >= 0x10000) {
            out.append(QChar(QChar::highSurrogate(c)));
            out.append(QChar(QChar::lowSurrogate(c)));
        } else {
            out.append(QChar(char16_t(c)));
        }
    }
};

// Takes the same three calls as Utf16Sink but writes UTF-8, choosing the length by the size of the
// code point: U+00E9 becomes the two bytes C3 A9.
struct Utf8Sink
{
    std::string &out;
    void ascii(const char *begin, const char *end) { out.append(begin, end); }
    void unit(char16_t u) { codePoint(u); }
    void codePoint(char32_t c)
    {
        if (c < 0x80) {
            out.push_back(char(c));
        } else if (c < 0x800) {
            out.push_back(char(0xC0 | (c >> 6)));
            out.push_back(char(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(char(0xE0 | (c >> 12)));
            out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(char(0x80 | (c & 0x3F)));
        } else {
            out.push_back(char(0xF0 | (c >> 18)));
            out.push_back(char(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(char(0x80 | (c & 0x3F)));
        }
    }
};

// For strings that are only checked.
struct NoSink
{
    void ascii(const char *, const char *) { }
    void unit(char16_t) { }
    void codePoint(char32_t) { }
};

} // namespace

// Keeps pointers into json and copies nothing, so the bytes must outlive the reader.
JsonReader::JsonReader(QByteArrayView json)
    : m_p(json.data())
    , m_end(json.data() + json.size())
{
    if (m_end - m_p >= 3 && std::memcmp(m_p, "\xEF\xBB\xBF", 3) == 0)
        m_p += 3;
}

// Returns false so that callers can fail and return in one statement. The flag is never cleared,
// and it is what tells malformed text from the plain end of a container, since nextItem() returns
// false for both.
bool JsonReader::fail()
{
    m_failed = true;
    return false;
}

bool JsonReader::expect(char c)
{
    // Whitespace is skipped before c but not after it: once a quote is consumed, m_p stands on the
    // first byte of the string, where spaces count.
    skipWhitespace();
    if (m_failed || m_p >= m_end || *m_p != c)
        return fail();
    ++m_p;
    return true;
}

bool JsonReader::open(char c)
{
    // The depth is checked before anything is consumed. As skipValue() recurses once per open
    // container, this limit also bounds its recursion.
    if (m_first.size() >= maxDepth || !expect(c))
        return fail();
    m_first.push_back(true);
    return true;
}

bool JsonReader::beginObject()
{
    return open('{');
}

bool JsonReader::beginArray()
{
    return open('[');
}

// A comma is required before every item but the first. After the comma a closing character is not
// accepted here: for "[1,]" this returns true, and the read of the value then fails on the
// bracket.
bool JsonReader::nextItem(char close)
{
    skipWhitespace();
    if (m_failed || m_first.empty() || m_p >= m_end)
        return fail();
    // Tested before the comma, so an empty container ends at once and a last item needs no
    // separator after it.
    if (*m_p == close) {
        ++m_p;
        m_first.pop_back();
        return false;
    }
    if (!m_first.back() && !expect(','))
        return false;
    m_first.back() = false;
    return true;
}

bool JsonReader::nextMember(std::string &name)
{
    if (!nextItem('}'))
        return false;
    name.clear();
    if (!expect('"'))
        return false;
    // Member names are nearly always plain ASCII: taken whole, without the general path.
    const char *start = m_p;
    while (m_p < m_end && !stopsPlainRun[static_cast<unsigned char>(*m_p)])
        ++m_p;
    if (m_p < m_end && *m_p == '"') {
        name.assign(start, m_p);
        ++m_p;
        return expect(':');
    }
    // An escape, a non-ASCII byte or a bad one stopped the quick scan. The name is still empty, so
    // the general path starts over from its first byte and nothing is doubled.
    m_p = start;
    return readUtf8(name) && expect(':');
}

bool JsonReader::nextElement()
{
    return nextItem(']');
}

// Alternates between plain runs, handed to the sink whole, and the single byte that stopped the
// run. What came before an error has already reached the sink, so on failure the output may hold
// part of the string.
template <typename Sink> bool JsonReader::readStringBody(Sink &sink)
{
    // The opening quote is consumed.
    while (true) {
        const char *run = m_p;
        while (m_p < m_end && !stopsPlainRun[static_cast<unsigned char>(*m_p)])
            ++m_p;
        sink.ascii(run, m_p);
        if (m_p >= m_end)
            return fail();
        const auto c = static_cast<unsigned char>(*m_p);
        if (c == '"') {
            ++m_p;
            return true;
        }
        // Control characters must be written as escapes; a raw line break or tab inside a string
        // is refused.
        if (c < 0x20)
            return fail();
        if (c == '\\') {
            // Both the backslash and the character after it must be there before m_p[1] is read.
            if (m_end - m_p < 2)
                return fail();
            const char e = m_p[1];
            m_p += 2;
            switch (e) {
            case '"':
            case '\\':
            case '/':
                sink.unit(char16_t(e));
                break;
            case 'b':
                sink.unit(u'\b');
                break;
            case 'f':
                sink.unit(u'\f');
                break;
            case 'n':
                sink.unit(u'\n');
                break;
            case 'r':
                sink.unit(u'\r');
                break;
            case 't':
                sink.unit(u'\t');
                break;
            case 'u': {
                if (m_end - m_p < 4)
                    return fail();
                // Four digits, highest first: 00e9 gives 0, 0, 14 and then 14 * 16 + 9 = 233,
                // which is U+00E9.
                int value = 0;
                for (int i = 0; i < 4; ++i) {
                    const int digit = hexValue(m_p[i]);
                    if (digit < 0)
                        return fail();
                    value = value * 16 + digit;
                }
                m_p += 4;
                sink.unit(char16_t(value));
                break;
            }
            default:
                return fail();
            }
            continue;
        }
        // A UTF-8 sequence: shortest form only, no surrogates, nothing above U+10FFFF.
        int length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 0;
        // Only bytes from 0x80 up get here. A length of 0 means a continuation byte with no lead,
        // and a lead above F4 could only encode values past U+10FFFF.
        if (length == 0 || c > 0xF4 || m_end - m_p < length)
            return fail();
        // The mask keeps the payload bits of the lead: 0x1F, 0x0F or 0x07 for two, three or four
        // bytes. E2 82 AC goes from 2 to 0x82 to 0x20AC, the euro sign.
        char32_t code = c & (0x7F >> length);
        for (int i = 1; i < length; ++i) {
            const auto next = static_cast<unsigned char>(m_p[i]);
            if ((next & 0xC0) != 0x80)
                return fail();
            code = (code << 6) | (next & 0x3F);
        }
        // Indexed by length, the least code point that needs that many bytes. C0 80 decodes to 0,
        // below 0x80, and is refused as overlong.
        static const char32_t smallest[] = { 0, 0, 0x80, 0x800, 0x10000 };
        if (code < smallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return fail();
        m_p += length;
        sink.codePoint(code);
    }
}

bool JsonReader::readUtf8(std::string &out)
{
    Utf8Sink sink { out };
    return readStringBody(sink);
}

bool JsonReader::readUtf16(QString &out)
{
    Utf16Sink sink { out };
    return readStringBody(sink);
}

bool JsonReader::readString(QString &text)
{
    text.clear();
    return expect('"') && readUtf16(text);
}

// Unlike readString() it does not clear text; after a failure, text may have gained the start of
// the bad string.
bool JsonReader::appendString(QString &text)
{
    return expect('"') && readUtf16(text);
}

bool JsonReader::skipString()
{
    NoSink sink;
    return expect('"') && readStringBody(sink);
}

// Only finds where the number ends and whether it has a fraction or exponent; conversion is left
// to readNumber(). It checks the JSON grammar itself because from_chars would also take forms such
// as "012".
bool JsonReader::scanNumber(const char *&start, bool &integral)
{
    skipWhitespace();
    start = m_p;
    integral = true;
    if (m_p < m_end && *m_p == '-')
        ++m_p;
    if (m_p >= m_end || !isDigit(*m_p))
        return fail();
    // A leading zero stands alone. For "012" the scan ends after the 0, and the next call, which
    // wants a separator, a closing bracket or the end, fails on the 1.
    if (*m_p == '0')
        ++m_p;
    else
        while (m_p < m_end && isDigit(*m_p))
            ++m_p;
    if (m_p < m_end && *m_p == '.') {
        integral = false;
        ++m_p;
        if (m_p >= m_end || !isDigit(*m_p))
            return fail();
        while (m_p < m_end && isDigit(*m_p))
            ++m_p;
    }
    if (m_p < m_end && (*m_p == 'e' || *m_p == 'E')) {
        integral = false;
        ++m_p;
        if (m_p < m_end && (*m_p == '+' || *m_p == '-'))
            ++m_p;
        if (m_p >= m_end || !isDigit(*m_p))
            return fail();
        while (m_p < m_end && isDigit(*m_p))
            ++m_p;
    }
    return true;
}

bool JsonReader::readNumber(Number &number)
{
    const char *start = nullptr;
    bool integral = false;
    if (m_failed || !scanNumber(start, integral))
        return fail();
    number.integer.reset();
    if (integral) {
        qint64 value = 0;
        // Integers are converted directly, since a double would lose digits: 9007199254740993
        // stays exact in integer while value rounds to 9007199254740992. One too large for qint64
        // falls through to the double below.
        const auto [end, ec] = std::from_chars(start, m_p, value);
        if (ec == std::errc() && end == m_p) {
            number.integer = value;
            number.value = double(value);
            return true;
        }
    }
    // Out-of-range magnitudes, too large or too small for a double, are refused.
    const auto [end, ec] = std::from_chars(start, m_p, number.value);
    if (ec != std::errc() || end != m_p || !std::isfinite(number.value))
        return fail();
    // Whole numbers written as 1.0 or 1e3 get an integer too. The upper bound is exclusive because
    // 2^63 is a double but does not fit in qint64, while -2^63 does.
    if (std::trunc(number.value) == number.value && number.value >= -9223372036854775808.0
        && number.value < 9223372036854775808.0)
        number.integer = qint64(number.value);
    return true;
}

bool JsonReader::readBool(bool &value)
{
    skipWhitespace();
    // What follows the word is not looked at: in "truex" the x is left for the next call to
    // refuse. The same holds for readNull().
    if (m_end - m_p >= 4 && std::memcmp(m_p, "true", 4) == 0) {
        m_p += 4;
        value = true;
        return !m_failed;
    }
    if (m_end - m_p >= 5 && std::memcmp(m_p, "false", 5) == 0) {
        m_p += 5;
        value = false;
        return !m_failed;
    }
    return fail();
}

bool JsonReader::readNull()
{
    skipWhitespace();
    if (m_end - m_p >= 4 && std::memcmp(m_p, "null", 4) == 0) {
        m_p += 4;
        return !m_failed;
    }
    return fail();
}

// Checks the value as strictly as reading it would. The loops below stop both at the closing
// character and on an error, so m_failed decides the result.
bool JsonReader::skipValue()
{
    switch (peek()) {
    case Kind::Object: {
        std::string name;
        if (!beginObject())
            return false;
        while (nextMember(name)) {
            if (!skipValue())
                return false;
        }
        return !m_failed;
    }
    case Kind::Array:
        if (!beginArray())
            return false;
        while (nextElement()) {
            if (!skipValue())
                return false;
        }
        return !m_failed;
    case Kind::String:
        return skipString();
    case Kind::Number: {
        Number ignored;
        return readNumber(ignored);
    }
    case Kind::Bool: {
        bool ignored;
        return readBool(ignored);
    }
    case Kind::Null:
        return readNull();
    case Kind::Invalid:
        break;
    }
    return fail();
}

namespace {

/// Follows strings and nesting through bytes: what skipValueQuickly() needs of the syntax.
struct NestingScanner
{
    enum class Step { More, Closed, Failed };

    bool inString = false;
    int depth = 0;
    /// Bytes before this are inside an escape.
    const char *escapedUpTo = nullptr;

    Step take(const char *p)
    {
        if (p < escapedUpTo)
            return Step::More;
        const char c = *p;
        if (inString) {
            if (c == '\\')
                escapedUpTo = p + 2;
            else if (c == '"')
                inString = false;
            return Step::More;
        }
        switch (c) {
        case '"':
            inString = true;
            break;
        case '[':
        case '{':
            ++depth;
            break;
        case ']':
        case '}':
            // Both bracket kinds share one counter, so a mismatched pair such as "[}" counts as
            // closed.
            if (--depth == 0)
                return Step::Closed;
            if (depth < 0)
                return Step::Failed;
            break;
        default:
            break;
        }
        return Step::More;
    }
};

} // namespace

// Leaves m_first alone, so the containers inside the value do not count towards maxDepth. Numbers,
// strings and words gain nothing from the scan and go to the strict skipValue().
bool JsonReader::skipValueQuickly()
{
    const Kind kind = peek();
    if (kind != Kind::Array && kind != Kind::Object)
        return skipValue();
    skipWhitespace();
    NestingScanner scanner;
    // Byte by byte from p up to end; true once the value closed (or failed) there.
    const auto scan = [&](const char *p, const char *end) {
        for (; p < end; ++p) {
            switch (scanner.take(p)) {
            case NestingScanner::Step::More:
                break;
            case NestingScanner::Step::Closed:
                m_p = p + 1;
                return true;
            case NestingScanner::Step::Failed:
                m_p = p;
                fail();
                return true;
            }
        }
        return false;
    };
    const char *p = m_p;
#ifdef __SSE2__
    // A long history is nearly all text and numbers. Sixty-four bytes at a time: where they
    // hold no backslash, the quotes alone tell which bytes are text, and only the brackets
    // outside it are looked at one by one; a run with a backslash is read byte by byte.
    if (!scan(p, p + 1)) {
        // A block is loaded only while 64 bytes remain, so no load passes m_end.
        for (++p; m_end - p >= 64; p += 64) {
            const JsonMarks marks(p);
            // The second test covers a backslash in the last byte of the block before, whose
            // escape reaches into this one.
            if (marks.backslashes != 0 || scanner.escapedUpTo > p) {
                if (scan(p, p + 64))
                    return !m_failed;
                continue;
            }
            // With quotes at bits 2 and 5, bits 2 to 4 are text. When the block starts inside a
            // string the whole mask is flipped, as the first quote then closes it.
            const uint64_t text
                = insideQuotes(marks.quotes) ^ (scanner.inString ? ~uint64_t(0) : 0);
            const uint64_t opens = marks.opening & ~text;
            const uint64_t closes = marks.closing & ~text;
            // Clearing the lowest set bit each round visits the brackets in text order, which the
            // depth count depends on.
            for (uint64_t brackets = opens | closes; brackets; brackets &= brackets - 1) {
                if ((opens & brackets & -brackets) != 0) {
                    ++scanner.depth;
                } else if (--scanner.depth == 0) {
                    m_p = p + __builtin_ctzll(brackets) + 1;
                    return true;
                }
            }
            // The last byte's state carries over: if it is text, the next block begins inside the
            // string.
            scanner.inString = (text >> 63) != 0;
        }
    } else {
        return !m_failed;
    }
#endif
    // Takes the last bytes, fewer than 64, with the scanner's state from the blocks, or the whole
    // value where SSE2 is not there.
    if (scan(p, m_end))
        return !m_failed;
    // The text ended with brackets still open.
    m_p = m_end;
    return fail();
}

// A reader that stops after its value would miss trailing text such as the second number in "1 2";
// this is where it is refused.
bool JsonReader::finish()
{
    skipWhitespace();
    return !m_failed && m_first.empty() && m_p == m_end;
}
