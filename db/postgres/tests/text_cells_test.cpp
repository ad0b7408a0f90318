// Text-format catalogue cells as a server may send them, well formed or not: nothing throws,
// and a cell that does not read gives nothing rather than a made-up value.

#include "db/postgres/driver/text_cells.hpp"

#include <gtest/gtest.h>

using namespace tarvo_db_postgres::driver;

TEST(TextCells, ArrayLiteralElements)
{
    struct Case {
        std::string_view literal;
        std::vector<std::string> elements;
    };
    const Case cases[] = {
        { "{}", {} },
        { "{a,b}", { "a", "b" } },
        { R"({"c d","e\"f","g\\h"})", { "c d", "e\"f", "g\\h" } },
        // An unquoted NULL is an absent element; a quoted one is the word.
        { R"({a,NULL,null,"NULL"})", { "a", "NULL" } },
        { R"({"a,b}",c})", { "a,b}", "c" } },
        { "{a,,b}", { "a", "", "b" } },
        { "not an array", {} },
        { "{", {} },
        { R"({"open)", { "open" } },
        { R"({"tail\)", { "tail\\" } },
        { R"({"a"junk,b})", { "a", "b" } },
    };
    for (const auto& c : cases)
        EXPECT_EQ(text_array_elements(c.literal), c.elements) << c.literal;
}

TEST(TextCells, UnsignedNumbers)
{
    EXPECT_EQ(text_unsigned("0"), 0u);
    EXPECT_EQ(text_unsigned("18446744073709551615"), 18446744073709551615u);
    for (std::string_view bad : { "", "-1", "18446744073709551616", "12x", " 1", "+1", "1.5" })
        EXPECT_EQ(text_unsigned(bad), std::nullopt) << bad;
}

TEST(TextCells, TypeRows)
{
    auto array = pg_type_from_row({ "70003", "_label", "b", "A", "70002", "0" });
    ASSERT_TRUE(array);
    EXPECT_EQ(array->oid, 70003u);
    EXPECT_EQ(array->name, "_label");
    EXPECT_EQ(array->kind, PgTypeKind::Array);
    EXPECT_EQ(array->inner, 70002u);

    auto domain = pg_type_from_row({ "70002", "label", "d", "S", "0", "1043" });
    ASSERT_TRUE(domain);
    EXPECT_EQ(domain->kind, PgTypeKind::Domain);
    EXPECT_EQ(domain->inner, 1043u);

    // An element column on a type that is not an array names nothing.
    auto plain = pg_type_from_row({ "25", "text", "b", "S", "99", "0" });
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->kind, PgTypeKind::Simple);
    EXPECT_EQ(plain->inner, std::nullopt);

    // Oids past 32 bits, empty or negative numbers: the row is not read.
    EXPECT_FALSE(pg_type_from_row({ "4294967296", "x", "b", "S", "0", "0" }));
    EXPECT_FALSE(pg_type_from_row({ "", "x", "b", "S", "0", "0" }));
    EXPECT_FALSE(pg_type_from_row({ "1", "x", "b", "S", "-1", "0" }));
    EXPECT_FALSE(pg_type_from_row({ "1", "x", "b", "S", "0", "abc" }));
}
