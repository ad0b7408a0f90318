/*
 * Pins the exact text that MongoDocumentCodec writes for filters, pipelines and shell previews,
 * and what parse_find makes of typed find text. Small helpers build DocumentQuery trees and turn a
 * failed render into a string with an "error: " prefix, so output and refusals are compared the
 * same way. The reader tests send text through parse_find and back through render_find, with
 * clauses that the query model did not take up listed behind it. Spacing, key order and message
 * wording are all part of the expectations.
 */
#include "db/mongodb/document_codec/document_codec.hpp"

#include <gtest/gtest.h>

#include <cmath>

using namespace tarvo_db_mongodb::document_codec;
using namespace tarvo_db_core::query;
using V = DocumentValue;
using O = DocumentOperator;

namespace {

// The operator comes second here but last in DocumentCondition, so the arguments change places.
DocumentFilterNode cond(std::string field, O op, V value)
{
    return { DocumentCondition { std::move(field), std::move(value), op } };
}

DocumentFilterNode group(DocumentGroupLogic logic, std::vector<DocumentFilterNode> nodes)
{
    return { DocumentFilterGroup { std::move(nodes), logic } };
}

// The nodes become the children of the root group, and `logic` decides how that root joins them.
DocumentQuery find(
    std::vector<DocumentFilterNode> nodes, DocumentGroupLogic logic = DocumentGroupLogic::And)
{
    DocumentQuery q;
    q.filter = { std::move(nodes), logic };
    return q;
}

const MongoDocumentCodec& codec()
{
    return MongoDocumentCodec::instance();
}

// A rendered filter starts with a brace, so it cannot be confused with the "error: " form.
std::string filter_of(const DocumentQuery& q)
{
    auto slots = codec().render_find(q);
    return slots ? slots->filter : "error: " + slots.error().text();
}

// Does not check the digits, which lets a test pass a malformed id and see the codec refuse it.
V oid(const char* hex)
{
    return V { V::ObjectIdText { hex } };
}

// Milliseconds since the Unix epoch: 1709251200 seconds is 2024-03-01T00:00:00Z.
constexpr std::int64_t march_first_2024 = 1709251200000;

// parse_find has no error result: text it cannot read comes back in `unparsed`.
ParsedFind read(const char* filter, const char* projection = "", const char* sort = "")
{
    return codec().parse_find({ std::nullopt, std::nullopt, filter, projection, sort });
}

// The find form's filter text after reading and writing back.
std::string round_trip(const char* filter)
{
    auto parsed = read(filter);
    auto slots = codec().render_find(parsed.query);
    std::string out = slots ? slots->filter : "error: " + slots.error().text();
    // Leftover clauses follow after " | ". For example, {"a": 1} | {"$where": "x"} means that `a`
    // was read and `$where` was kept as text.
    for (const auto& u : parsed.unparsed)
        out += " | " + u.text;
    return out;
}

} // namespace

TEST(DocumentCodec, RenderFilters)
{
    EXPECT_EQ(filter_of(find({})), "{}");
    EXPECT_EQ(codec().render_preview(find({}), "users").value(), "db.users.find({})");
    // Conditions on different fields share one flat object, and Eq is written as the bare value.
    auto q = find({ cond("_id", O::Eq, oid("64b7f0c2a1e4d3b2c1a09f8e")),
        cond("created", O::Gte, V { V::Date { march_first_2024 } }) });
    EXPECT_EQ(filter_of(q),
        R"({"_id": {"$oid": "64b7f0c2a1e4d3b2c1a09f8e"}, "created": {"$gte": {"$date": "2024-03-01T00:00:00.000Z"}}})");
    EXPECT_EQ(codec().render_preview(q, "orders").value(),
        R"(db.orders.find({"_id": {"$oid": "64b7f0c2a1e4d3b2c1a09f8e"}, "created": {"$gte": {"$date": "2024-03-01T00:00:00.000Z"}}}))");
    // Two conditions on `age` would need the same key twice in one object, so they are written as
    // separate members of an $and.
    EXPECT_EQ(filter_of(find({ cond("age", O::Gt, V { std::int64_t { 18 } }),
                  cond("age", O::Lt, V { std::int64_t { 65 } }) })),
        R"({"$and": [{"age": {"$gt": 18}}, {"age": {"$lt": 65}}]})");
    // Two $or groups would repeat a key as well, so they are wrapped in the same way.
    auto ors = group(DocumentGroupLogic::Or, { cond("a", O::Eq, V { std::int64_t { 1 } }) });
    EXPECT_EQ(
        filter_of(find({ ors, ors })), R"({"$and": [{"$or": [{"a": 1}]}, {"$or": [{"a": 1}]}]})");
    // An Or root keeps its $or even around a single child. With no children it becomes {}, because
    // MongoDB rejects an empty $or array.
    EXPECT_EQ(
        filter_of(find({ cond("a", O::Eq, V { std::int64_t { 1 } }) }, DocumentGroupLogic::Or)),
        R"({"$or": [{"a": 1}]})");
    EXPECT_EQ(filter_of(find({}, DocumentGroupLogic::Or)), "{}");
    // A double keeps its decimal part, 2.0 and not 2, so it stays distinct from an integer.
    EXPECT_EQ(filter_of(find(
                  { cond("x", O::Eq, V { 2.0 }), cond("y", O::Eq, V { std::int64_t { 3 } }) })),
        R"({"x": 2.0, "y": 3})");
    EXPECT_EQ(filter_of(find({ cond("name", O::Regex, V { V::Regex { "^A", "" } }) })),
        R"({"name": {"$regex": "^A"}})");
    // An empty field path inside $elemMatch addresses the array element itself. Here both
    // operators fit into one object, unlike the two `age` conditions above.
    DocumentFilterGroup elem { { cond("", O::Gte, V { std::int64_t { 80 } }),
        cond("", O::Lt, V { std::int64_t { 90 } }) } };
    EXPECT_EQ(filter_of(find({ cond("scores", O::ElemMatch, V { V::Group { { elem } } }) })),
        R"({"scores": {"$elemMatch": {"$gte": 80, "$lt": 90}}})");
}

TEST(DocumentCodec, RefusedValuesAndProblems)
{
    const char* hex = "64b7f0c2a1e4d3b2c1a09f8e";
    // Text of exactly 24 hexadecimal digits is refused as a string value. The next two checks show
    // that the rule also reaches array members and regex patterns; rfind(..., 0) == 0 tests for a
    // prefix.
    EXPECT_EQ(filter_of(find({ cond("a", O::Eq, V { std::string(hex) }) })),
        std::string("error: `") + hex
            + "` would run as an ObjectId, not as text; use an ObjectId value instead");
    EXPECT_EQ(filter_of(find({ cond("a", O::In, V { V::Array { { V { std::string(hex) } } } }) }))
                  .rfind("error: `", 0),
        0u);
    EXPECT_EQ(
        filter_of(find({ cond("a", O::Regex, V { V::Regex { hex, "" } }) })).rfind("error: `", 0),
        0u);
    // With 23 digits the same text is an ordinary string, while as an ObjectId value, below, it is
    // refused for its length.
    EXPECT_EQ(filter_of(find({ cond("a", O::Eq, V { std::string("64b7f0c2a1e4d3b2c1a09f8") }) })),
        R"({"a": "64b7f0c2a1e4d3b2c1a09f8"})");
    EXPECT_EQ(filter_of(find({ cond("a", O::Eq, oid("64b7f0c2a1e4d3b2c1a09f8")) })),
        "error: `64b7f0c2a1e4d3b2c1a09f8` is not a 24-digit hexadecimal ObjectId");
    EXPECT_EQ(filter_of(find({ cond("a", O::Eq, V { std::nan("") }) })),
        "error: NaN is not a finite number");
    // Problems are collected instead of stopping at the first: four faulty nodes give four
    // messages, in tree order, joined by "; ".
    EXPECT_EQ(filter_of(find({ cond("", O::Eq, V { true }), cond("a.$b", O::Eq, V { true }),
                  cond("c", O::Gt, V { V::Null {} }), group(DocumentGroupLogic::And, {}) })),
        "error: a condition has no field path; `a.$b` is not a field path: no segment may start "
        "with `$`; "
        "operator Gt does not take that value on `c`; a nested group has no conditions");
    DocumentQuery excluded;
    excluded.projection = { "_id" };
    excluded.projection_exclude = true;
    EXPECT_EQ(codec().render_find(excluded).error().text(), "the projection cannot exclude `_id`");

    // Each renderer accepts only its own query mode, and an aggregation also needs a group stage.
    DocumentQuery agg;
    agg.mode = DocumentQueryMode::Aggregate;
    EXPECT_EQ(
        codec().render_find(agg).error().text(), "expected a Find query, got a Aggregate query");
    EXPECT_EQ(codec().render_pipeline(find({})).error().text(),
        "expected a Aggregate query, got a Find query");
    EXPECT_EQ(codec().render_pipeline(agg).error().text(), "an aggregation needs a group stage");
    // Sum needs a field as well as a name, so two blank accumulators report two problems each.
    // Count, used below, needs only a name.
    agg.group = DocumentGroupStage { {},
        { { DocumentAccumulatorKind::Sum, "", "" }, { DocumentAccumulatorKind::Sum, "", "" } } };
    EXPECT_EQ(codec().render_pipeline(agg).error().text(),
        "accumulator 1 has no name; accumulator `` needs a field path; accumulator 2 has no name; "
        "accumulator `` needs a field path");
    // Names are compared without surrounding spaces, so " n" and "n " collide as `n`.
    agg.group = DocumentGroupStage { {},
        { { DocumentAccumulatorKind::Count, "", " n" },
            { DocumentAccumulatorKind::Count, "", "n " } } };
    EXPECT_EQ(
        codec().render_pipeline(agg).error().text(), "accumulator name `n` is used more than once");
}

TEST(DocumentCodec, Pipelines)
{
    DocumentQuery q;
    q.mode = DocumentQueryMode::Aggregate;
    q.filter = { { cond("status", O::Eq, V { std::string("paid") }) } };
    q.group = DocumentGroupStage { { "customer" },
        { { DocumentAccumulatorKind::Sum, "amount", "total" } } };
    q.sort = { { "total", true } };
    q.limit = 10;
    // A single group key becomes the plain _id value "$customer", and a sort on an accumulator
    // uses its name directly.
    EXPECT_EQ(codec().render_pipeline(q).value(),
        R"([{"$match": {"status": "paid"}}, {"$group": {"_id": "$customer", "total": {"$sum": "$amount"}}}, {"$sort": {"total": -1}}, {"$limit": 10}])");
    EXPECT_EQ(codec()
                  .render_preview(q, "order-lines")
                  .value()
                  .rfind("db[\"order-lines\"].aggregate([", 0),
        0u);
    // Several keys turn _id into an object whose field names replace dots with underscores: `a.b`
    // becomes `a_b`. A sort on `a.b` must then address `_id.a_b`, where the value lives after
    // $group.
    q.group
        = DocumentGroupStage { { "a.b", "c" }, { { DocumentAccumulatorKind::Count, "", "n" } } };
    q.sort = { { "a.b", false } };
    // $skip is written before $limit, so the 5 skipped documents do not use up the limit of 10.
    q.skip = 5;
    EXPECT_EQ(codec().render_pipeline(q).value(),
        R"([{"$match": {"status": "paid"}}, {"$group": {"_id": {"a_b": "$a.b", "c": "$c"}, "n": {"$sum": 1}}}, {"$sort": {"_id.a_b": 1}}, {"$skip": 5}, {"$limit": 10}])");
    // Both keys map to `a_b`, so one would overwrite the other in _id.
    q.group
        = DocumentGroupStage { { "a.b", "a_b" }, { { DocumentAccumulatorKind::Count, "", "n" } } };
    q.sort.clear();
    EXPECT_EQ(
        codec().render_pipeline(q).error().text(), "group keys collide on the output name `a_b`");
    // MongoDB does not allow a dot in an output field name of $group.
    q.group
        = DocumentGroupStage { { "c" }, { { DocumentAccumulatorKind::Count, "", "total.sum" } } };
    EXPECT_EQ(
        codec().render_pipeline(q).error().text(), "`total.sum` cannot name a group output field");
    q.group = DocumentGroupStage { { "c" }, { { DocumentAccumulatorKind::Count, "", "n" } } };
    // After $group only _id and the accumulators remain, so another field has nothing to sort by.
    q.sort = { { "other", false } };
    EXPECT_EQ(codec().render_pipeline(q).error().text(),
        "`other` is neither a group key nor an accumulator, so it cannot be sorted on");
}

TEST(DocumentCodec, PreviewAndLookups)
{
    // The projection is the second argument of find, and the rest are chained calls. limit may
    // precede skip in the chain, since the server applies the skip first either way.
    auto q = find({ cond("age", O::Gte, V { std::int64_t { 18 } }) });
    q.projection = { "name" };
    q.sort = { { "age", true } };
    q.limit = 50;
    q.skip = 100;
    EXPECT_EQ(codec().render_preview(q, "users").value(),
        R"(db.users.find({"age": {"$gte": 18}}, {"name": 1}).sort({"age": -1}).limit(50).skip(100))");
    EXPECT_EQ(codec().render_preview(find({}), "_tmp1").value(), "db._tmp1.find({})");
    // A name that cannot follow a dot as an identifier, such as one starting with a digit or
    // containing a hyphen, gets the bracket form.
    EXPECT_EQ(codec().render_preview(find({}), "1x").value(), "db[\"1x\"].find({})");
    EXPECT_EQ(codec().field_type("objectId"), DocumentFieldKind::ObjectId);
    // Type names match regardless of case, and an unknown one gives nullopt instead of a default
    // kind.
    EXPECT_EQ(codec().field_type("OBJECTID"), DocumentFieldKind::ObjectId);
    EXPECT_EQ(codec().field_type("Int64"), DocumentFieldKind::Int);
    EXPECT_EQ(codec().field_type("timestamp"), std::nullopt);
    EXPECT_EQ(codec().operator_label(O::ElemMatch), "$elemMatch");
    EXPECT_EQ(
        codec().object_id_wrapper(), std::make_pair(std::string("ObjectId("), std::string(")")));
    EXPECT_EQ(codec().object_id_hex_digits(), 24u);
}

TEST(DocumentFindReader, ReadsWhatItCanAndKeepsTheRest)
{
    // A slot holding only spaces counts as blank and leaves nothing unparsed.
    auto blank = read("", " ", "");
    EXPECT_TRUE(blank.query.filter.children.empty());
    EXPECT_TRUE(blank.unparsed.empty());
    EXPECT_EQ(blank.query.mode, DocumentQueryMode::Find);

    // Rows also show normalisation: {"$eq": 5} shrinks to 5, a 24-digit hexadecimal `_id` string
    // becomes an ObjectId, and 02:00 at offset +02:00 is written as 00:00 UTC.
    struct Case {
        const char* filter;
        // An $and can be split, because its members stand on their own. An $or with one unreadable
        // branch is kept whole, since losing a branch would change what it matches.
        const char* written;
    } cases[] = {
        { "{name: 'Ada', age: {$gt: 30}}", R"({"name": "Ada", "age": {"$gt": 30}})" },
        { R"({"_id": {"$oid": "64b7f0c2a1e4d3b2c1a09f8e"}})",
            R"({"_id": {"$oid": "64b7f0c2a1e4d3b2c1a09f8e"}})" },
        { R"({"_id": "64b7f0c2a1e4d3b2c1a09f8e"})",
            R"({"_id": {"$oid": "64b7f0c2a1e4d3b2c1a09f8e"}})" },
        { R"({"created": {"$gte": {"$date": "2024-03-01T02:00:00+02:00"}}})",
            R"({"created": {"$gte": {"$date": "2024-03-01T00:00:00.000Z"}}})" },
        { R"({"age": {"$eq": 5}})", R"({"age": 5})" },
        { R"({"age": {"$gt": 1, "$lt": 9}})",
            R"({"$and": [{"age": {"$gt": 1}}, {"age": {"$lt": 9}}]})" },
        { R"({"name": {"$regex": "^A", "$options": "i"}})",
            R"({"name": {"$regex": "^A", "$options": "i"}})" },
        { R"({"name": {"$options": "i"}})", R"({} | {"name": {"$options": "i"}})" },
        { R"({"$or": [{"a": 1, "b": 2}, {"c": 3}]})",
            R"({"$or": [{"$and": [{"a": 1}, {"b": 2}]}, {"c": 3}]})" },
        { R"({"$or": [{"a": 1}, {"$where": "x"}]})",
            R"({} | {"$or": [{"a": 1}, {"$where": "x"}]})" },
        { R"({"$and": [{"a": 1}, {"$where": "x"}]})", R"({"a": 1} | {"$where": "x"})" },
        { R"({"a": 1, "$or": []})", R"({"a": 1} | {"$or": []})" },
        { R"({"$or": []})", "{}" },
        { R"({"address": {"city": "Oslo"}})", R"({} | {"address": {"city": "Oslo"}})" },
        { R"({"tags": {"$in": "x"}})", R"({} | {"tags": {"$in": "x"}})" },
        { R"({"n": {"$size": -1}})", R"({} | {"n": {"$size": -1}})" },
        { R"({"t": {"$exists": 1}})", R"({} | {"t": {"$exists": 1}})" },
        { R"({"items": {"$elemMatch": {"qty": {"$gt": 5}}}})",
            R"({"items": {"$elemMatch": {"qty": {"$gt": 5}}}})" },
        { R"({"scores": {"$elemMatch": {"$gte": 80, "$lt": 90}}})",
            R"({"scores": {"$elemMatch": {"$gte": 80, "$lt": 90}}})" },
        { R"({"big": 18446744073709551615})", R"({"big": 1.8446744073709552e+19})" },
        { "[1, 2]", "{} | [1, 2]" },
        { R"({"a": 1, "a": 2})", R"({} | {"a": 1, "a": 2})" },
        { R"({"a": 1,})", R"({} | {"a": 1,})" },
        { R"({"a": 1} x)", R"({} | {"a": 1} x)" },
    };
    // Malformed text, trailing characters and a repeated key leave the whole filter unparsed.
    // 18446744073709551615 does not fit a signed 64-bit integer, so it comes back as a double.
    for (const auto& c : cases)
        EXPECT_EQ(round_trip(c.filter), c.written) << c.filter;
}

TEST(DocumentFindReader, ProjectionsAndSorts)
{
    // An inclusion list has no place for `_id: 0`, so that clause stays behind as text.
    auto p = read("", R"({"name": 1, "_id": 0})");
    EXPECT_EQ(p.query.projection, std::vector<std::string> { "name" });
    EXPECT_FALSE(p.query.projection_exclude);
    // ASSERT ends the test here if the count is wrong, so the [0] accesses below cannot run past
    // the end.
    ASSERT_EQ(p.unparsed.size(), 1u);
    EXPECT_EQ(p.unparsed[0].text, R"({"_id": 0})");
    EXPECT_EQ(p.unparsed[0].slot, DocumentFindSlot::Projection);
    p = read("", R"({"_id": 0, "notes": 0})");
    EXPECT_TRUE(p.query.projection_exclude);
    EXPECT_EQ(p.query.projection, std::vector<std::string> { "notes" });
    EXPECT_EQ(p.unparsed.size(), 1u);
    // `_id: 1` beside an exclusion disappears without a leftover, because _id is returned anyway.
    p = read("", R"({"_id": 1, "b": 0})");
    EXPECT_TRUE(p.query.projection_exclude);
    EXPECT_EQ(p.query.projection, std::vector<std::string> { "b" });
    EXPECT_TRUE(p.unparsed.empty());
    p = read("", R"({"a": true, "b": 1})");
    EXPECT_EQ(codec().render_find(p.query)->projection, R"({"a": 1, "b": 1})");
    auto s = read("", "", R"({"a": 1, "b": -1, "c": 1.0})");
    // The flag in a sort key means descending, so 1 gives false and -1 gives true. 1.0 is not
    // accepted as a direction and is kept exactly as typed.
    EXPECT_EQ(s.query.sort, (std::vector<DocumentSortKey> { { "a", false }, { "b", true } }));
    ASSERT_EQ(s.unparsed.size(), 1u);
    EXPECT_EQ(s.unparsed[0].text, R"({"c": 1.0})");
    EXPECT_EQ(s.unparsed[0].slot, DocumentFindSlot::Sort);
    // Filter clauses come first, then projection, then sort.
    auto all = read("{bad", "{bad", "{bad");
    // One broken slot does not stop the others from being read, so each contributes its own entry.
    ASSERT_EQ(all.unparsed.size(), 3u);
    EXPECT_EQ(all.unparsed[0].slot, DocumentFindSlot::Filter);
    EXPECT_EQ(all.unparsed[2].slot, DocumentFindSlot::Sort);
    EXPECT_EQ(all.unparsed[0].text, "{bad");
}
