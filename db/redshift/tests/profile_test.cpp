// Redshift's storage profile and storage hints built from recorded catalogue rows.

#include "db/redshift/driver/introspection.hpp"
#include "db/redshift/driver/table_views.hpp"

#include <gtest/gtest.h>

namespace {

using tarvo_db_redshift::driver::introspection::storage_hints_from;
using tarvo_db_redshift::driver::table_views::build_profile;
using tarvo_db_redshift::driver::table_views::ColumnStorage;
using tarvo_db_redshift::driver::table_views::TableStatistics;
namespace data = tarvo_db_core::data;

std::string fact(const data::TableProfile& p, std::uint8_t kind)
{
    for (const auto& f : p.facts)
        if (std::get_if<std::uint8_t>(&f.kind) && std::get<std::uint8_t>(f.kind) == kind)
            return *f.value;
    return "(none)";
}

TEST(RedshiftProfile, SortKeysBadgesAndFacts)
{
    const std::vector<ColumnStorage> rows {
        { "a", "integer", "az64", 1, false },
        { "b", "character varying(20)", std::nullopt, -1, true },
        { "c", "bigint", "raw", -3, false },
        { "d", "date", "zstd", 0, true },
    };
    auto p = build_profile(rows, { "KEY(d)", 41.5, 3, 12.34 }, {});
    EXPECT_EQ(fact(p, 0), "Redshift");
    EXPECT_EQ(fact(p, 6), "KEY(d)");
    EXPECT_EQ(fact(p, 1), "INTERLEAVED (a, b, c)"); // equal absolute ordinals keep column order
    EXPECT_EQ(fact(p, 9), "12.3%");
    EXPECT_EQ(p.row_count, 42u);
    EXPECT_EQ(p.total_bytes, 3145728u);
    EXPECT_EQ(p.source, "pg_attribute");
    ASSERT_EQ(p.columns.size(), 4u);
    EXPECT_EQ(p.columns[1].badges, (std::vector<data::ColumnBadge> { { 1, 1 }, { 3, 0 } }));
    EXPECT_EQ(p.columns[2].badges, (std::vector<data::ColumnBadge> { { 1, 3 } }));
    EXPECT_EQ(p.columns[3].badges, (std::vector<data::ColumnBadge> { { 3, 0 } }));
    EXPECT_FALSE(p.columns[1].note);
    EXPECT_EQ(**p.columns[0].note, "az64");
    EXPECT_EQ(*p.columns[1].data_type, "character varying(20)");
}

TEST(RedshiftProfile, EstimatesAndMissingStatistics)
{
    const std::vector<ColumnStorage> compound { { "a", "int", std::nullopt, 2, false },
        { "b", "int", std::nullopt, 1, false } };
    auto none = build_profile(compound, {}, {});
    EXPECT_EQ(fact(none, 1), "COMPOUND (b, a)");
    EXPECT_EQ(fact(none, 6), "(none)");
    EXPECT_EQ(fact(none, 9), "(none)");
    EXPECT_FALSE(none.row_count);
    EXPECT_FALSE(none.total_bytes);
    EXPECT_EQ(build_profile(compound, { std::nullopt, 41.4, -1, 0.0 }, {}).row_count, 41u);
    EXPECT_FALSE(build_profile(compound, { std::nullopt, -1.0, -1, 0.0 }, {}).total_bytes);
    EXPECT_EQ(
        fact(build_profile(compound, { std::nullopt, std::nullopt, std::nullopt, 0.0 }, {}), 9),
        "0.0%");
    EXPECT_EQ(
        build_profile(compound, { std::nullopt, 1e20, std::nullopt, std::nullopt }, {}).row_count,
        UINT64_MAX);
}

TEST(RedshiftStorageHints, DistributionSortAndAdvisory)
{
    using H = tarvo_db_core::schema::TableStorageHint;
    EXPECT_EQ(storage_hints_from("KEY(customer_id)", std::nullopt, {}, false),
        (std::vector<H> { { "Distribution Key", { "customer_id" }, "KEY" } }));
    EXPECT_EQ(storage_hints_from("KEY(a", std::nullopt, {}, false),
        (std::vector<H> { { "Distribution Key", {}, "KEY(a" } }));
    EXPECT_EQ(storage_hints_from("KEY()", std::nullopt, {}, false),
        (std::vector<H> { { "Distribution Key", { "" }, "KEY" } }));
    EXPECT_EQ(storage_hints_from("AUTO(KEY(id))", std::nullopt, {}, false),
        (std::vector<H> { { "Distribution Key", {}, "AUTO" } }));
    EXPECT_EQ(storage_hints_from("", std::nullopt, {}, false),
        (std::vector<H> { { "Distribution Key", {}, "" } }));
    EXPECT_EQ(storage_hints_from(std::nullopt, std::nullopt, { { "b", 2 }, { "a", 1 } }, false),
        (std::vector<H> { { "Sort Key", { "a", "b" }, "compound" } }));
    EXPECT_EQ(storage_hints_from(std::nullopt, std::nullopt, { { "x", -1 }, { "y", -2 } }, false),
        (std::vector<H> { { "Sort Key", { "x", "y" }, "interleaved" } }));
    EXPECT_EQ(storage_hints_from(std::nullopt, "ts", {}, true),
        (std::vector<H> { { "Sort Key", { "ts" }, "compound" },
            { "Constraints advisory", {}, "PK/FK/UNIQUE are informational, not enforced" } }));
    EXPECT_TRUE(storage_hints_from(std::nullopt, "", {}, false).empty());
}

} // namespace
