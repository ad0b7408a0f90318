/*
 * Feeds the builders one row per column, as a catalog query would list them, and checks the
 * grouped keys and indexes. Rows sharing a table and a name merge into one entry, and build_sorted
 * consumes the builder and orders the result.
 */
#include "db/core/schema/builders.hpp"

#include <gtest/gtest.h>

using namespace tarvo_db_core::schema;

TEST(SchemaBuilders, GroupRowsAndSortByBytes)
{
    SchemaForeignKeyBuilder fks;
    fks.add_column("orders", "fk_b", "a", "s", "t", "x", "CASCADE", std::nullopt);
    fks.add_column("orders", "fk_b", "b", "other", "other_t", "x", "SET NULL", "NO ACTION");
    // Both sides drop repeats on their own: columns a, b, a become a, b, and referenced columns x,
    // x, y become x, y.
    fks.add_column("orders", "fk_b", "a", {}, "t", "y", {}, {});
    fks.add_column("Orders", "fk_a", "c", {}, "t", "z", {}, {});
    auto list = std::move(fks).build_sorted();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].table, "Orders"); // upper case sorts first in byte order
    const auto& k = list[1].key;
    EXPECT_EQ(k.columns, (std::vector<std::string> { "a", "b" }));
    EXPECT_EQ(k.referenced_columns, (std::vector<std::string> { "x", "y" }));
    EXPECT_EQ(k.referenced_table, "t");
    EXPECT_EQ(k.on_delete, std::optional<std::string>("CASCADE")); // the first row decides
    EXPECT_EQ(k.on_update, std::nullopt);

    ForeignKeyBuilder one;
    one.add_column("zz", "a", {}, "t", "id", {}, {});
    one.add_column("aa", "b", {}, "t", "id", {}, {});
    auto sorted = std::move(one).build_sorted();
    EXPECT_EQ(sorted[0].name, "aa");

    SchemaIndexBuilder idx;
    idx.add_column("t", "i2", "b", false);
    idx.add_column("t", "i1", "a", true);
    // Unlike foreign keys, an index keeps a repeated column, and this later false does not clear
    // the unique flag.
    idx.add_column("t", "i1", "a", false);
    idx.set_primary("t", "i1");
    // Marking an unknown index adds no entry: the list still has two.
    idx.set_primary("t", "missing");
    auto ix = std::move(idx).build_sorted();
    ASSERT_EQ(ix.size(), 2u);
    EXPECT_EQ(ix[0].name, "i1");
    EXPECT_EQ(ix[0].columns, (std::vector<std::string> { "a", "a" }));
    EXPECT_TRUE(ix[0].unique);
    EXPECT_TRUE(ix[0].primary);
    EXPECT_FALSE(ix[1].primary);
}
