// Table profiles from planner statistics: analysed, never analysed, partitioned and missing tables.

#include "pg_test_support.hpp"
#include "testing/server_env.hpp"

#include "db/core/data/profiles.hpp"

#include <set>

using namespace pg_test;

namespace {

const char* fixture = R"sql(
DROP SCHEMA IF EXISTS "prof ""s'" CASCADE;
CREATE SCHEMA "prof ""s'";
CREATE TABLE "prof ""s'"."t""x; --" (id int, grp text, note text);
INSERT INTO "prof ""s'"."t""x; --" SELECT g, CASE WHEN g % 2 = 0 THEN 'a"b' ELSE 'c,d' END, NULL FROM generate_series(1, 1000) g;
ANALYZE "prof ""s'"."t""x; --";
CREATE TABLE "prof ""s'".fresh (id int, v text);
CREATE TABLE "prof ""s'".parts (id int, v text) PARTITION BY RANGE (id);
CREATE TABLE "prof ""s'".p1 PARTITION OF "prof ""s'".parts FOR VALUES FROM (0) TO (500);
CREATE TABLE "prof ""s'".p2 PARTITION OF "prof ""s'".parts FOR VALUES FROM (500) TO (1000);
INSERT INTO "prof ""s'".parts SELECT g, 'v' FROM generate_series(0, 999) g;
ANALYZE "prof ""s'".parts;
CREATE TABLE "prof ""s'".half (id int) PARTITION BY RANGE (id);
CREATE TABLE "prof ""s'".h1 PARTITION OF "prof ""s'".half FOR VALUES FROM (0) TO (10);
CREATE TABLE "prof ""s'".h2 PARTITION OF "prof ""s'".half FOR VALUES FROM (10) TO (20);
INSERT INTO "prof ""s'".h1 VALUES (1);
ANALYZE "prof ""s'".h1;
)sql";

const std::string S = "prof \"s'";

std::string fact(const tarvo_db_core::data::TableProfile& p, std::uint8_t kind)
{
    for (const auto& f : p.facts)
        if (const auto* k = std::get_if<std::uint8_t>(&f.kind); k && *k == kind)
            return *f.value;
    return "<absent>";
}

} // namespace

TEST(PostgresTableProfile, StatisticsBecomeCountsRangesAndFacts)
{
    TORVANE_SERVER_ENV(port, "TEST_PG_PORT");
    auto c = connect_or_fail(profile(port, "app", "disable"));
    ASSERT_TRUE(c);
    run(*c, fixture);

    auto p = c->table_profile({ "t\"x; --", S, core::SchemaObjectKind::Table });
    ASSERT_TRUE(p) << p.error().text();
    ASSERT_EQ(p->row_count, 1000u);
    EXPECT_GT(p->total_bytes.value_or(0), 0u);
    ASSERT_EQ(p->columns.size(), 3u);
    EXPECT_EQ(*p->columns[0].name, "id");
    EXPECT_EQ(*p->columns[0].data_type, "integer");
    EXPECT_EQ(p->columns[0].distinct_count, 1000u); // n_distinct -1: a fraction of the rows
    ASSERT_TRUE(p->columns[0].range);
    EXPECT_EQ(*p->columns[0].range->low, "1");
    EXPECT_EQ(*p->columns[0].range->high, "1000");
    EXPECT_EQ(p->columns[1].distinct_count, 2u);
    ASSERT_EQ(p->columns[1].top_values.size(), 2u);
    std::set<std::string> tops { *p->columns[1].top_values[0].value,
        *p->columns[1].top_values[1].value };
    EXPECT_EQ(tops, (std::set<std::string> { "a\"b", "c,d" }));
    EXPECT_EQ(p->columns[1].top_values[0].count, 500u);
    EXPECT_EQ(p->columns[2].null_count, 1000u);
    EXPECT_EQ(fact(*p, 0), "heap");
    EXPECT_EQ(fact(*p, 2), "<absent>");
    EXPECT_NE(fact(*p, 11), "never");
    EXPECT_NE(fact(*p, 11).find(" UTC"), std::string::npos);

    auto fresh = c->table_profile({ "fresh", S, core::SchemaObjectKind::Table });
    ASSERT_TRUE(fresh);
    EXPECT_FALSE(fresh->row_count);
    EXPECT_EQ(fact(*fresh, 11), "never");
    ASSERT_EQ(fresh->columns.size(), 2u);
    EXPECT_EQ(*fresh->columns[1].data_type, "text");
    EXPECT_FALSE(fresh->columns[1].null_count);
    EXPECT_FALSE(fresh->columns[1].range);

    auto parts = c->table_profile({ "parts", S, core::SchemaObjectKind::Table });
    ASSERT_TRUE(parts) << parts.error().text();
    EXPECT_EQ(parts->row_count, 1000u);
    EXPECT_EQ(fact(*parts, 2), "RANGE (id)");
    EXPECT_EQ(parts->columns[0].distinct_count, 1000u); // inherited statistics over both leaves
    EXPECT_EQ(*parts->columns[0].range->high, "999");

    auto half = c->table_profile({ "half", S, core::SchemaObjectKind::Table });
    ASSERT_TRUE(half);
    EXPECT_FALSE(half->row_count);

    auto missing = c->table_profile({ "nope'", S, core::SchemaObjectKind::Table });
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind(), core::DbErrorKind::ObjectNotFound);
    EXPECT_NE(
        missing.error().text().find("Relation 'prof \"s'.nope'' not found"), std::string::npos)
        << missing.error().text();
    run(*c, "DROP SCHEMA \"prof \"\"s'\" CASCADE");
}
