// PostgreSQL DDL texts: exact forms, refusals of unsafe fragments and the type-expression grammar.

#include "db/postgres/driver/code_generation.hpp"

#include <gtest/gtest.h>

using namespace tarvo_db_postgres::driver;
namespace sql = tarvo_db_core::sql;

// Pins the PostgreSQL DDL generator as pure text, with no server involved. The first table settles
// which type expressions pass, the next test sends fragments holding a terminator or a comment
// mark through the add and alter paths, and the last compares whole statements and the requests
// that must fail. The tests share nothing but a constant generator, so their order does not
// matter.
TEST(PgCodeGeneration, TypeExpressionGrammar)
{
    struct Case {
        const char* text;
        bool safe;
    };
    // Some rows mark the edge of a rule: int[][] passes but int[3] does not, so array brackets
    // must be empty, and numeric)10( has equal numbers of parentheses in the wrong order, which a
    // mere count would let through.
    const Case cases[] = {
        { "varchar(255)", true },
        { "numeric(10, 2)", true },
        { "int[][]", true },
        { "double precision", true },
        { "public.my_type", true },
        { "  text  ", true },
        { "", false },
        { "   ", false },
        { "int[3]", false },
        { "\"Odd\"", false },
        { "text'", false },
        { "int; DROP TABLE x", false },
        { "int -- c", false },
        { "int /* c */", false },
        { "numeric(10", false },
        { "numeric)10(", false },
        { "123", false },
        { "t\xc3\xa9xt", false },
        { "int[", false },
        { "a$b", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(is_safe_postgres_type_expression(c.text), c.safe) << c.text;
}

TEST(PgCodeGeneration, FragmentsWithTerminatorsOrCommentsAreRefused)
{
    const auto& g = POSTGRES_CODE_GENERATOR;
    for (const char* bad : { "int; DROP TABLE t", "int -- x", "int /* x", "int */" }) {
        sql::ColumnRequest add { "t", std::nullopt, "c", bad, std::nullopt, true, std::nullopt };
        auto r = g.generate_add_column(add);
        ASSERT_FALSE(r) << bad;
        // Searching backwards from position 0 can only match at the start, so this fixes the
        // beginning of the message and leaves its tail free.
        EXPECT_EQ(r.error().message.rfind("column type contains a disallowed SQL sequence", 0), 0u)
            << r.error().message;
        sql::ColumnRequest dflt { "t", std::nullopt, "c", "int", bad, true, std::nullopt };
        auto d = g.generate_add_column(dflt);
        ASSERT_FALSE(d) << bad;
        EXPECT_EQ(
            d.error().message.rfind("column default contains a disallowed SQL sequence", 0), 0u);
        auto a = g.generate_alter_column_change(
            { "t", std::nullopt, "c", std::nullopt, std::nullopt, true, bad });
        ASSERT_FALSE(a);
        EXPECT_EQ(a.error().message.rfind("column default", 0), 0u);
    }
}

TEST(PgCodeGeneration, ExactStatementsAndEmptyRequests)
{
    const auto& g = POSTGRES_CODE_GENERATOR;
    // 0x3FFFF is the eighteen low bits: 0x30000 asks for the top two of them and 0x40000 for the
    // first bit beyond. A capability added to the generator changes this number.
    EXPECT_EQ(g.capabilities(), 0x3FFFFu);
    EXPECT_TRUE(g.supports(0x30000));
    EXPECT_FALSE(g.supports(0x40000));
    EXPECT_EQ(*g.generate_create_index({ "ix", "t", "s", { "a", "b" }, true, std::nullopt }),
        "CREATE UNIQUE INDEX \"ix\" ON \"s\".\"t\" (\"a\", \"b\");");
    // The request gives the update action before the delete action, while the statement prints ON
    // DELETE first; swapping the two strings would still compile.
    EXPECT_EQ(*g.generate_add_foreign_key(
                  { "fk", "t", std::nullopt, { "p" }, "s", "r", { "id" }, "NO ACTION", "CASCADE" }),
        "ALTER TABLE \"t\"\n    ADD CONSTRAINT \"fk\"\n    FOREIGN KEY (\"p\")\n    REFERENCES "
        "\"s\".\"r\" (\"id\")"
        "\n    ON DELETE CASCADE\n    ON UPDATE NO ACTION;");
    // The true flag asks for a change of default, and with no value that means DROP DEFAULT. The
    // false flag in the next request leaves nothing to alter, which is an error rather than an
    // empty list.
    auto only_default = g.generate_alter_column_change(
        { "t", std::nullopt, "c", std::nullopt, std::nullopt, true, std::nullopt });
    ASSERT_TRUE(only_default);
    EXPECT_EQ(*only_default,
        std::vector<std::string> { "ALTER TABLE \"t\" ALTER COLUMN \"c\" DROP DEFAULT;" });
    auto nothing = g.generate_alter_column_change(
        { "t", std::nullopt, "c", std::nullopt, std::nullopt, false, std::nullopt });
    ASSERT_FALSE(nothing);
    EXPECT_EQ(
        nothing.error().message, "ALTER COLUMN requires at least one of: type, nullable, default");
    EXPECT_FALSE(g.generate_create_type({ "e", std::nullopt, {}, {} }));
    // One refused attribute type fails the whole composite: int[3] is also rejected by the grammar
    // table.
    EXPECT_FALSE(
        g.generate_create_type({ "c", std::nullopt, { { "a", "int" }, { "b", "int[3]" } }, {} }));
    EXPECT_FALSE(g.generate_create_type({ "d", std::nullopt, {}, {}, "\"int\"" }));
    EXPECT_EQ(*g.generate_create_type({ "d", "s", {}, {}, "integer" }),
        "CREATE DOMAIN \"s\".\"d\" AS integer;");
    EXPECT_EQ(*g.generate_create_type({ "e", std::nullopt, {}, { "it's" } }),
        "CREATE TYPE \"e\" AS ENUM ('it''s');");
    EXPECT_EQ(*g.generate_add_enum_value({ "e", std::nullopt, "o'k" }),
        "ALTER TYPE \"e\" ADD VALUE 'o''k';");
    EXPECT_FALSE(generate_table_code("vacuum", { "t", std::nullopt, std::nullopt }));
    EXPECT_EQ(*generate_table_code("create_table", { "t", std::nullopt, std::nullopt }),
        "CREATE TABLE \"t\" ();");
    EXPECT_EQ(*generate_table_code("select_star", { "t", "s", std::nullopt }),
        "SELECT * FROM \"s\".\"t\" LIMIT 100;");
}
