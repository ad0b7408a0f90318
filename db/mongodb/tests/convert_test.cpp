/*
 * Checks the conversions between BSON, the core Value type and JSON, along with the chunked path
 * from documents to grid rows. Documents are built through libbson or parsed from relaxed JSON,
 * converted, and compared with expected Values or with canonical extended JSON, which spells out
 * number types. Reading goes from a BSON field to a Value, then from a list of documents to a grid
 * of columns and rows, then through a pipeline that hands rows to a sink batch by batch. Writing
 * goes from parsed or program-built JSON to BSON, including the inputs that must be refused.
 */
#include "db/mongodb/driver/chunk_pipeline.hpp"
#include "db/mongodb/driver/convert.hpp"
#include "db/mongodb/driver/json_bson.hpp"

#include <climits>
#include <gtest/gtest.h>

using namespace tarvo_db_mongodb::driver;
namespace core = tarvo_db_core::core;
using core::Value;
using nlohmann::json;

namespace {

// The length -1 lets libbson measure the zero-terminated text itself. The error message is
// streamed only when the expectation fails, which is exactly when the parser has filled it in. The
// returned BsonPtr owns the parsed document.
BsonPtr doc_of(const char* relaxed_json)
{
    bson_error_t error;
    bson_t* doc
        = bson_new_from_json(reinterpret_cast<const std::uint8_t*>(relaxed_json), -1, &error);
    EXPECT_NE(doc, nullptr) << error.message;
    return BsonPtr(doc);
}

// The key must be present at the top level of doc, because the iterator is read straight after the
// lookup. The value it yields points into the document, so it is converted while doc is still
// alive.
Value field(const bson_t& doc, const char* key)
{
    bson_iter_t it;
    EXPECT_TRUE(bson_iter_init_find(&it, &doc, key)) << key;
    return bson_to_value(*bson_iter_value(&it));
}

// secs counts from midnight and nanos is the fraction of that second, so 10:00:00.123 is written
// as 36000 and 123'000'000. The casts are explicit because brace initialisation rejects an
// implicit narrowing from int.
core::DateTime utc(int y, int mo, int d, std::uint32_t secs, std::uint32_t nanos)
{
    return { { y, static_cast<std::uint8_t>(mo), static_cast<std::uint8_t>(d) }, { secs, nanos } };
}

} // namespace

// One document holds a field per BSON type, and each field is then read back by name. Types
// without a counterpart in Value come back as text, so several of these readings cannot be turned
// back into the original BSON from the Value alone.
TEST(BsonToValue, EveryType)
{
    auto doc = new_document();
    bson_append_double(doc.get(), "double", -1, 1.5);
    bson_append_utf8(doc.get(), "string", -1, "caf\xC3\xA9", -1);
    bson_append_int32(doc.get(), "int32", -1, -7);
    // The largest Int64 shows that integers are not passed through a double, which could not hold
    // this value exactly.
    bson_append_int64(doc.get(), "int64", -1, INT64_MAX);
    bson_append_bool(doc.get(), "bool", -1, true);
    bson_append_null(doc.get(), "null", -1);
    bson_append_undefined(doc.get(), "undefined", -1);
    bson_append_regex(doc.get(), "regex", -1, "^a.*", "im");
    bson_append_code(doc.get(), "code", -1, "function () {}");
    // The scope document is attached to the code here, but reading the field yields the code text
    // alone, "return x".
    auto scope = doc_of(R"({"x": 1})");
    bson_append_code_with_scope(doc.get(), "code_scope", -1, "return x", scope.get());
    bson_append_symbol(doc.get(), "symbol", -1, "sym", -1);
    // 4294967295 is the largest unsigned 32-bit number. It would print as -1 if the seconds were
    // treated as signed.
    bson_append_timestamp(doc.get(), "timestamp", -1, 4294967295u, 7);
    const std::uint8_t uuid[16] = { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16 };
    bson_append_binary(doc.get(), "uuid", -1, BSON_SUBTYPE_UUID, uuid, 16);
    const std::uint8_t raw[2] = { 0, 255 };
    bson_append_binary(doc.get(), "binary", -1, BSON_SUBTYPE_BINARY, raw, 2);
    bson_oid_t oid;
    // The digits are given in upper case and expected back in lower case, since libbson formats an
    // ObjectId with lower-case digits.
    bson_oid_init_from_string(&oid, "65A1B2C3D4E5F60718293A4B");
    bson_append_oid(doc.get(), "oid", -1, &oid);
    bson_append_date_time(doc.get(), "date", -1, 1709287200123);
    bson_append_date_time(doc.get(), "before_1970", -1, -1);
    // This many milliseconds lies far beyond any year a calendar date can sensibly hold, so the
    // reader falls back to the raw millisecond count as text.
    bson_append_date_time(doc.get(), "far", -1, INT64_MAX);
    bson_decimal128_t dec;
    bson_decimal128_from_string("12.50", &dec);
    bson_append_decimal128(doc.get(), "decimal", -1, &dec);
    bson_append_maxkey(doc.get(), "max", -1);
    bson_append_minkey(doc.get(), "min", -1);
    bson_oid_t ptr;
    bson_oid_init_from_string(&ptr, "000000000000000000000001");
    bson_append_dbpointer(doc.get(), "dbpointer", -1, "db.c", &ptr);

    EXPECT_EQ(field(*doc, "double"), Value::floating(1.5));
    EXPECT_EQ(field(*doc, "string"), Value::text("caf\xC3\xA9"));
    EXPECT_EQ(field(*doc, "int32"), Value::integer(-7));
    EXPECT_EQ(field(*doc, "int64"), Value::integer(INT64_MAX));
    EXPECT_EQ(field(*doc, "bool"), Value::boolean(true));
    EXPECT_EQ(field(*doc, "null"), Value::null());
    // The deprecated undefined type reads as null, so the two cannot be told apart once converted.
    EXPECT_EQ(field(*doc, "undefined"), Value::null());
    EXPECT_EQ(field(*doc, "regex"), Value::text("/^a.*/im"));
    EXPECT_EQ(field(*doc, "code"), Value::text("function () {}"));
    EXPECT_EQ(field(*doc, "code_scope"), Value::text("return x"));
    EXPECT_EQ(field(*doc, "symbol"), Value::text("sym"));
    EXPECT_EQ(field(*doc, "timestamp"), Value::text("Timestamp(4294967295, 7)"));
    // The binary subtype is not part of the Value: a UUID and a generic binary both become plain
    // bytes. Code that writes such a field back has to take the subtype from the stored BSON.
    EXPECT_EQ(field(*doc, "uuid"), Value::bytes({ uuid, uuid + 16 }));
    EXPECT_EQ(field(*doc, "binary"), Value::bytes({ 0, 255 }));
    EXPECT_EQ(field(*doc, "oid"), Value::object_id("65a1b2c3d4e5f60718293a4b"));
    // 1709287200123 ms is 19783 whole days plus 36000 s and 123 ms, which gives 1 March 2024 at
    // 10:00:00.123.
    EXPECT_EQ(field(*doc, "date"), Value::date_time(utc(2024, 3, 1, 36000, 123'000'000)));
    // Floor division: one millisecond before the epoch is the last one of 1969.
    EXPECT_EQ(field(*doc, "before_1970"), Value::date_time(utc(1969, 12, 31, 86399, 999'000'000)));
    EXPECT_EQ(field(*doc, "far"), Value::text("9223372036854775807"));
    // The trailing zero survives because a Decimal128 keeps its exponent; going through a double
    // would lose it.
    EXPECT_EQ(field(*doc, "decimal"), Value::decimal("12.50"));
    EXPECT_EQ(field(*doc, "max"), Value::text("MaxKey"));
    EXPECT_EQ(field(*doc, "min"), Value::text("MinKey"));
    // Only a fixed label remains of a DBPointer; its collection name and its id are not shown.
    EXPECT_EQ(field(*doc, "dbpointer"), Value::text("DBPointer"));
}

// Keys written as z, a are expected as a, z, and the inner y, b as b, y, while the array keeps 3
// in front of the document. Position carries meaning only in the array.
TEST(BsonToValue, NestedDocumentsOrderKeysAndArraysKeepOrder)
{
    auto doc = doc_of(R"({"sub": {"z": 1, "a": [3, {"y": 2, "b": null}]}})");
    auto expected = Value::document(
        { { "a",
              Value::array({ Value::integer(3),
                  Value::document({ { "b", Value::null() }, { "y", Value::integer(2) } }) }) },
            { "z", Value::integer(1) } });
    EXPECT_EQ(field(*doc, "sub"), expected);
}

// The three documents share few keys, so the grid must be the union of them all. Columns follow
// the order in which a key is first seen, except that _id moves to the front even though it first
// appears in the second document.
TEST(DocumentsToResult, ColumnsKindsAndRows)
{
    std::vector<BsonPtr> docs;
    docs.push_back(
        doc_of(R"({"b": 1, "a": 2, "n": null, "o": {"$oid": "65a1b2c3d4e5f60718293a4b"}})"));
    docs.push_back(doc_of(R"({"c": 3, "_id": 7, "a": 4, "n": 5, "t": true, "d": {"$date": 0}})"));
    docs.push_back(doc_of(R"({"x": 1.5, "s": "x", "dec": {"$numberDecimal": "1"}})"));
    const auto grid = documents_to_result(docs);
    std::vector<std::string> names;
    for (const auto& c : grid.columns)
        names.push_back(c.name);
    // The first document gives b, a, n, o; the second adds c, t, d, since its a and n are already
    // known; the third adds x, s, dec. With _id placed first that makes eleven columns.
    EXPECT_EQ(names,
        (std::vector<std::string> { "_id", "b", "a", "n", "o", "c", "t", "d", "x", "s", "dec" }));
    using K = tarvo_db_core::query::ColumnKind;
    // A name without a column also yields Unknown, so the check on "o" means something only
    // because the list of names was compared first.
    auto kind = [&](const char* name) {
        for (const auto& c : grid.columns)
            if (c.name == name)
                return c.kind;
        return K::Unknown;
    };
    EXPECT_EQ(kind("_id"), K::Integer);
    EXPECT_EQ(kind("n"), K::Integer); // the first value is null, the second an int32
    EXPECT_EQ(kind("o"), K::Unknown);
    // Booleans count as Integer columns and Decimal128 values as Float columns, while an ObjectId
    // has no kind of its own and stays Unknown.
    EXPECT_EQ(kind("t"), K::Integer);
    EXPECT_EQ(kind("d"), K::Timestamp);
    EXPECT_EQ(kind("x"), K::Float);
    EXPECT_EQ(kind("s"), K::Text);
    EXPECT_EQ(kind("dec"), K::Float);
    for (const auto& c : grid.columns) {
        EXPECT_EQ(c.type_name, "BSON");
        EXPECT_TRUE(c.nullable);
        EXPECT_EQ(c.primary_key, c.name == "_id");
    }
    // The row count is asserted, not merely expected, because the lines below index into the rows.
    ASSERT_EQ(grid.rows.size(), 3u);
    // The first document has no _id, so its cell is filled with null. Each row has to line up with
    // the shared columns, whatever keys its document holds.
    EXPECT_EQ(grid.rows[0][0], Value::null());
    EXPECT_EQ(grid.rows[0][1], Value::integer(1));
    EXPECT_EQ(grid.rows[1][0], Value::integer(7));
    EXPECT_EQ(documents_to_result({}).columns.size(), 0u);
}

// The first half sends two batches through a sink that accepts them; the second half uses a sink
// that fails at once and checks how the failure reaches the producer.
TEST(ChunkPipeline, BatchesInOrderLaterKeysAppendedAndTheSinksFailureStops)
{
    DocumentBatch first;
    // The temporary document is destroyed at the end of the statement, so the batch has to keep
    // its own copy of the bytes for the later view to read.
    first.append(*doc_of(R"({"a": 1, "_id": 1})"));
    first.append(*doc_of(R"({"a": 2, "_id": 2, "s": "two"})"));
    DocumentBatch second;
    second.append(*doc_of(R"({"_id": 3, "late": true})"));
    EXPECT_EQ(first.size(), 2u);
    // The view is read before the batch is moved into the pipeline; afterwards, first must no
    // longer be used.
    bson_t view;
    first.view(1, view);
    EXPECT_EQ(field(view, "s"), Value::text("two"));

    std::vector<tarvo_db_core::query::Row> rows;
    core::Connection::RowChunkSink sink
        = [&](std::vector<tarvo_db_core::query::Row>&& chunk) -> core::DbResult<void> {
        for (auto& r : chunk)
            rows.push_back(std::move(r));
        return {};
    };
    ChunkPipeline pipeline(sink);
    EXPECT_TRUE(pipeline.push(std::move(first)));
    EXPECT_TRUE(pipeline.push(std::move(second)));
    // finish comes before the columns and rows are inspected, so that everything pushed has passed
    // through the sink by then.
    ASSERT_TRUE(pipeline.finish());
    std::vector<std::string> names;
    for (const auto& c : pipeline.take_columns())
        names.push_back(c.name);
    // The first batch settles _id, a, s. The key late, seen only in the second batch, goes to the
    // end, because rows already handed to the sink rely on the earlier column positions.
    EXPECT_EQ(names, (std::vector<std::string> { "_id", "a", "s", "late" }));
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0][0], Value::integer(1));
    EXPECT_EQ(rows[1][2], Value::text("two"));
    EXPECT_EQ(rows[2][0], Value::integer(3));

    int calls = 0;
    core::Connection::RowChunkSink refusing
        = [&](std::vector<tarvo_db_core::query::Row>&&) -> core::DbResult<void> {
        ++calls;
        return tarvo_base::fail(core::DbError::cancelled());
    };
    ChunkPipeline failing(refusing);
    bool accepted = true;
    // Some pushes may still be accepted after the sink has failed, so the loop goes on until one
    // is refused. The bound of 50 ends the test even if no push ever is.
    for (int i = 0; i < 50 && accepted; ++i) {
        DocumentBatch b;
        b.append(*doc_of(R"({"_id": 1})"));
        accepted = failing.push(std::move(b));
    }
    EXPECT_FALSE(accepted); // refused once the sink has failed and the queue is full
    // finish reports the sink's own error, here Cancelled, and the call count of 1 shows that the
    // sink is not called again after its first failure.
    auto finished = failing.finish();
    ASSERT_FALSE(finished);
    EXPECT_EQ(finished.error().kind(), core::DbErrorKind::Cancelled);
    EXPECT_EQ(calls, 1);
}

// The search descends through documents and arrays: $out is found under $facet, then a, then array
// element 1. One matching name from the list is enough. Only keys count, so the string value
// "$out" in the second document is not a match.
TEST(BsonContainsKey, SearchesEveryDepth)
{
    auto doc = doc_of(R"({"$facet": {"a": [{"$match": {}}, {"$out": "x"}]}})");
    EXPECT_TRUE(bson_document_contains_key(*doc, { "$out", "$merge" }));
    EXPECT_FALSE(bson_document_contains_key(*doc, { "$merge" }));
    auto plain = doc_of(R"({"a": "$out"})");
    EXPECT_FALSE(bson_document_contains_key(*plain, { "$out" }));
}

TEST(JsonToBson, TypesWrappersAndShorthand)
{
    // Integers become Int64 even when small, and 18446744073709551615, too large for Int64,
    // becomes the nearest double, 18446744073709551616.0. A 24-digit hexadecimal string becomes an
    // ObjectId; 23 digits or a letter g leave it a string. A $oid wrapper tolerates an extra key
    // and drops it, whereas $date with an extra key stays an ordinary document. Keys come out
    // sorted, because nlohmann::json stores objects in a sorted map.
    struct Case {
        const char* json;
        const char* bson; // canonical extended JSON of the converted document
    } cases[] = {
        { R"({"age": 30})", R"({ "age" : { "$numberLong" : "30" } })" },
        { R"({"ratio": 1.0})", R"({ "ratio" : { "$numberDouble" : "1.0" } })" },
        { R"({"big": 18446744073709551615})",
            R"({ "big" : { "$numberDouble" : "18446744073709551616.0" } })" },
        { R"({"neg": -3})", R"({ "neg" : { "$numberLong" : "-3" } })" },
        { R"({"_id": "65a1b2c3d4e5f60718293a4b"})",
            R"({ "_id" : { "$oid" : "65a1b2c3d4e5f60718293a4b" } })" },
        { R"({"_id": "65a1b2c3d4e5f60718293a4"})", R"({ "_id" : "65a1b2c3d4e5f60718293a4" })" },
        { R"({"_id": "65a1b2c3d4e5f60718293a4g"})", R"({ "_id" : "65a1b2c3d4e5f60718293a4g" })" },
        { R"({"_id": {"$oid": "65a1b2c3d4e5f60718293a4b", "note": 1}})",
            R"({ "_id" : { "$oid" : "65a1b2c3d4e5f60718293a4b" } })" },
        { R"({"x": {"$oid": 5}})", R"({ "x" : { "$oid" : { "$numberLong" : "5" } } })" },
        { R"({"d": {"$date": "2024-01-01T00:00:00Z"}})",
            R"({ "d" : { "$date" : { "$numberLong" : "1704067200000" } } })" },
        { R"({"d": {"$date": "2024-03-01T02:00:00.1239+02:00"}})",
            R"({ "d" : { "$date" : { "$numberLong" : "1709251200123" } } })" },
        { R"({"d": {"$date": "2024-01-01T00:00:00Z", "x": 1}})",
            R"({ "d" : { "$date" : "2024-01-01T00:00:00Z", "x" : { "$numberLong" : "1" } } })" },
        { R"({"b": 1, "a": -1})",
            R"({ "a" : { "$numberLong" : "-1" }, "b" : { "$numberLong" : "1" } })" },
        { R"({"n": {"$numberLong": "5"}})", R"({ "n" : { "$numberLong" : "5" } })" },
        { R"({"z": {"$numberDouble": "-0.0"}, "n": {"$numberDouble": "NaN"}})",
            R"({ "n" : { "$numberDouble" : "NaN" }, "z" : { "$numberDouble" : "-0.0" } })" },
        { R"({"i": {"$numberDouble": "-Infinity"}, "f": {"$numberDouble": "2.5"}})",
            R"({ "f" : { "$numberDouble" : "2.5" }, "i" : { "$numberDouble" : "-Infinity" } })" },
        { R"({"l": [1, "x", null, true]})",
            R"({ "l" : [ { "$numberLong" : "1" }, "x", null, true ] })" },
    };
    // The offset date 02:00:00.1239+02:00 is midnight UTC, 1709251200 s, and its fraction is cut
    // to 123 ms, not rounded up to 124.
    for (const auto& c : cases) {
        auto doc = json_to_bson_doc(json::parse(c.json));
        ASSERT_TRUE(doc) << c.json << ": " << doc.error().text();
        // libbson allocates this text, so it has to be released with bson_free once it has been
        // compared.
        char* text = bson_as_canonical_extended_json(doc->get(), nullptr);
        EXPECT_EQ(std::string(text), c.bson) << c.json;
        bson_free(text);
    }
}

// A document the program built keeps its texts as written and its bytes as bytes; typed text
// reads 24 hexadecimal digits as an ObjectId.
TEST(JsonToBson, BuiltDocumentsKeepHexTextsAndBytes)
{
    json built = { { "h", "65a1b2c3d4e5f60718293a4b" },
        { "b", json::binary(std::vector<std::uint8_t> { 1, 2, 3 }) } };
    struct Case {
        HexText hex;
        const char* bson;
    } cases[] = {
        { HexText::AsWritten,
            R"({ "b" : { "$binary" : { "base64" : "AQID", "subType" : "00" } }, )"
            R"("h" : "65a1b2c3d4e5f60718293a4b" })" },
        { HexText::ObjectId,
            R"({ "b" : { "$binary" : { "base64" : "AQID", "subType" : "00" } }, )"
            R"("h" : { "$oid" : "65a1b2c3d4e5f60718293a4b" } })" },
    };
    // The same input runs in both modes: only the text under h changes type, while the bytes
    // become generic binary, subtype 00, either way.
    for (const auto& c : cases) {
        auto doc = json_to_bson_doc(built, c.hex);
        ASSERT_TRUE(doc) << doc.error().text();
        char* text = bson_as_canonical_extended_json(doc->get(), nullptr);
        EXPECT_EQ(std::string(text), c.bson);
        bson_free(text);
    }
}

// A wrapper with a malformed value is an error and not a fallback to a plain document. Dates need
// a time part and must exist in the calendar, so 30 February fails. The root must convert to a
// document, which rules out an array, a string and also a lone $oid wrapper, since that becomes an
// ObjectId.
TEST(JsonToBson, Refusals)
{
    struct Case {
        const char* json;
        const char* error_prefix;
    } cases[] = {
        { R"({"x": {"$oid": "xyz"}})", "Invalid ObjectId: " },
        { R"({"x": {"$date": "2024-01-01"}})", "Invalid date: " },
        { R"({"x": {"$date": "2024-02-30T00:00:00Z"}})", "Invalid date: " },
        { R"({"x": {"$numberDouble": "1.5x"}})", "Invalid $numberDouble: " },
        { "[1, 2]", "Expected BSON document" },
        { R"("x")", "Expected BSON document" },
        { R"({"$oid": "65a1b2c3d4e5f60718293a4b"})", "Expected BSON document" },
    };
    for (const auto& c : cases) {
        auto doc = json_to_bson_doc(json::parse(c.json));
        ASSERT_FALSE(doc) << c.json;
        // rfind with position 0 can match only at the start, so this tests for a prefix and leaves
        // the detail after it free.
        EXPECT_EQ(doc.error().text().rfind(c.error_prefix, 0), 0u) << doc.error().text();
    }
    // One element that is not a document fails the whole list, although the first element is
    // valid.
    auto list = json_to_bson_docs({ json::parse(R"({"a": 1})"), json(3) });
    ASSERT_FALSE(list);
    EXPECT_EQ(list.error().text(), "Expected BSON document");
}
