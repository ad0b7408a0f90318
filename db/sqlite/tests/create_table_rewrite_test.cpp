/*
 * Tests the parts of a table rebuild that work on SQL text and parsed columns, with no database
 * opened. The first group parses a CREATE TABLE statement, applies column changes and drops, and
 * compares the resulting SQL exactly, so spacing and untouched clauses count too. The next parses
 * a source and a replacement statement and checks that they differ only by the requested change.
 * The last compares a caller's expected column values with captured ones. Error texts are matched
 * in full, so rewording a message means changing the expectation here.
 */
#include "db/sqlite/table_rebuild/expected_source.hpp"
#include "db/sqlite/table_rebuild/semantic_proof.hpp"
#include "db/sqlite/table_rebuild/syntax/rewrite.hpp"

#include <gtest/gtest.h>

namespace syntax = tarvo_db_sqlite::table_rebuild::syntax;
namespace rebuild = tarvo_db_sqlite::table_rebuild;

namespace {

// Folds both stages into one string so that a single expected value can describe success or
// failure: a parse failure starts with "parse: ", a rewrite failure with "error: ". The
// replacement name is fixed to r, hence main."r" in the expected SQL.
std::string rewrite(std::string const& sql, std::vector<syntax::ColumnChange> changes,
    std::vector<std::string> dropped = {})
{
    auto parsed = syntax::parse_create_table(sql);
    if (!parsed)
        return "parse: " + parsed.error();
    auto out = syntax::rewrite_rebuild(*parsed, changes, dropped, "r");
    return out ? *out : "error: " + out.error();
}

// An empty type and KeepDefault leave those clauses alone, so the change touches only NOT NULL:
// false adds it, true removes it.
syntax::ColumnChange nullability(std::string name, bool nullable)
{
    return { std::move(name), {}, syntax::KeepDefault {}, nullable };
}

} // namespace

TEST(CreateTableRewrite, EditsOnlyTheRequestedClauses)
{
    struct Case {
        char const* sql;
        // An empty optional leaves its clause unchanged. An empty string as the type is different:
        // it asks to clear the type and is refused.
        std::vector<syntax::ColumnChange> changes;
        // Each dropped column takes one separator with it: dropping a and c from (a, b, c, d)
        // leaves (b, d). Naming a column twice, even in another case, or dropping the last column
        // is an error.
        std::vector<std::string> dropped;
        char const* expected;
    };
    // A new NOT NULL goes before an existing DEFAULT, while a new DEFAULT goes at the end of the
    // column, even after UNIQUE. Removing NOT NULL also removes its CONSTRAINT name and the spaces
    // in front. Adding NOT NULL and removing the DEFAULT right beside it is reported as an
    // overlap, not merged.
    Case const cases[] = {
        { "CREATE TABLE t (a INT)", { nullability("a", false) }, {},
            "CREATE TABLE main.\"r\" (a INT NOT NULL)" },
        { "CREATE TABLE t (a INT DEFAULT 0)", { nullability("A", false) }, {},
            "CREATE TABLE main.\"r\" (a INT NOT NULL DEFAULT 0)" },
        { "CREATE TABLE t (a)", { nullability("a", false) }, {},
            "CREATE TABLE main.\"r\" (a NOT NULL)" },
        { "CREATE TABLE t (a INT NOT NULL DEFAULT 0)", { nullability("a", true) }, {},
            "CREATE TABLE main.\"r\" (a INT DEFAULT 0)" },
        { "CREATE TABLE t (a INT  CONSTRAINT nn NOT NULL, b)", { nullability("a", true) }, {},
            "CREATE TABLE main.\"r\" (a INT, b)" },
        { "CREATE TABLE t (a INT DEFAULT 0)", { { "a", {}, syntax::RemoveDefault {}, false } }, {},
            "error: selected changes overlap in the bounded CREATE TABLE source" },
        { "CREATE TABLE t (a)", { { "a", {}, syntax::SetDefault { "1" }, false } }, {},
            "CREATE TABLE main.\"r\" (a NOT NULL DEFAULT 1)" },
        { "CREATE TABLE t (a INT DEFAULT (5))", { { "a", {}, syntax::SetDefault { "7" }, {} } }, {},
            "CREATE TABLE main.\"r\" (a INT DEFAULT 7)" },
        { "CREATE TABLE t (a INT UNIQUE)", { { "a", {}, syntax::SetDefault { "'x'" }, {} } }, {},
            "CREATE TABLE main.\"r\" (a INT UNIQUE DEFAULT 'x')" },
        { "CREATE TABLE t (a varchar(10) NOT NULL)",
            { { "a", std::string("TEXT"), syntax::KeepDefault {}, {} } }, {},
            "CREATE TABLE main.\"r\" (a TEXT NOT NULL)" },
        { "CREATE TABLE t (a)", { { "a", std::string("INT"), syntax::KeepDefault {}, {} } }, {},
            "error: column \"a\" has no replaceable declared type" },
        { "CREATE TABLE t (a INT)", { { "a", std::string(""), syntax::KeepDefault {}, {} } }, {},
            "error: clearing a declared type is outside the bounded rebuild grammar" },
        { "CREATE TABLE t (a INT)",
            { { "a", std::string("INT NOT NULL"), syntax::KeepDefault {}, {} } }, {},
            "error: declared type must consume the complete fragment" },
        { "CREATE TABLE t (a INT)",
            { { "a", std::string("INT); DROP TABLE x; --"), syntax::KeepDefault {}, {} } }, {},
            "error: comments are outside the bounded rebuild grammar" },
        { "CREATE TABLE t (a INT)", { { "a", {}, syntax::SetDefault { "1 2" }, {} } }, {},
            "error: DEFAULT must contain exactly one bounded atom" },
        { "CREATE TABLE t (a INT)", { { "a", {}, syntax::SetDefault { "" }, {} } }, {},
            "error: DEFAULT requires an atom" },
        { "CREATE TABLE t (a INT)", { { "a", {}, syntax::RemoveDefault {}, {} } }, {},
            "error: column \"a\" has no default clause to remove" },
        { "CREATE TABLE t (a INT)", { nullability("zz", false) }, {},
            "error: selected column \"zz\" is not in CREATE TABLE" },
        { "CREATE TABLE t (a, b, c, d)", {}, { "a", "c" }, "CREATE TABLE main.\"r\" (b, d)" },
        { "CREATE TABLE t (a INT,\n  b INT,\n  UNIQUE (a))", {}, { "b" },
            "CREATE TABLE main.\"r\" (a INT,\n  UNIQUE (a))" },
        { "CREATE TABLE t (a, b)", {}, { "b", "B" }, "error: selected column \"B\" is repeated" },
        { "CREATE TABLE t (a, b)", {}, { "a", "b" },
            "error: rebuild must retain at least one stored column" },
        { "CREATE TABLE \"t\"(x)", {}, {}, "CREATE TABLE main.\"r\"(x)" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(rewrite(c.sql, c.changes, c.dropped), c.expected) << c.sql;
}

TEST(CreateTableRewrite, ReplacementNameIsQuoted)
{
    auto parsed = syntax::parse_create_table("CREATE TABLE t (x)");
    ASSERT_TRUE(parsed);
    // A double quote inside the name is doubled within the quoted identifier, so __x"y is written
    // as "__x""y".
    EXPECT_EQ(*syntax::rename_table(*parsed, "__x\"y"), "CREATE TABLE main.\"__x\"\"y\" (x)");
    EXPECT_EQ(syntax::rename_table(*parsed, "").error(), "rebuild replacement table name is empty");
}

TEST(SemanticProof, AcceptsOnlyTheRequestedDelta)
{
    // Keeps only the columns, so the differing table names t and r play no part in the comparison.
    auto parse = [](char const* sql) { return syntax::parse_create_table(sql).value().columns; };
    auto const source = parse("CREATE TABLE t (a INT, b TEXT COLLATE NOCASE, c INT DEFAULT 1)");
    syntax::RebuildChanges set_not_null { { nullability("c", false) }, {} };
    // Writing A for a is accepted, because column names are matched without regard to case.
    EXPECT_TRUE(rebuild::validate_rebuild_semantic_delta("t", source,
        parse("CREATE TABLE r (A INT, b TEXT COLLATE NOCASE, c INT NOT NULL DEFAULT 1)"),
        set_not_null));
    // The selected column c is changed as asked, but b has lost its COLLATE NOCASE, and an
    // unselected column must keep its declaration.
    EXPECT_EQ(rebuild::validate_rebuild_semantic_delta("t", source,
                  parse("CREATE TABLE r (a INT, b TEXT, c INT NOT NULL DEFAULT 1)"), set_not_null)
                  .error()
                  .text(),
        "Operation not supported: SQLite rebuild semantic proof changed unselected declaration "
        "facts for main.t.b");
    // Every declaration is right here and only the order of a and b differs, which is enough to
    // fail.
    EXPECT_EQ(rebuild::validate_rebuild_semantic_delta("t", source,
                  parse("CREATE TABLE r (b TEXT COLLATE NOCASE, a INT, c INT NOT NULL DEFAULT 1)"),
                  set_not_null)
                  .error()
                  .text(),
        "Operation not supported: SQLite rebuild semantic proof changed retained column order or "
        "names for main.t");
    // Being selected does not excuse just any change: removal was requested, so going from DEFAULT
    // 1 to DEFAULT 2 is refused.
    syntax::RebuildChanges clear_default { { { "c", {}, syntax::RemoveDefault {}, {} } }, {} };
    EXPECT_EQ(
        rebuild::validate_rebuild_semantic_delta("t", source,
            parse("CREATE TABLE r (a INT, b TEXT COLLATE NOCASE, c INT DEFAULT 2)"), clear_default)
            .error()
            .text(),
        "Operation not supported: SQLite rebuild semantic proof cannot establish only the "
        "requested delta for main.t.c");
    syntax::RebuildChanges drop_last { {}, { "c" } };
    EXPECT_TRUE(rebuild::validate_rebuild_semantic_delta(
        "t", source, parse("CREATE TABLE r (a INT, b TEXT COLLATE NOCASE)"), drop_last));
}

TEST(ExpectedSource, ComparesTheCallersBeliefWithTheTable)
{
    using rebuild::TableColumnCapture;
    std::vector<TableColumnCapture> const columns {
        { "PRICE", "INTEGER", std::string("null"), 0, 0, false },
        { "label", "", std::nullopt, 0, 0, true },
    };
    auto check = [&](std::vector<std::string> selected,
                     std::vector<rebuild::TableAlterExpectedColumn> expected) {
        auto r = rebuild::validate_expected_source("t", selected, expected, columns);
        return r ? std::string("ok") : *r.error().detail_text();
    };
    // Differs from the captured PRICE column in letter case and in the parentheses around NULL,
    // and neither difference counts.
    rebuild::TableAlterExpectedColumn price { "Price", std::string("integer"),
        rebuild::ExpectDefault { "(NULL)" }, false };
    EXPECT_EQ(check({ "price" }, { price }), "ok");
    // Types are compared as names, not by meaning, so int does not match INTEGER.
    price.declared_type = "int";
    EXPECT_EQ(check({ "price" }, { price }),
        "SQLite expected source values for main.t.Price no longer match; refresh the preview");
    // An expectation may only name a selected column; label exists in the table but was not
    // selected.
    EXPECT_EQ(check({ "price" }, { { "label", {}, rebuild::NoDefaultExpectation {}, {} } }),
        "SQLite expected source column label is not a unique selected column on main.t");
    EXPECT_EQ(check({ "price", "PRICE" }, { { "price", {}, {}, {} }, { "PRICE", {}, {}, {} } }),
        "SQLite expected source column PRICE is not a unique selected column on main.t");
    // A default written as null is still a default clause, so expecting none fails. Only a capture
    // without default text, like that of label, satisfies it.
    EXPECT_EQ(check({ "price" }, { { "price", {}, rebuild::ExpectNoDefault {}, {} } }),
        "SQLite expected source values for main.t.price no longer match; refresh the preview");
    EXPECT_EQ(
        check({ "label" }, { { "label", std::string(""), rebuild::ExpectNoDefault {}, true } }),
        "ok");
    EXPECT_EQ(check({ "ghost" }, { { "ghost", {}, {}, {} } }),
        "SQLite expected source column ghost is missing from main.t");
    // Letters are upper-cased but the spacing inside the parentheses stays, so types that differ
    // only there remain different.
    EXPECT_EQ(rebuild::normalize_type_name("decimal( 10,2 )"), "DECIMAL( 10,2 )");
    // Outer blanks and nested parentheses are stripped before the keyword is recognised; a string
    // literal, as below, gives no result.
    EXPECT_EQ(rebuild::normalize_keyword_default(" ((Null)) "), "NULL");
    EXPECT_FALSE(rebuild::normalize_keyword_default("'abc'"));
}
