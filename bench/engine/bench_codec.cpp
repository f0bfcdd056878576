// SPDX-License-Identifier: GPL-3.0-or-later
// Our document reader against simdjson on the same documents, in bytes per second: to judge
// whether reading a long history through simdjson would pay.
#include "CalculatorDocument.h"
#include "SampleHistory.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>
#include <simdjson.h>

#include <cmath>
#include <map>
#include <string_view>

using namespace std::string_view_literals;

namespace {

// Builds the document for a count once and hands the same bytes to every benchmark of that size,
// so their figures compare like with like. Later insertions leave references into a std::map
// valid, so callers may keep the result. The encoding is dereferenced unchecked: it must succeed.
const QByteArray &document(qsizetype count)
{
    static std::map<qsizetype, QByteArray> documents;
    auto found = documents.find(count);
    if (found != documents.end())
        return found->second;
    return documents.emplace(count, *CalculatorDocument::encode(sampleHistory(count)))
        .first->second;
}

// Call it after the timed loop, when the iteration count is final. Ten iterations over 2,000 bytes
// count as 20,000 bytes processed, from which the library derives the rate.
void countBytes(benchmark::State &state, qsizetype size)
{
    state.counters["bytes"] = double(size);
    state.SetBytesProcessed(qint64(state.iterations()) * size);
}

// Accepts the 8-4-4-4-12 form in either letter case. The group lengths put the hyphens at indexes
// 8, 13, 18 and 23.
bool isUuidText(std::string_view text)
{
    if (text.size() != 36)
        return false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
        const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        // A hyphen is required at its four places and refused elsewhere, where only a hex digit
        // will do.
        if (hyphen ? c != '-' : !hex)
            return false;
    }
    return true;
}

// The checks of our reader on a simdjson tree: null counts as absent, a repeated member as its
// last occurrence, and any mistyped member fails the whole document.
bool isText(simdjson::dom::element value)
{
    // Null is not a string and fails here; callers that allow null test for it themselves.
    return value.is_string();
}

bool isTextList(simdjson::dom::element value)
{
    simdjson::dom::array list;
    // get() returns an error code, so a true condition means the value is not an array. An empty
    // array passes.
    if (value.get_array().get(list))
        return false;
    for (simdjson::dom::element text : list) {
        if (!text.is_string())
            return false;
    }
    return true;
}

// simdjson reports UINT64 only for integers above the signed 64-bit maximum, so these land in the
// default case and are refused.
bool isInteger(simdjson::dom::element value)
{
    double number = 0;
    switch (value.type()) {
    case simdjson::dom::element_type::INT64:
        return true;
    case simdjson::dom::element_type::DOUBLE:
        // 1.0 and 1e2 are integers to our reader.
        number = value.get_double().value_unsafe();
        // The lower bound, -2^63, is itself a valid 64-bit integer and is included; 2^63 is one
        // too large and is excluded. The largest valid value, 2^63 - 1, has no exact double, hence
        // the strict comparison instead of <=. 1e2 passes, 1.5 fails because truncation gives 1.
        return std::trunc(number) == number && number >= -9223372036854775808.0
            && number < 9223372036854775808.0;
    default:
        return false;
    }
}

// All five members are required. Each flag is overwritten at every occurrence, so a good id
// followed by a bad one fails, and a member that never appears leaves its flag false. Null fails
// here too, unlike for the optional members of the document. Unknown names are ignored.
bool isRecord(simdjson::dom::element value)
{
    simdjson::dom::object record;
    if (value.get_object().get(record))
        return false;
    bool id = false, formula = false, steps = false, result = false, date = false;
    for (auto [name, member] : record) {
        if (name == "id"sv) {
            std::string_view text;
            // The order matters: text is filled only when get_string() succeeds, and only then is
            // it examined.
            id = !member.get_string().get(text) && isUuidText(text);
        } else if (name == "formula"sv) {
            formula = isText(member);
        } else if (name == "steps"sv) {
            steps = isTextList(member);
        } else if (name == "result"sv) {
            result = isText(member);
        } else if (name == "date"sv) {
            date = member.is_number();
        }
    }
    return id && formula && steps && result && date;
}

// Handles null itself, so isSound() can pass both record lists without a test of its own. An empty
// list passes; one bad record fails the whole list.
bool isRecordList(simdjson::dom::element value)
{
    if (value.is_null())
        return true;
    simdjson::dom::array list;
    if (value.get_array().get(list))
        return false;
    for (simdjson::dom::element record : list) {
        if (!isRecord(record))
            return false;
    }
    return true;
}

bool isSound(simdjson::dom::element root)
{
    simdjson::dom::object document;
    if (root.get_object().get(document))
        return false;
    // Per member, whether its last occurrence was sound (null counts as sound and absent).
    std::map<std::string_view, bool> sound;
    // These three members are required. They are tracked apart from the map because there a null
    // counts as sound, while here it must count as missing.
    bool display = false, fresh = false, caption = false;
    for (auto [name, member] : document) {
        const bool null = member.is_null();
        bool ok = true;
        if (name == "records"sv || name == "clearedRecords"sv)
            ok = isRecordList(member);
        else if (name == "showingHistory"sv)
            ok = null || member.is_bool();
        else if (name == "historyPage"sv || name == "stepPage"sv)
            ok = null || isInteger(member);
        else if (name == "selectedRecordID"sv || name == "expression"sv || name == "lastKey"sv
            || name == "operation"sv)
            ok = null || isText(member);
        else if (name == "steps"sv)
            ok = null || isTextList(member);
        else if (name == "stored"sv)
            ok = null || member.is_number();
        else if (name == "display"sv)
            ok = display = isText(member);
        else if (name == "fresh"sv)
            ok = fresh = member.is_bool();
        else if (name == "caption"sv)
            ok = caption = isText(member);
        else
            continue;
        // Overwrites the verdict of an earlier occurrence: historyPage given as "x" and then as 3
        // ends up sound. The keys are views into the parser's strings, valid until its next parse,
        // which this local map does not outlive.
        sound[name] = ok || null;
    }
    // Judged only after the whole object has been read, since a later occurrence can still
    // overturn an earlier verdict.
    for (const auto &[name, ok] : sound) {
        if (!ok)
            return false;
    }
    // With "display": null the map holds true, but display is false, so the document is refused
    // here.
    return display && fresh && caption;
}

void decode(benchmark::State &state)
{
    // Fetched before the loop, so building and encoding the sample history is never timed.
    const QByteArray &json = document(state.range(0));
    // One untimed trial run. After SkipWithError() the loop below runs no iterations, so a refused
    // document yields an error instead of a misleadingly fast figure.
    if (!CalculatorDocument::decode(json))
        state.SkipWithError("our reader refused the document");
    for (auto _ : state)
        benchmark::DoNotOptimize(CalculatorDocument::decode(json));
    countBytes(state, json.size());
}

// The first look of a launch that finds no note of where the records lie: the state, found by
// skipping over the record lists.
void decodeWithoutRecords(benchmark::State &state)
{
    const QByteArray &json = document(state.range(0));
    if (!CalculatorDocument::decodeWithoutRecords(json))
        state.SkipWithError("our reader refused the document");
    for (auto _ : state)
        benchmark::DoNotOptimize(CalculatorDocument::decodeWithoutRecords(json));
    // Counts the whole document, skipped records included, so the rate can be set beside that of
    // decode().
    countBytes(state, json.size());
}

void decodeKeepingRecords(benchmark::State &state)
{
    const QByteArray &json = document(state.range(0));
    if (!CalculatorDocument::decodeKeepingRecords(json))
        state.SkipWithError("our reader refused the document");
    for (auto _ : state)
        benchmark::DoNotOptimize(CalculatorDocument::decodeKeepingRecords(json));
    countBytes(state, json.size());
}

// What a launch without the saver's note adds before the records can be copied from the file:
// comparing the records read with the engine's encoding of them.
void compareWithEncoding(benchmark::State &state)
{
    const QByteArray &json = document(state.range(0));
    // Filled by decode() along with the calculator. A view owns no bytes.
    QByteArrayView elements;
    const std::optional<Calculator> calculator = CalculatorDocument::decode(json, &elements);
    // The calculator is tested before it is dereferenced. The loop dereferences it without a test,
    // which holds because a skipped benchmark never enters the loop.
    if (!calculator || !CalculatorDocument::encodesAs(*calculator->records, elements))
        state.SkipWithError("the records read do not match their encoding");
    for (auto _ : state)
        benchmark::DoNotOptimize(CalculatorDocument::encodesAs(*calculator->records, elements));
    // Only the bytes of the record elements are compared, so the rate is based on them and not on
    // the whole document.
    countBytes(state, elements.size());
}

// A parser reused across documents, its buffers already grown: simdjson's best case.
void simdjsonParse(benchmark::State &state)
{
    const QByteArray &json = document(state.range(0));
    // simdjson reads in blocks that may run past the end of the text, so it needs a copy with
    // spare bytes behind it. Here that copy is made outside the timing.
    const simdjson::padded_string padded(json.constData(), size_t(json.size()));
    simdjson::dom::parser parser;
    simdjson::dom::element root;
    // Besides checking the document, this first parse grows the parser's buffers, so the timed
    // rounds reuse them.
    if (parser.parse(padded).get(root))
        state.SkipWithError("simdjson refused the document");
    for (auto _ : state) {
        const auto error = parser.parse(padded).get(root);
        benchmark::DoNotOptimize(error);
        benchmark::DoNotOptimize(root);
    }
    countBytes(state, json.size());
}

// What one load costs: the copy into a padded buffer and a new parser's allocations too.
void simdjsonParseOnce(benchmark::State &state)
{
    const QByteArray &json = document(state.range(0));
    // The buffer and the parser are declared inside the loop, so freeing them is timed as well as
    // allocating them.
    for (auto _ : state) {
        const simdjson::padded_string padded(json.constData(), size_t(json.size()));
        simdjson::dom::parser parser;
        simdjson::dom::element root;
        const auto error = parser.parse(padded).get(root);
        benchmark::DoNotOptimize(error);
        benchmark::DoNotOptimize(root);
    }
    countBytes(state, json.size());
}

// Measures checking alone: isSound() yields a yes or no and builds no Calculator, so a reader
// based on simdjson would have that work to do on top.
void simdjsonParseAndCheck(benchmark::State &state)
{
    const QByteArray &json = document(state.range(0));
    const simdjson::padded_string padded(json.constData(), size_t(json.size()));
    simdjson::dom::parser parser;
    simdjson::dom::element root;
    if (parser.parse(padded).get(root) || !isSound(root))
        state.SkipWithError("simdjson or the check refused the document");
    for (auto _ : state) {
        // root is usable only after a successful parse, so the error is tested first. Each parse
        // replaces the tree of the previous one.
        const bool sound = !parser.parse(padded).get(root) && isSound(root);
        benchmark::DoNotOptimize(sound);
    }
    countBytes(state, json.size());
}

// The check as one load would run it, copy and new parser included.
void simdjsonParseAndCheckOnce(benchmark::State &state)
{
    const QByteArray &json = document(state.range(0));
    for (auto _ : state) {
        const simdjson::padded_string padded(json.constData(), size_t(json.size()));
        simdjson::dom::parser parser;
        simdjson::dom::element root;
        const bool sound = !parser.parse(padded).get(root) && isSound(root);
        benchmark::DoNotOptimize(sound);
    }
    countBytes(state, json.size());
}

// Runs over the raw bytes without a padded copy or a parser, showing what UTF-8 validation costs
// by itself.
void simdjsonValidateUtf8(benchmark::State &state)
{
    const QByteArray &json = document(state.range(0));
    if (!simdjson::validate_utf8(json.constData(), size_t(json.size())))
        state.SkipWithError("simdjson found the document not UTF-8");
    for (auto _ : state)
        benchmark::DoNotOptimize(simdjson::validate_utf8(json.constData(), size_t(json.size())));
    countBytes(state, json.size());
}

// Sizes are record counts, not bytes. The macro starts without an arrow because each use supplies
// it.
#define CODEC_SIZES Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)
BENCHMARK(decode)->CODEC_SIZES;
BENCHMARK(decodeWithoutRecords)->CODEC_SIZES;
BENCHMARK(decodeKeepingRecords)->CODEC_SIZES;
BENCHMARK(compareWithEncoding)->CODEC_SIZES;
BENCHMARK(simdjsonParse)->CODEC_SIZES;
BENCHMARK(simdjsonParseOnce)->CODEC_SIZES;
BENCHMARK(simdjsonParseAndCheck)->CODEC_SIZES;
BENCHMARK(simdjsonParseAndCheckOnce)->CODEC_SIZES;
BENCHMARK(simdjsonValidateUtf8)->CODEC_SIZES;

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
