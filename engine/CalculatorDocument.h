// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Calculator.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

#include <optional>
#include <utility>

/// The JSON document form of a Calculator, shared by the app ("nativeCalculator") and the
/// widget ("calculator").
namespace CalculatorDocument {

/// Where a document's two record lists keep their elements: the offsets of the bytes
/// between each list's brackets, or -1 for a list the document does not hold.
struct Layout
{
    qsizetype recordsBegin = -1;
    qsizetype recordsEnd = -1;
    qsizetype clearedBegin = -1;
    qsizetype clearedEnd = -1;

    friend bool operator==(const Layout &, const Layout &) = default;
};

/// Finds where a document's record lists lie by following only its strings and brackets,
/// fed its bytes in order in parts of any size: a launch that finds no note of the layout
/// reads the document through a small buffer instead of holding it whole, and then only what
/// lies around the lists. What it finds is unchecked: decodeAround() checks it.
class LayoutScanner
{
public:
    void feed(QByteArrayView part);
    /// Once every byte has been fed: where the lists lie, or nothing when the bytes do not
    /// follow a document's shape (a list named twice, a bracket that closes nothing).
    std::optional<Layout> layout() const;

private:
    void take(char c);
    void listClosed();

    qsizetype m_at = 0;
    int m_depth = 0;
    bool m_inString = false;
    bool m_escaped = false;
    bool m_failed = false;
    bool m_closed = false;
    // The last text read at the document's own level, which names a list that follows it;
    // a text with an escape names none.
    QByteArray m_text;
    bool m_textEscaped = false;
    QByteArray m_listName;
    bool m_inList = false;
    qsizetype m_listBegin = -1;
    Layout m_layout;
};

/// One record list's elements as a Layout places them.
struct ListSpan
{
    qsizetype begin;
    qsizetype end;
    bool cleared; // the clearedRecords list, else records
};
/// The lists layout places in a document of size bytes, in the order they lie; nothing when
/// they overlap or do not fit in it.
std::optional<QList<ListSpan>> listSpans(const Layout &layout, qsizetype size);

/// A document as it goes to disk: the encoder's own bytes with pieces encoded before in
/// between, so that a long history's encoded records are written without first being copied
/// into one buffer with the rest.
struct Document
{
    /// What the encoder wrote itself.
    QByteArray own;
    /// Each piece goes in before the byte of own at its offset, in order. The views point
    /// into kept or into the caller's pieces, which must outlive the document.
    QList<std::pair<qsizetype, QByteArrayView>> pieces;
    QList<QByteArray> kept;
    /// Where the joined bytes hold the record lists' elements.
    Layout layout;

    /// The document's bytes in order, as views into it and its pieces.
    QList<QByteArrayView> parts() const;
    /// The document's bytes in one buffer.
    QByteArray joined() const;
};

/// Compact JSON; absent fields are left out, never written as null. Nothing when the value
/// has no JSON form (a non-finite stored number).
std::optional<QByteArray> encode(const Calculator &calculator);
/// encode(), with the layout of what it wrote.
std::optional<Document> encodeDocument(const Calculator &calculator);
/// The elements of a records array as encode() writes them, without the brackets around
/// them: pieces for encodeWithRecords(). Nothing when a record has no JSON form.
std::optional<QByteArray> encodeRecordElements(const QList<CalculationRecord> &records);
/// The document of rest whose records array is made of pieces from encodeRecordElements(),
/// in order (empty pieces add nothing): the same bytes as encode() of rest holding those
/// records, whatever rest.records holds. Nothing when rest has no JSON form.
std::optional<Document> encodeWithRecords(
    const Calculator &rest, const QList<QByteArrayView> &pieces);
/// All or nothing: any wrong type or missing required member gives nothing.
std::optional<Calculator> decode(const QByteArray &json);
/// decode(), also giving the stored bytes of the records array's elements, as
/// decodeKeepingRecords() does (empty without records).
std::optional<Calculator> decode(const QByteArray &json, QByteArrayView *recordElements);
/// decode() of bytes that the caller needs no more once decoded, such as a long document just
/// read: as its records are read, the memory pages of the text behind them are given back to
/// the system, so that the text and the records it holds are never both held whole. json
/// reads as zeros there afterwards. recordElements, when given, is set as by decode(), for
/// where the elements lay: their bytes may be gone.
std::optional<Calculator> decodeReleasing(QByteArray &json, QByteArrayView *recordElements);
/// Whether elements are exactly what encodeRecordElements() makes of records, found without
/// holding that whole encoding.
bool encodesAs(const QList<CalculationRecord> &records, QByteArrayView elements);
/// The document with both record lists left absent, for showing the state before a long
/// history is decoded. Of the lists only their strings and brackets are followed: a document
/// this accepts may still fail decode(), which alone says whether a document is sound.
std::optional<Calculator> decodeWithoutRecords(const QByteArray &json);
/// The same first look from around, the bytes of a document of wholeSize bytes that lie
/// outside its record lists as layout (noted when it was written) places them: the lists'
/// elements need not be read at all. Nothing when around does not read as such a document
/// with its lists empty exactly there.
std::optional<Calculator> decodeAround(
    const QByteArray &around, const Layout &layout, qsizetype wholeSize);

/// A document whose record lists were checked but not decoded.
struct StoredRecords
{
    /// The document with each record list that it holds present but empty.
    Calculator rest;
    /// The stored bytes of the lists' elements, without the brackets: views into the
    /// document's bytes, which must outlive them. An empty list's view is empty but points
    /// just past its opening bracket.
    QByteArrayView recordElements;
    QByteArrayView clearedRecordElements;
};
/// Accepts exactly the documents decode() accepts, but builds no records: for a change
/// that keeps the stored ones, such as a key that is no history key.
std::optional<StoredRecords> decodeKeepingRecords(const QByteArray &json);
/// The same for a document that is known to be sound, such as one this encoder wrote, whose
/// record lists lie where checked says: only what lies outside the lists is read, strictly.
/// Nothing when it is malformed or its lists are not where checked says; a caller that
/// cannot be sure json is the document checked must then use the overload above.
std::optional<StoredRecords> decodeKeepingRecords(const QByteArray &json, const Layout &checked);
/// The document of calculator, a changed stored.rest, whose records are the ones it holds
/// (new, in front) followed by the stored ones, and whose cleared records are the stored
/// ones. Nothing when calculator has no JSON form.
std::optional<Document> encodeWithStoredRecords(
    const Calculator &calculator, const StoredRecords &stored);

} // namespace CalculatorDocument
