// SPDX-License-Identifier: GPL-3.0-or-later
#include "CalculatorDocument.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <functional>
#include <limits>

namespace {

// One valid record without brackets or commas around it, so that tests can join several into a
// list. The identity is in the upper-case form that identityText() returns, and the date has a
// fraction that must survive reading.
const QByteArray goodRecord = R"({"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","formula":"2 + 3",)"
                              R"("steps":["2 + 3 = 5"],"result":"5","date":787654321.123456})";

// Puts the given members before the three that a document must have. The comma is added when there
// are members, since a leading comma would make even the minimal document invalid JSON.
QByteArray document(const QByteArray &members)
{
    return "{" + members + (members.isEmpty() ? "" : ",")
        + R"("display":"7","fresh":false,"caption":"x"})";
}

} // namespace

// The tests compare the ways of reading and writing a calculator with one another. encode() and
// the strict decode() serve as the reference, and the faster paths, which take records as encoded
// pieces, skip them, or find them by position, must give the same bytes or the same state.
class TestCalculatorDocument : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void freshEncodesThreeMembers();
    void roundTrip();
    void minimalDocument();
    void members_data();
    void members();
    void integersExactAtTheEdges();
    void textsAndEscapes();
    void datesKeepFullPrecision();
    void nonFiniteStoredCannotBeEncoded();
    void recordsFromEncodedPieces_data();
    void recordsFromEncodedPieces();
    void storedRecordsMatchTheirEncoding_data();
    void storedRecordsMatchTheirEncoding();
    void firstLookSkipsTheRecords_data();
    void firstLookSkipsTheRecords();
    void knownLayoutReadsAroundTheRecords_data();
    void knownLayoutReadsAroundTheRecords();
    void scannedLayoutIsTheEncoders_data();
    void scannedLayoutIsTheEncoders();
    void scanRefusesWhatNoDocumentIs_data();
    void scanRefusesWhatNoDocumentIs();
    void releasingDecodesTheSameAndLetsTheTextGo();
    void decodedRecordsTakeNewOnesInPlace_data();
    void decodedRecordsTakeNewOnesInPlace();
};

void TestCalculatorDocument::freshEncodesThreeMembers()
{
    const QByteArray json = *CalculatorDocument::encode(Calculator());
    const QJsonObject object = QJsonDocument::fromJson(json).object();
    // Absent members are left out and not written as null, so a new calculator needs the three
    // required ones alone.
    QCOMPARE(object.keys(), (QStringList { "caption", "display", "fresh" }));
    QCOMPARE(object.value("display").toString(), QStringLiteral("0"));
    QCOMPARE(object.value("fresh").toBool(), true);
    QCOMPARE(object.value("caption").toString(), QStringLiteral("珠格"));
    QVERIFY(!json.contains('\n'));
}

void TestCalculatorDocument::roundTrip()
{
    Calculator c;
    // Two finished calculations fill the history, and the last keys leave 1 + 2 × 3 unfinished, so
    // the operation, the expression and its steps are present too. The paging and view keys set
    // further members.
    for (const char *key : { "2", "+", "3", "=", "4", "×", "5", "÷", "7", "=", "1", "+", "2", "×",
             "3", "下一页", "翻转" })
        c.press(key);
    c.press("记录:" + c.history()[0].identityText());
    c.press("过程下一页");
    // press() leaves lastKey absent, so it has to be set by hand for the member to appear in the
    // document.
    c.lastKey = QStringLiteral("7");
    CalculationRecord cleared;
    cleared.formula = "1 + 1";
    cleared.steps = QStringList { "1 + 1 = 2" };
    cleared.result = "2";
    cleared.date = -12.5;
    c.clearedRecords = QList<CalculationRecord> { cleared };
    // This integer has no exact double, so it comes back intact only if integers are not read by
    // way of floating point. The stored sum 0.1 + 0.2 in turn needs seventeen significant digits.
    c.historyPage = std::numeric_limits<qint64>::max();
    c.stored = 0.1 + 0.2;

    const QByteArray json = *CalculatorDocument::encode(c);
    const std::optional<Calculator> back = CalculatorDocument::decode(json);
    QVERIFY(back);
    QCOMPARE(*back, c);
    // Encoding the decoded state again must give the same bytes, which also fixes the order of the
    // members and the form of the numbers.
    QCOMPARE(*CalculatorDocument::encode(*back), json);
}

void TestCalculatorDocument::minimalDocument()
{
    const std::optional<Calculator> c = CalculatorDocument::decode(document(""));
    QVERIFY(c);
    Calculator expected;
    expected.display = "7";
    expected.fresh = false;
    expected.caption = "x";
    QCOMPARE(*c, expected);
}

void TestCalculatorDocument::members_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("decodes");

    QTest::newRow("not an object") << QByteArray("[1]") << false;
    QTest::newRow("not json") << QByteArray("{\"display\":") << false;
    QTest::newRow("empty") << QByteArray() << false;
    QTest::newRow("no caption") << QByteArray(R"({"display":"7","fresh":false})") << false;
    QTest::newRow("null display") << QByteArray(R"({"display":null,"fresh":false,"caption":"x"})")
                                  << false;
    QTest::newRow("numeric display")
        << QByteArray(R"({"display":7,"fresh":false,"caption":"x"})") << false;
    QTest::newRow("fresh as text")
        << QByteArray(R"({"display":"7","fresh":"false","caption":"x"})") << false;
    // Null stands for absent in an optional member. In a required one, such as display, it is
    // refused.
    QTest::newRow("historyPage null") << document(R"("historyPage":null)") << true;
    QTest::newRow("historyPage text") << document(R"("historyPage":"2")") << false;
    QTest::newRow("historyPage fraction") << document(R"("historyPage":1.5)") << false;
    // A whole number written with a fraction part of zero still counts as an integer, unlike 1.5
    // above.
    QTest::newRow("historyPage integral double") << document(R"("historyPage":2.0)") << true;
    // One more than the largest qint64.
    QTest::newRow("historyPage too big")
        << document(R"("historyPage":9223372036854775808)") << false;
    QTest::newRow("stepPage huge") << document(R"("stepPage":1e300)") << false;
    QTest::newRow("showingHistory number") << document(R"("showingHistory":1)") << false;
    QTest::newRow("stored text") << document(R"("stored":"2")") << false;
    QTest::newRow("stored number") << document(R"("stored":2.5)") << true;
    QTest::newRow("steps with a number") << document(R"("steps":["a",1])") << false;
    QTest::newRow("steps object") << document(R"("steps":{})") << false;
    QTest::newRow("unknown members") << document(R"("theme":"dark","version":3)") << true;
    QTest::newRow("good record") << document(R"("records":[)" + goodRecord + "]") << true;
    QTest::newRow("records null") << document(R"("records":null)") << true;
    QTest::newRow("record not object") << document(R"("records":[1])") << false;
    // A single bad record makes the whole document fail. It is not dropped quietly with the rest
    // kept.
    QTest::newRow("bad record among good") << document(R"("records":[)" + goodRecord
        + R"(,{"id":"x","formula":"","steps":[],)" + R"("result":"","date":0}])")
                                           << false;
    QTest::newRow("record without date")
        << document(R"("records":[{"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF",)"
                    R"("formula":"","steps":[],"result":""}])")
        << false;
    QTest::newRow("record with null result")
        << document(R"("clearedRecords":[{"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF",)"
                    R"("formula":"","steps":[],"result":null,"date":1}])")
        << false;
    QTest::newRow("braced id") << document(
        R"("records":[{"id":"{6F9619FF-8B86-D011-B42D-00C04FC964FF}",)"
        R"("formula":"","steps":[],"result":"","date":1}])")
                               << false;
    // The last of several equal members decides. A wrong type in an earlier one does no harm here,
    // and a good earlier one does not help in the next row.
    QTest::newRow("later duplicate wins")
        << document(R"("historyPage":"x","historyPage":3)") << true;
    QTest::newRow("later duplicate is wrong")
        << document(R"("historyPage":3,"historyPage":"x")") << false;
    QTest::newRow("byte-order mark") << "\xEF\xBB\xBF" + document("") << true;
    QTest::newRow("trailing garbage") << document("") + " x" << false;
    QTest::newRow("trailing whitespace") << document("") + " \n" << true;
    QTest::newRow("leading point") << document(R"("stored":.5)") << false;
    QTest::newRow("trailing point") << document(R"("stored":1.)") << false;
    QTest::newRow("leading zero") << document(R"("stored":01)") << false;
    QTest::newRow("plus sign") << document(R"("stored":+1)") << false;
    QTest::newRow("overflowing number") << document(R"("stored":1e400)") << false;
    QTest::newRow("raw control character") << document("\"expression\":\"a\x01\"") << false;
    // An overlong form of the zero character, which UTF-8 forbids.
    QTest::newRow("invalid UTF-8") << document("\"expression\":\"\xC0\x80\"") << false;
    QTest::newRow("UTF-8 surrogate") << document("\"expression\":\"\xED\xA0\x80\"") << false;
    QTest::newRow("unknown escape") << document(R"("expression":"\x")") << false;
    QTest::newRow("trailing comma") << document(R"("steps":["a",])") << false;
    QTest::newRow("nested unknown member")
        << document(R"("theme":{"a":[1,{"b":null}],"c":"\u00e9"})") << true;
    // The depth limit also holds inside a member the reader does not know and would otherwise
    // ignore. The short nesting in the row above passes.
    QTest::newRow("nesting too deep")
        << document(R"("theme":)" + QByteArray(600, '[') + QByteArray(600, ']')) << false;
    // Reading takes either case of the hexadecimal digits, but not the braces refused above.
    QTest::newRow("lower-case id")
        << document(R"("records":[{"id":"6f9619ff-8b86-d011-b42d-00c04fc964ff",)"
                    R"("formula":"","steps":[],"result":"","date":1}])")
        << true;
}

void TestCalculatorDocument::members()
{
    QFETCH(QByteArray, json);
    QTEST(CalculatorDocument::decode(json).has_value(), "decodes");
}

void TestCalculatorDocument::integersExactAtTheEdges()
{
    // Both ends of the qint64 range. As a double the upper one would round to 2^63, which is out
    // of range.
    const std::optional<Calculator> c = CalculatorDocument::decode(
        document(R"("historyPage":9223372036854775807,"stepPage":-9223372036854775808)"));
    QVERIFY(c);
    QCOMPARE(*c->historyPage, std::numeric_limits<qint64>::max());
    QCOMPARE(*c->stepPage, std::numeric_limits<qint64>::min());
}

void TestCalculatorDocument::textsAndEscapes()
{
    // The escaped pair d83d, de00 becomes one emoji. The lone d800 is kept as a single UTF-16 unit
    // and is neither refused nor replaced.
    const std::optional<Calculator> c = CalculatorDocument::decode(
        R"({"display":"\u00e9\ud83d\ude00\"\\\/\b\f\n\r\t","fresh":true,)"
        "\"caption\":\"珠格 😀\",\"expression\":\"\\ud800\"}");
    QVERIFY(c);
    QCOMPARE(c->display, QStringLiteral("é😀\"\\/\b\f\n\r\t"));
    QCOMPARE(c->caption, QStringLiteral("珠格 😀"));
    QCOMPARE(c->expression->size(), 1);
    QCOMPARE(c->expression->front().unicode(), char16_t(0xD800));

    Calculator written;
    written.display = QStringLiteral("\x01\"\\é😀");
    const QByteArray json = *CalculatorDocument::encode(written);
    QVERIFY(json.contains(R"("display":"\u0001\"\\)"));
    QCOMPARE(CalculatorDocument::decode(json)->display, written.display);

    // A byte-order mark inside a text is a character like any other.
    written.display = QStringLiteral("\uFEFF@");
    QCOMPARE(
        CalculatorDocument::decode(*CalculatorDocument::encode(written))->display, written.display);
    // A lone surrogate has no valid UTF-8 form, and the reader refuses the bytes that would spell
    // one. The round trip therefore depends on the writer using an escape.
    written.display = QString(QChar(0xDC00)) + u'x';
    QCOMPARE(
        CalculatorDocument::decode(*CalculatorDocument::encode(written))->display, written.display);
}

void TestCalculatorDocument::datesKeepFullPrecision()
{
    const std::optional<Calculator> c
        = CalculatorDocument::decode(document(R"("records":[)" + goodRecord + "]"));
    QVERIFY(c);
    const CalculationRecord r = c->history().first();
    QCOMPARE(r.date, 787654321.123456);
    QCOMPARE(r.identityText(), QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF"));
    // Dates count seconds from the start of 2001 in UTC. 787654321 seconds are 9116 days and 31921
    // seconds, which gives 17 December 2025, 08:52:01, and the fraction gives 123 milliseconds.
    QCOMPARE(r.dateTime().toUTC(), QDateTime(QDate(2025, 12, 17), QTime(8, 52, 1, 123), Qt::UTC));
    // Qt's own JSON reader checks the written number, so an error shared by this encoder and its
    // decoder could not hide.
    const QJsonObject written = QJsonDocument::fromJson(*CalculatorDocument::encode(*c)).object();
    QCOMPARE(written.value("records")[0]["date"].toDouble(), 787654321.123456);
}

void TestCalculatorDocument::nonFiniteStoredCannotBeEncoded()
{
    Calculator c;
    // JSON has no way to write infinity. The encoder must report failure by an empty optional and
    // not produce a document that cannot be read back.
    c.stored = std::numeric_limits<double>::infinity();
    QVERIFY(!CalculatorDocument::encode(c));
}

void TestCalculatorDocument::recordsFromEncodedPieces_data()
{
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<QList<int>>("cuts");
    // Undoing with nothing cleared leaves the records present and empty. The cut at 0 then makes
    // empty pieces, and the document must still contain an empty list.
    QTest::newRow("none yet, one piece") << QStringList { "撤销清空" } << QList<int> { 0 };
    QTest::newRow("one by one") << QStringList { "1", "+", "1", "=", "2", "+", "2", "=", "3", "×",
        "3", "=" } << QList<int> { 1, 2 };
    // The cuts 1 and 1 divide two records into pieces of 1, 0 and 1. The empty one must not bring
    // an extra comma with it.
    QTest::newRow("an empty piece between")
        << QStringList { "1", "+", "1", "=", "2", "+", "2", "=" } << QList<int> { 1, 1 };
    QTest::newRow("with cleared records") << QStringList { "1", "+", "1", "=", "清空记录", "5", "+",
        "5", "=", "6", "−", "1", "=" } << QList<int> { 1 };
}

void TestCalculatorDocument::recordsFromEncodedPieces()
{
    // The saver keeps a long history encoded and adds new records in front: the pieces must
    // make exactly the document the engine writes.
    QFETCH(QStringList, keys);
    QFETCH(QList<int>, cuts);
    Calculator calculator;
    for (const QString &key : keys)
        calculator.press(key);
    const QList<CalculationRecord> records = calculator.history();
    QList<QByteArray> encoded;
    int from = 0;
    // Each cut ends a piece where the next begins, and the number of records is added as the last
    // cut. The cuts must therefore be in rising order.
    for (int cut : cuts + QList<int> { int(records.size()) }) {
        encoded.append(
            CalculatorDocument::encodeRecordElements(records.mid(from, cut - from)).value());
        from = cut;
    }
    // The views point into the byte arrays of encoded, which must stay unchanged until the
    // document has been joined.
    QList<QByteArrayView> pieces(encoded.cbegin(), encoded.cend());
    Calculator rest = calculator;
    // A placeholder record takes the place of the history. If it were encoded, the bytes would
    // differ from the expected document.
    rest.records = QList<CalculationRecord> { CalculationRecord() }; // not read
    QVERIFY(calculator.records);
    QCOMPARE(CalculatorDocument::encodeWithRecords(rest, pieces).value().joined(),
        CalculatorDocument::encode(calculator).value());
}

void TestCalculatorDocument::storedRecordsMatchTheirEncoding_data()
{
    // Changes to the records' stored elements; the byte at an offset from the first
    // element of the second batch of 1,024 records.
    QTest::addColumn<int>("count");
    QTest::addColumn<std::function<void(QByteArray &, qsizetype secondBatch)>>("change");
    QTest::addColumn<bool>("matches");
    using Change = std::function<void(QByteArray &, qsizetype)>;
    QTest::newRow("as encoded") << 1500 << Change([](QByteArray &, qsizetype) {}) << true;
    QTest::newRow("none") << 0 << Change([](QByteArray &, qsizetype) {}) << true;
    // Choosing 2 when the byte is already 1 ensures that the byte really changes. Lying beyond the
    // first batch, the change goes unnoticed if the comparison stops after 1,024 records.
    QTest::newRow("a character changed in the second batch")
        << 1500
        << Change([](QByteArray &e, qsizetype at) { e[at + 40] = e[at + 40] == '1' ? '2' : '1'; })
        << false;
    // The space changes nothing in the meaning of the JSON, yet the bytes are no longer those of
    // the encoder.
    QTest::newRow("spaced after a comma")
        << 1500 << Change([](QByteArray &e, qsizetype at) { e.insert(at, ' '); }) << false;
    // Cutting before the last comma leaves a well-formed list that is one record short. Comparing
    // the common beginning alone would accept it.
    QTest::newRow("the last record cut off")
        << 1500 << Change([](QByteArray &e, qsizetype) { e.truncate(e.lastIndexOf(",{")); })
        << false;
    // The opposite case: every record matches and bytes are left over at the end.
    QTest::newRow("a record more")
        << 3 << Change([](QByteArray &e, qsizetype) { e += "," + goodRecord; }) << false;
}

void TestCalculatorDocument::storedRecordsMatchTheirEncoding()
{
    // A launch without the saver's note compares the records read with the engine's encoding
    // of them, batch by batch; only the very same bytes may be copied into later documents.
    QFETCH(int, count);
    QFETCH(std::function<void(QByteArray &, qsizetype)>, change);
    QFETCH(bool, matches);
    QList<CalculationRecord> records;
    for (int i = 0; i < count; ++i) {
        records.append(CalculationRecord(QUuid::createUuid(), QString::number(i) + " + 1",
            { QString::number(i) + " + 1 = " + QString::number(i + 1) }, QString::number(i + 1),
            787654321.5 + i));
    }
    QByteArray elements = CalculatorDocument::encodeRecordElements(records).value();
    // The first 1,024 encoded records are followed by one comma, so their size plus one is where
    // the next element begins. Shorter lists have no second batch and use 0.
    const qsizetype secondBatch = count > 1024
        ? CalculatorDocument::encodeRecordElements(records.mid(0, 1024))->size() + 1
        : 0;
    change(elements, secondBatch);
    QCOMPARE(CalculatorDocument::encodesAs(records, elements), matches);
    // The elements a reading reports are the ones it read.
    Calculator calculator;
    calculator.records = records;
    QByteArray json = CalculatorDocument::encode(calculator).value();
    // The view points into json, which therefore has to outlive it. The change made above does not
    // reach this part, since the document is encoded from the records again.
    QByteArrayView read;
    QVERIFY(CalculatorDocument::decode(json, &read));
    QCOMPARE(read, QByteArrayView(CalculatorDocument::encodeRecordElements(records).value()));
}

void TestCalculatorDocument::firstLookSkipsTheRecords_data()
{
    QTest::addColumn<QByteArray>("formula");
    QTest::newRow("plain") << QByteArray("1 + 1");
    QTest::newRow("escaped quote") << QByteArray(R"(say \"1\")");
    // The formulas are raw JSON text. Here two backslashes stand before the closing quote: they
    // form one escaped backslash, so the quote does end the text.
    QTest::newRow("ends in a backslash") << QByteArray(R"(1 \\)");
    // Five backslashes stand before this quote. Four make two escaped backslashes and the fifth
    // escapes the quote, so the text goes on. An odd count escapes, an even one does not.
    QTest::newRow("backslashes, then an escaped quote") << QByteArray(R"(\\\\\")");
    // A scan that lost track of the strings would take these brackets for the end of the list and
    // then read 9 as the display.
    QTest::newRow("brackets in the text") << QByteArray(R"(]}],{\"display\":\"9\")");
    QTest::newRow("escaped quote, then brackets") << QByteArray(R"(x\"]}])");
}

void TestCalculatorDocument::firstLookSkipsTheRecords()
{
    // The first look steps over the records by their strings and brackets alone; it must
    // find the same end of every text as a strict reading does.
    // It reads many bytes at a time: each text is tried at every place in such a run.
    QFETCH(QByteArray, formula);
    for (int shift = 0; shift < 32; ++shift) {
        const QByteArray record = R"({"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","formula":")"
            + QByteArray(shift, 'a') + formula + R"(","steps":[],"result":"2","date":10})";
        const QByteArray json = R"({"records":[)" + record + "," + record
            + R"(],"display":"7","fresh":false,"caption":"x"})";
        // The strict reading with its records removed is the expected result. The document has two
        // records, so a text end that is missed in the first also upsets the second.
        const std::optional<Calculator> whole = CalculatorDocument::decode(json);
        QVERIFY(whole);
        Calculator rest = *whole;
        rest.records.reset();
        QVERIFY2(CalculatorDocument::decodeWithoutRecords(json) == rest,
            qPrintable(QStringLiteral("shifted by %1").arg(shift)));
    }
}

void TestCalculatorDocument::knownLayoutReadsAroundTheRecords_data()
{
    using Layout = CalculatorDocument::Layout;
    QTest::addColumn<bool>("withCleared");
    QTest::addColumn<std::function<void(Layout &)>>("change");
    QTest::addColumn<bool>("accepted");
    const auto same = [](Layout &) {};
    QTest::newRow("as written") << true << std::function<void(Layout &)>(same) << true;
    QTest::newRow("no cleared records") << false << std::function<void(Layout &)>(same) << true;
    // One byte off at either end would cut into the brackets or the elements, so the positions
    // must be checked against the bytes and not merely against the size.
    QTest::newRow("records start a byte late")
        << true << std::function<void(Layout &)>([](Layout &l) { ++l.recordsBegin; }) << false;
    QTest::newRow("records end a byte early")
        << true << std::function<void(Layout &)>([](Layout &l) { --l.recordsEnd; }) << false;
    // A begin of -1 means that the list is absent. The document does contain cleared records here,
    // so the layout contradicts its bytes.
    QTest::newRow("cleared records said absent")
        << true << std::function<void(Layout &)>([](Layout &l) { l.clearedBegin = -1; }) << false;
    // Both ranges enclose real lists, but under each other's names. Finding brackets at the ends
    // is not enough: the member names have to fit as well.
    QTest::newRow("lists said where the other is")
        << true << std::function<void(Layout &)>([](Layout &l) {
               std::swap(l.recordsBegin, l.clearedBegin);
               std::swap(l.recordsEnd, l.clearedEnd);
           })
        << false;
    QTest::newRow("overlapping lists")
        << true << std::function<void(Layout &)>([](Layout &l) { l.clearedBegin = l.recordsBegin; })
        << false;
    // The position lies far beyond this small document and must be refused before a byte there is
    // read.
    QTest::newRow("past the end") << false << std::function<void(Layout &)>([](Layout &l) {
        l.recordsEnd = 1 << 30;
    }) << false;
}

void TestCalculatorDocument::knownLayoutReadsAroundTheRecords()
{
    // The layout the encoder reports lets a reader take the lists as they are and read the
    // rest alone; a layout that does not fit the bytes must never be taken.
    QFETCH(bool, withCleared);
    QFETCH(std::function<void(CalculatorDocument::Layout &)>, change);
    QFETCH(bool, accepted);
    Calculator calculator;
    for (const char *key : { "1", "+", "2", "=", "3", "×", "3", "=" })
        calculator.press(QString::fromUtf8(key));
    // Deleting the last of the two records moves it to the cleared ones, so that both lists are
    // present and hold one record each.
    if (withCleared)
        calculator.press(QStringLiteral("删除记录:") + calculator.records->last().identityText());
    // The pieces of the document and the positions of its lists come from the same encoding. The
    // positions refer to the joined bytes.
    const CalculatorDocument::Document document
        = CalculatorDocument::encodeDocument(calculator).value();
    const QByteArray bytes = document.joined();
    QCOMPARE(bytes, CalculatorDocument::encode(calculator).value());
    CalculatorDocument::Layout layout = document.layout;
    change(layout);
    const auto known = CalculatorDocument::decodeKeepingRecords(bytes, layout);
    QCOMPARE(known.has_value(), accepted);
    if (!accepted)
        return;
    // Reading without a given layout is the reference: the remaining state and the elements of
    // both lists must be the same either way.
    const auto checked = CalculatorDocument::decodeKeepingRecords(bytes).value();
    QCOMPARE(known->rest, checked.rest);
    QCOMPARE(known->recordElements, checked.recordElements);
    QCOMPARE(known->clearedRecordElements, checked.clearedRecordElements);
    // Guards against a comparison that succeeds because both readings found nothing.
    QVERIFY(!known->recordElements.isEmpty());
}

void TestCalculatorDocument::scannedLayoutIsTheEncoders_data()
{
    QTest::addColumn<QString>("formula");
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("withCleared");
    // A count of 0 leaves the records absent, so the scan has to report a layout without any list.
    QTest::newRow("no records") << QString() << 0 << false;
    QTest::newRow("one record") << QStringLiteral("1 + 1") << 1 << false;
    QTest::newRow("a long history") << QStringLiteral("12.5 × 4") << 500 << false;
    QTest::newRow("cleared records too") << QStringLiteral("7 ÷ 2") << 300 << true;
    // The encoder escapes the quotes and backslashes of this formula, so the parts cut through
    // escape sequences as well as plain text.
    QTest::newRow("quotes and backslashes") << QStringLiteral(R"(say "1" \ "2\")") << 300 << true;
    QTest::newRow("brackets in the text")
        << QStringLiteral(R"(]}],{"display":"9"})") << 300 << true;
}

void TestCalculatorDocument::scannedLayoutIsTheEncoders()
{
    // A launch without a note finds the lists by a scan; fed in parts of any size (the reads
    // of its buffer, cutting through texts, escapes and runs of many bytes), it must find
    // them where the encoder put them.
    QFETCH(QString, formula);
    QFETCH(int, count);
    QFETCH(bool, withCleared);
    Calculator calculator;
    calculator.display = QStringLiteral("42");
    if (count > 0) {
        QList<CalculationRecord> records;
        for (int i = 0; i < count; ++i) {
            records.append(CalculationRecord(QUuid::createUuid(), formula + QString::number(i),
                { formula }, QString::number(i), 787654321.5 + i));
        }
        calculator.records = records;
        if (withCleared)
            calculator.clearedRecords = records.mid(0, count / 3);
    }
    const CalculatorDocument::Document document
        = CalculatorDocument::encodeDocument(calculator).value();
    const QByteArray bytes = document.joined();
    // Parts of one byte cut at every possible place, and the full size makes no cut. The sizes 63
    // and 65 move the cut by one byte from part to part, relative to blocks of 64.
    for (const qsizetype partSize : { qsizetype(1), qsizetype(7), qsizetype(63), qsizetype(64),
             qsizetype(65), qsizetype(1000), bytes.size() }) {
        CalculatorDocument::LayoutScanner scanner;
        // The scanner keeps its state between parts, so they must be fed in order and without
        // gaps. The last one may be shorter, hence the minimum.
        for (qsizetype at = 0; at < bytes.size(); at += partSize)
            scanner.feed(QByteArrayView(bytes).sliced(at, std::min(partSize, bytes.size() - at)));
        // The layout is asked for once the whole document has been fed, since a document that has
        // not been closed has none.
        const std::optional<CalculatorDocument::Layout> layout = scanner.layout();
        QVERIFY2(layout && *layout == document.layout,
            qPrintable(QStringLiteral("fed %1 bytes at a time").arg(partSize)));
    }
}

void TestCalculatorDocument::scanRefusesWhatNoDocumentIs_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("cut short") << QByteArray(R"({"records":[{"formula":"1"})");
    QTest::newRow("text cut short") << QByteArray(R"({"records":[],"display":"1)");
    // The strict reader lets the last of two equal members decide. The scan has one place to
    // report for the records and so gives no layout.
    QTest::newRow("records twice") << QByteArray(R"({"records":[],"records":[]})");
    // The brackets balance up to the end of the object. What follows closes something that was
    // never opened.
    QTest::newRow("a bracket that closes nothing") << QByteArray(R"({"records":[]}]})");
    QTest::newRow("a second document") << QByteArray(R"({"records":[]}{})");
}

void TestCalculatorDocument::scanRefusesWhatNoDocumentIs()
{
    QFETCH(QByteArray, bytes);
    // Many bytes at a time, and one at a time.
    const QByteArray padded = QByteArray(100, ' ') + bytes;
    for (const qsizetype partSize : { qsizetype(1), qsizetype(padded.size()) }) {
        CalculatorDocument::LayoutScanner scanner;
        for (qsizetype at = 0; at < padded.size(); at += partSize)
            scanner.feed(QByteArrayView(padded).sliced(at, std::min(partSize, padded.size() - at)));
        QVERIFY(!scanner.layout());
    }
}

QTEST_GUILESS_MAIN(TestCalculatorDocument)
void TestCalculatorDocument::releasingDecodesTheSameAndLetsTheTextGo()
{
    // With its comma a record takes 123 bytes, so the list is close to 5 million bytes long, far
    // more than the stretch examined below.
    QByteArray elements;
    for (int i = 0; i < 40000; ++i)
        elements += (i ? "," : "") + goodRecord;
    const QByteArray json
        = document(R"("records":[)" + elements + R"(],"clearedRecords":[)" + goodRecord + "]");
    // Releasing writes into the array it is given, so it gets a copy. The original serves as the
    // reference for both the state and the bytes.
    QByteArray released = json;
    QByteArrayView kept;
    QByteArrayView gone;
    const std::optional<Calculator> expected = CalculatorDocument::decode(json, &kept);
    QVERIFY(expected && expected->records && expected->records->size() == 40000);
    QCOMPARE(CalculatorDocument::decodeReleasing(released, &gone), expected);
    // Where the elements lay, though their bytes have gone: the read text behind the first
    // records reads as zeros.
    QCOMPARE(gone.data() - released.constData(), kept.data() - json.constData());
    QCOMPARE(gone.size(), kept.size());
    QCOMPARE(released.size(), json.size());
    // A stretch of 64 KiB that begins 256 KiB into the text, well inside the records. The size
    // above must not change, because the bytes are emptied where they lie and later positions stay
    // valid.
    QCOMPARE(released.sliced(256 * 1024, 64 * 1024), QByteArray(64 * 1024, '\0'));
    // The end of the document, with the members that follow the records, must still be readable.
    QCOMPARE(released.last(200), json.last(200));
}

void TestCalculatorDocument::decodedRecordsTakeNewOnesInPlace_data()
{
    QTest::addColumn<int>("stored");
    QTest::addColumn<QByteArray>("separator");
    QTest::newRow("one") << 1 << QByteArray(",");
    QTest::newRow("two") << 2 << QByteArray(",");
    QTest::newRow("a long history") << 50000 << QByteArray(",");
    // White space makes the text longer for the same number of records, so the room in front must
    // not depend on records being packed closely.
    QTest::newRow("spaced out") << 3000 << QByteArray(" ,\n  ");
}

void TestCalculatorDocument::decodedRecordsTakeNewOnesInPlace()
{
    // Each calculation goes in front of the records: the list read from a document must take
    // as many as a session makes without moving to a bigger one, which on a long history holds
    // two lists at once and stalls the key.
    QFETCH(int, stored);
    QFETCH(QByteArray, separator);
    QByteArray elements;
    for (int i = 0; i < stored; ++i)
        elements += (i ? separator : QByteArray()) + goodRecord;
    std::optional<Calculator> decoded
        = CalculatorDocument::decode(document(R"("records":[)" + elements + "]"));
    QVERIFY(decoded && decoded->records);
    // A reference and not a copy: a second holder of the data would make the first prepend move
    // the list, whatever room it had.
    QList<CalculationRecord> &records = *decoded->records;
    QCOMPARE(records.size(), qsizetype(stored));
    // constData() gives the address of the first record without detaching the list.
    const CalculationRecord *const read = records.constData();
    // Short histories are asked to double and long ones to take 500 more: 1 stored record takes 1,
    // 50,000 take 500.
    const int added = std::min(stored, 500);
    for (int i = 0; i < added; ++i)
        records.prepend(CalculationRecord());
    // If nothing moved, the record that was first still lies at its old address, now as many
    // places behind the new beginning as records were added. A list that had grown into new memory
    // would start elsewhere.
    QCOMPARE(records.constData() + added, read);
    QCOMPARE(records.at(added).formula, QStringLiteral("2 + 3"));
    QCOMPARE(records.last().result, QStringLiteral("5"));
}

#include "tst_calculatordocument.moc"
