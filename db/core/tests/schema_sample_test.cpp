/*
 * Feeds sampled documents to the accumulator and checks the statistics it gives for each field
 * path. A document is a list of path, type and value entries, where a path may occur more than
 * once. The values seen at a path decide which kind of summary it gets, so the tests compare whole
 * summary variants.
 */
#include "db/core/data/profiles.hpp"

#include <gtest/gtest.h>

using namespace tarvo_db_core::data;
using tarvo_db_core::core::Value;
using S = FieldValueSummary;

namespace {

// Observes the documents in order, then finishes the accumulator as an rvalue, which uses it up.
std::vector<FieldSchemaStats> sample(const std::vector<std::vector<SampledField>>& docs)
{
    SchemaSampleAccumulator acc;
    for (const auto& d : docs)
        acc.observe_document(d);
    return std::move(acc).finish();
}

} // namespace

TEST(SchemaSampling, ChoosesSummariesByWhatThePathHolds)
{
    auto stats = sample({
        { { "name", "string", Value::text("a") }, { "_id", "objectId", Value::object_id("1") },
            { "tags", "array", Value::array({ Value::integer(1) }) },
            { "n", "int", Value::integer(5) },
            { "meta", "object", Value::document({ { "k", Value::null() } }) },
            { "gone", "null", Value::null() } },
        { { "name", "string", Value::text("a") }, { "_id", "objectId", Value::object_id("2") },
            { "tags", "array", Value::array({}) },
            { "tags", "array",
                Value::array({ Value::integer(1), Value::integer(2), Value::integer(3) }) },
            { "n", "double", Value::floating(-2.5) }, { "n", "int", Value::integer(40) } },
    });
    ASSERT_EQ(stats.size(), 6u);
    // The _id path leads the list although name was observed before it.
    EXPECT_EQ(stats[0].path, "_id");
    EXPECT_EQ(stats[0].summary, (S { S::UniqueIds { 2 } }));
    EXPECT_EQ(stats[1].path, "name");
    // A repeated value gives a list of values with their counts: "a" was seen twice.
    EXPECT_EQ(stats[1].summary, (S { S::Values { { { Value::text("a"), 2 } } } }));
    EXPECT_EQ(stats[2].summary, (S { S::ArrayLengths { 0, 3, 1 } }));
    EXPECT_EQ(stats[2].present_docs, 2u); // twice in one document counts once
    const auto& n = stats[3];
    // Types count observations, not documents: n holds 5, -2.5 and 40, so int has two and double
    // one.
    EXPECT_EQ(n.types, (std::vector<FieldTypeShare> { { "int", 2 }, { "double", 1 } }));
    EXPECT_EQ(n.summary,
        (S { S::Range { Value::floating(-2.5), Value::integer(40) } })); // all differ: a range
    EXPECT_EQ(stats[4].summary, (S { S::Nested { 1 } }));
    EXPECT_EQ(stats[5].summary, (S { S::NoValues {} }));
}

TEST(SchemaSampling, RangesAndOverflowOfManyValues)
{
    std::vector<std::vector<SampledField>> docs;
    for (int i = 0; i < 2100; ++i)
        docs.push_back({ { "v", "int", Value::integer(i % 2 ? i : -i) },
            { "s", "string", Value::text(std::to_string(i)) } });
    auto stats = sample(docs);
    // Even numbers are negated, so the ends are -2098 and 2099.
    EXPECT_EQ(stats[0].summary, (S { S::Range { Value::integer(-2098), Value::integer(2099) } }));
    // The 2,100 texts all differ, but the distinct count stops at 2,000.
    EXPECT_EQ(stats[1].summary, (S { S::ManyDistinct { 2000 } }));
}
