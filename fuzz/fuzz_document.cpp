// SPDX-License-Identifier: GPL-3.0-or-later
// Decodes arbitrary bytes as a calculator document and checks the direct reader against a
// decoder built on QJsonDocument: what the reader accepts, the reference accepts with the same
// value; what the reference accepts, written out again as strict JSON, the reader accepts with
// the same value. Whatever decodes must also encode and decode back to itself. Reading with the
// records kept as stored bytes must accept exactly the same documents, and writing those bytes
// back must give the same calculator; reading the rest around the lists where the writer says
// it put them, or a first look at the bytes around them, must find the same. The first look
// that skips the records must accept every document that decodes, with the same state.
#include "CalculatorDocument.h"
#include "ReferenceDecoder.h"

#include <QJsonDocument>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

void checkAt(bool condition, int line)
{
    if (!condition) {
        std::fprintf(stderr, "fuzz_document: check at line %d failed\n", line);
        std::abort();
    }
}
#define check(condition) checkAt(condition, __LINE__)

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes
        = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    const std::optional<Calculator> decoded = CalculatorDocument::decode(bytes);
    const std::optional<Calculator> reference = referenceDecode(bytes);
    // Qt drops a U+FEFF that opens a text, so texts holding one are not compared.
    const bool qtDropsMarks = bytes.indexOf("\xEF\xBB\xBF", 1) >= 0;
    if (decoded && !qtDropsMarks)
        check(reference && *reference == *decoded);
    if (reference && !qtDropsMarks) {
        const QByteArray strict = QJsonDocument::fromJson(bytes).toJson(QJsonDocument::Compact);
        // Qt writes a lone surrogate as bytes that are not UTF-8; such text is not JSON.
        if (QString::fromUtf8(strict).toUtf8() == strict) {
            const std::optional<Calculator> again = CalculatorDocument::decode(strict);
            check(again && *again == *reference);
        }
    }
    const std::optional<CalculatorDocument::StoredRecords> stored
        = CalculatorDocument::decodeKeepingRecords(bytes);
    check(stored.has_value() == decoded.has_value());
    if (!decoded)
        return 0;
    const std::optional<CalculatorDocument::Document> rewritten
        = CalculatorDocument::encodeWithStoredRecords(stored->rest, *stored);
    check(rewritten.has_value());
    const QByteArray joined = rewritten->joined();
    const std::optional<Calculator> reread = CalculatorDocument::decode(joined);
    check(reread && *reread == *decoded);
    // Where the encoder says it put the lists, a reader that trusts it finds them, and the
    // same rest around them.
    const std::optional<CalculatorDocument::StoredRecords> known
        = CalculatorDocument::decodeKeepingRecords(joined, rewritten->layout);
    check(known && known->rest == stored->rest && known->recordElements == stored->recordElements
        && known->clearedRecordElements == stored->clearedRecordElements);
    // A launch's first look from the bytes around those lists alone sees the same state as
    // one that steps over them.
    const CalculatorDocument::Layout &layout = rewritten->layout;
    QByteArray around = joined;
    if (layout.clearedBegin >= 0)
        around.remove(layout.clearedBegin, layout.clearedEnd - layout.clearedBegin);
    if (layout.recordsBegin >= 0)
        around.remove(layout.recordsBegin, layout.recordsEnd - layout.recordsBegin);
    const std::optional<Calculator> fromAround
        = CalculatorDocument::decodeAround(around, layout, joined.size());
    const std::optional<Calculator> steppedOver = CalculatorDocument::decodeWithoutRecords(joined);
    check(fromAround && steppedOver && *fromAround == *steppedOver);
    const std::optional<QByteArray> encoded = CalculatorDocument::encode(*decoded);
    check(encoded.has_value());
    const std::optional<Calculator> back = CalculatorDocument::decode(*encoded);
    check(back && *back == *decoded);
    // The first look before a long history is decoded accepts every sound document and
    // shows its state.
    std::optional<Calculator> firstLook = CalculatorDocument::decodeWithoutRecords(bytes);
    check(firstLook.has_value());
    firstLook->records = decoded->records;
    firstLook->clearedRecords = decoded->clearedRecords;
    check(*firstLook == *decoded);
    return 0;
}
