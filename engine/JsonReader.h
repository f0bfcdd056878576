// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArrayView>
#include <QString>

#include <optional>
#include <string>
#include <vector>

/// A strict pull reader of JSON text (RFC 8259; a leading UTF-8 byte-order mark is
/// skipped). Every read returns false once the text is found malformed, and stays failed.
class JsonReader
{
public:
    enum class Kind { Object, Array, String, Number, Bool, Null, Invalid };

    struct Number
    {
        double value = 0;
        /// Set when the number is integral and inside the signed 64-bit range, exactly.
        std::optional<qint64> integer;
    };

    explicit JsonReader(QByteArrayView json);

    /// The kind of the next value, without reading it.
    Kind peek()
    {
        skipWhitespace();
        if (m_failed || m_p >= m_end)
            return Kind::Invalid;
        switch (*m_p) {
        case '{':
            return Kind::Object;
        case '[':
            return Kind::Array;
        case '"':
            return Kind::String;
        case 't':
        case 'f':
            return Kind::Bool;
        case 'n':
            return Kind::Null;
        default:
            return *m_p == '-' || (*m_p >= '0' && *m_p <= '9') ? Kind::Number : Kind::Invalid;
        }
    }

    bool beginObject();
    /// Moves to the next member of the innermost object and reads its name (as UTF-8);
    /// false at the end of the object (which is then consumed) or on malformed text.
    bool nextMember(std::string &name);
    bool beginArray();
    /// Moves to the next element of the innermost array; false at its end or on error.
    bool nextElement();

    bool readString(QString &text);
    /// Appends the next string to text, keeping what text holds and its capacity.
    bool appendString(QString &text);
    /// Moves past the next string, checking it as strictly as readString() does.
    bool skipString();
    bool readNumber(Number &number);
    bool readBool(bool &value);
    bool readNull();
    bool skipValue();
    /// Moves past the next value following only its strings and brackets, without checking
    /// the rest of its syntax: for a first look that a strict reading confirms later.
    bool skipValueQuickly();

    /// True when only whitespace is left and nothing failed.
    bool finish();
    bool failed() const { return m_failed; }
    /// Where reading stands in the text: after the last value read.
    const char *position() const { return m_p; }

private:
    bool fail();
    // Small and on every path: kept here so that callers in other files inline them.
    void skipWhitespace()
    {
        while (m_p < m_end && (*m_p == ' ' || *m_p == '\n' || *m_p == '\r' || *m_p == '\t'))
            ++m_p;
    }
    bool expect(char c);
    bool readUtf16(QString &out);
    bool readUtf8(std::string &out);
    template <typename Sink> bool readStringBody(Sink &sink);
    bool scanNumber(const char *&start, bool &integral);
    bool open(char c);
    // Moves past the separator to the next item of the innermost container, or consumes
    // its closing character and returns false.
    bool nextItem(char close);

    const char *m_p;
    const char *m_end;
    // For each open object or array: whether its first item is still to come.
    std::vector<bool> m_first;
    bool m_failed = false;
};
