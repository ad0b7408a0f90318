/*
 * Checks the SQL text that the default, PostgreSQL, MySQL, SQLite and Redshift dialects write,
 * without a connection to a server. The path is the same in most tests: a table of cases pairs an
 * input with the exact expected string, and a loop sends each input through one dialect method.
 * The dialects are reached by reference through small accessors and no test changes them, so the
 * tests can run in any order. Since the comparison is on whole strings, a change of spacing,
 * letter case or cast in a dialect shows up here.
 */
#include "db/core/sql/engine_dialects.hpp"

#include <gtest/gtest.h>

#include <cmath>

using namespace tarvo_db_core;
using namespace tarvo_db_core::sql;
using core::Value;

namespace {

// The accessors return references, so a case table can name a dialect in a reference member and
// call its overridden methods without copying or slicing it.
const SqlDialect& def()
{
    return DefaultSqlDialect::instance();
}
const SqlDialect& pg()
{
    return PostgresDialect::instance();
}
const SqlDialect& my()
{
    return MysqlDialect::instance();
}
const SqlDialect& lite()
{
    return SqliteDialect::instance();
}

} // namespace

// A quote character inside a name is escaped by doubling it, and which character counts depends on
// the engine: a"b becomes "a""b" with double quotes, while MySQL turns a`b into `a``b`.
TEST(SqlDialectQuoting, QuotesNamesPerEngine)
{
    // A schema of nullopt leaves out the qualifier and its dot. SQLite leaves out "main" here even
    // though it is given, whereas its DROP TABLE text further down keeps it.
    struct Case {
        const SqlDialect& d;
        std::optional<std::string> schema;
        std::string table;
        std::string expected;
    } cases[] = {
        { def(), std::nullopt, "a\"b", "\"a\"\"b\"" },
        { def(), "public", "a\"b", "\"public\".\"a\"\"b\"" },
        { def(), "", "t", "\"\".\"t\"" },
        { pg(), "s", "t", "\"s\".\"t\"" },
        { my(), "s", "a`b", "`s`.`a``b`" },
        { lite(), "main", "t\"", "\"t\"\"\"" },
        { def(), std::nullopt, "", "\"\"" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.d.qualified_table(c.schema, c.table), c.expected);
    // The whole argument is one identifier: the dot in x.y is not read as a separator between
    // schema and table, and the space needs nothing beyond the surrounding quotes.
    EXPECT_EQ(quote_double_quoted_identifier("x.y z"), "\"x.y z\"");
}

// Sets the baseline that engine dialects depart from. Quotes are doubled and backslashes stay
// single, so a\b is written unchanged between quotes; an unsupported value becomes NULL instead of
// failing.
TEST(SqlDialectLiterals, DefaultDialectWritesEveryVariant)
{
    // Floats are written without an exponent, so 1e20 takes 21 digits and 1e-7 becomes 0.0000001,
    // while NaN and the infinities have no numeric form and become quoted words. A time is a pair
    // of seconds since midnight and nanoseconds: 3 * 3600 + 4 * 60 + 5 is 03:04:05. A zero
    // fraction is omitted, 250,000,000 ns prints as .250 and 1000 ns needs six digits, .000001.
    // Arrays recurse through the same writer, whereas a document becomes one quoted JSON string
    // with type tags such as "Text".
    struct Case {
        Value v;
        std::string expected;
    } cases[] = {
        { Value::null(), "NULL" },
        { Value::boolean(false), "FALSE" },
        { Value::integer(-5), "-5" },
        { Value::floating(2.0), "2" },
        { Value::floating(-0.0), "-0" },
        { Value::floating(1e20), "100000000000000000000" },
        { Value::floating(1e-7), "0.0000001" },
        { Value::floating(std::nan("")), "'NaN'" },
        { Value::floating(INFINITY), "'Infinity'" },
        { Value::floating(-INFINITY), "'-Infinity'" },
        { Value::text("O'Brien"), "'O''Brien'" },
        { Value::text("a\\b"), "'a\\b'" },
        { Value::bytes({ 0x00, 0xAB, 0x10 }), "X'00ab10'" },
        { Value::bytes({}), "X''" },
        { Value::json("{\"a\":\"'\"}"), "'{\"a\":\"''\"}'" },
        { Value::decimal("12.50"), "12.50" },
        { Value::date_time({ { 2024, 1, 2 }, { 3 * 3600 + 4 * 60 + 5, 0 } }),
            "'2024-01-02 03:04:05'" },
        { Value::date_time({ { 2024, 1, 2 }, { 3 * 3600 + 4 * 60 + 5, 250'000'000 } }),
            "'2024-01-02 03:04:05.250'" },
        { Value::date_time({ { 2024, 1, 2 }, { 3 * 3600 + 4 * 60 + 5, 1000 } }),
            "'2024-01-02 03:04:05.000001'" },
        { Value::date({ 2024, 1, 2 }), "'2024-01-02'" },
        { Value::time({ 13 * 3600 + 45 * 60, 0 }), "'13:45:00'" },
        { Value::array({ Value::integer(1), Value::text("a"), Value::null() }),
            "ARRAY[1, 'a', NULL]" },
        { Value::array({ Value::array({ Value::integer(1) }) }), "ARRAY[ARRAY[1]]" },
        { Value::array({}), "ARRAY[]" },
        { Value::document({ { "k", Value::text("it's") } }), "'{\"k\":{\"Text\":\"it''s\"}}'" },
        { Value::object_id("65a1"), "'65a1'" },
        { Value::unsupported("x"), "NULL" },
    };
    // Comparing the complete literal also checks the delimiters, so a value that is escaped
    // correctly but closed wrongly still fails.
    for (const auto& c : cases)
        EXPECT_EQ(def().value_to_literal(c.v), c.expected);
}

// A backslash or NUL byte can change where a literal ends or what it holds, and each engine has
// its own answer. PostgreSQL switches to an E'' string only when one of them occurs, so 'plain'
// keeps the ordinary form. MySQL writes such text as hex bytes, and SQLite casts a hex blob to
// TEXT.
TEST(SqlDialectLiterals, EngineDialectsKeepBackslashesAndNulInsideTheLiteral)
{
    // The explicit length 3 in std::string("a\0b", 3) is needed because construction from a bare
    // char pointer would stop at the NUL. In the MySQL rows a\b is the bytes 61 5c 62, and é,
    // which is c3 a9 in UTF-8, also selects the hex form, while a lone quote is just doubled.
    // SQLite has no literal for infinity, but 9e999 overflows to it when parsed. MySQL and SQLite
    // write NaN as NULL. PostgreSQL arrays and documents lose the type tags that the other two
    // keep in their JSON.
    struct Case {
        const SqlDialect& d;
        Value v;
        std::string expected;
    } cases[] = {
        { pg(), Value::text("a\\b'c"), "E'a\\\\b''c'" },
        { pg(), Value::text("plain"), "'plain'" },
        { pg(), Value::text(std::string("a\0b", 3)), "E'a\\x00b'" },
        { pg(), Value::bytes({ 0xDE, 0xAD }), "E'\\\\xdead'::bytea" },
        { pg(), Value::date_time({ { 2024, 1, 2 }, { 0, 0 } }), "'2024-01-02T00:00:00+00:00'" },
        { pg(), Value::date_time({ { 2024, 1, 2 }, { 3723, 500000000 } }),
            "'2024-01-02T01:02:03.500+00:00'" },
        { pg(), Value::floating(2.5), "2.5::float8" },
        { pg(), Value::floating(1.0), "1::float8" },
        { pg(), Value::floating(NAN), "'NaN'::float8" },
        { pg(), Value::floating(-INFINITY), "'-Infinity'::float8" },
        { pg(), Value::decimal("-12.50"), "'-12.50'::numeric" },
        { pg(), Value::date({ 2024, 2, 29 }), "'2024-02-29'::date" },
        { pg(), Value::time({ 3723, 0 }), "'01:02:03'::time" },
        { pg(), Value::json("{\"a\": \"it's\"}"), "'{\"a\": \"it''s\"}'::jsonb" },
        { pg(), Value::array({ Value::integer(1), Value::null() }), "'[1,null]'::jsonb" },
        { pg(), Value::document({ { "b", Value::text("it's") } }), "'{\"b\":\"it''s\"}'::jsonb" },
        { my(), Value::text("a\\b"), "_utf8mb4 X'615c62'" },
        { my(), Value::text("O'Brien"), "'O''Brien'" },
        { my(), Value::text("n\xC3\xA9"), "_utf8mb4 X'6ec3a9'" },
        { my(), Value::floating(NAN), "NULL" },
        { my(), Value::array({ Value::integer(1) }), "'[{\"Int\":1}]'" },
        { lite(), Value::text(std::string("a\0b", 3)), "CAST(X'610062' AS TEXT)" },
        { lite(), Value::floating(INFINITY), "9e999" },
        { lite(), Value::floating(NAN), "NULL" },
        { lite(), Value::array({ Value::text("x") }), "'[{\"Text\":\"x\"}]'" },
    };
    // Each case goes through the untyped method, which sees only the value; the column type plays
    // a part in the two typed calls below.
    for (const auto& c : cases)
        EXPECT_EQ(c.d.value_to_literal(c.v), c.expected);
    // JSON reaches a json column as typed, not normalised by a jsonb cast on the way.
    EXPECT_EQ(pg().value_to_literal_typed(Value::json("{\"b\":1, \"a\":2}"), std::string("json")),
        "'{\"b\":1, \"a\":2}'::json");
    // The column type is free text. One that is not recognised leaves an array with its default
    // ::jsonb cast, and none of the given words are copied into the SQL.
    EXPECT_EQ(pg().value_to_literal_typed(Value::array({}), std::string("int; DROP TABLE t")),
        "'[]'::jsonb");
}

// A value for an array column is cast to the array of its element type: built-in element
// types by their own names, every other one as text; the written type never reaches the text.
TEST(SqlDialectLiterals, PostgresArrayColumnsTakeTypedArrays)
{
    // Shared by several rows so that only the type differs between them, which ties each change of
    // cast to the type name.
    const auto ints = Value::array({ Value::integer(1), Value::integer(-2) });
    // A scalar for an array column is wrapped, so 7 for bigint[] gives ARRAY[7]::int8[]. A JSON
    // array is unpacked into elements, with a nested object kept as quoted JSON text; JSON that is
    // not an array is passed as a string with the array cast. Plain text gets no cast at all. NULL
    // takes a cast for the built-in boolean element but stays bare for the unknown element type
    // mood.
    struct Case {
        Value v;
        const char* type;
        const char* expected;
    } cases[] = {
        { ints, "_int4", "ARRAY[1, -2]::int4[]" },
        { ints, "  INTEGER [] ", "ARRAY[1, -2]::int4[]" },
        { ints, "_INT8", "ARRAY[1, -2]::int8[]" },
        { ints, "double precision[]", "ARRAY[1, -2]::float8[]" },
        { Value::array({}), "integer[]", "ARRAY[]::int4[]" },
        { Value::array({ Value::text("it's") }), "mood[]", "ARRAY['it''s']::text[]" },
        { Value::array({ Value::text("x") }), "character varying(20)[]", "ARRAY['x']::text[]" },
        { Value::array({ Value::text("x") }), "x[]; DROP TABLE t; --[]", "ARRAY['x']::text[]" },
        { Value::null(), "_bool", "NULL::boolean[]" },
        { Value::null(), "mood[]", "NULL" },
        { Value::integer(7), "bigint[]", "ARRAY[7]::int8[]" },
        { Value::json("[1, \"a'b\", null, true, {\"k\": [2]}]"), "_text",
            "ARRAY[1, 'a''b', NULL, TRUE, '{\"k\":[2]}']::text[]" },
        { Value::json("{1,2}"), "int4[]", "'{1,2}'::int4[]" },
        { Value::json("{\"a\": 1}"), "jsonb[]", "'{\"a\": 1}'::jsonb[]" },
        // The array text typed into a cell is read by the server as the column's own type.
        { Value::text("{1,2}"), "integer[]", "'{1,2}'" },
        // Not an array type: the plain literal, the array as jsonb.
        { ints, "int4", "'[1,-2]'::jsonb" },
        { Value::integer(7), "_", "ARRAY[7]::text[]" },
    };
    // The type is streamed into the failure message because many rows share the same value and
    // could not be told apart by it.
    for (const auto& c : cases)
        EXPECT_EQ(pg().value_to_literal_typed(c.v, std::string(c.type)), c.expected) << c.type;
}

// Covers two wrappers around a column that is already quoted. Comparisons cast uuid, tsquery and
// tsvector columns to text so that they can be matched against text; JSON filters cast the column
// to jsonb, because PostgreSQL defines @> for jsonb and not for json.
TEST(SqlDialectLiterals, PostgresComparisonAndJsonFilterExpressions)
{
    // The type matches in any letter case, as TSQUERY shows, but must be the scalar type: uuid[]
    // gets no cast.
    struct Comparison {
        const char* type;
        const char* expected;
    } comparisons[] = {
        { "uuid", "(\"c\")::text" },
        { "TSQUERY", "(\"c\")::text" },
        { "tsvector", "(\"c\")::text" },
        { "jsonb", "\"c\"" },
        { "", "\"c\"" },
        { "uuid[]", "\"c\"" },
    };
    for (const auto& c : comparisons)
        EXPECT_EQ(pg().comparison_column_expr("\"c\"", c.type), c.expected) << c.type;
    // Here the spelling matters: json, jsonb and _jsonb add the cast and the parentheses around
    // the value, while upper-case JSON gets the same plain expression as text.
    struct Filter {
        const char* type;
        const char* expected;
    } filters[] = {
        { "jsonb", "(\"c\")::jsonb @> ('{}')" },
        { "json", "(\"c\")::jsonb @> ('{}')" },
        { "_jsonb", "(\"c\")::jsonb @> ('{}')" },
        { "JSON", "\"c\" @> '{}'" },
        { "text", "\"c\" @> '{}'" },
    };
    for (const auto& f : filters)
        EXPECT_EQ(pg().json_filter_expr("\"c\"", "@>", "'{}'", f.type), f.expected) << f.type;
}

// Gathers the short clauses and flags. An offset of 0 is left out, since it would skip nothing,
// and the SELECT variant puts OFFSET on a line of its own.
TEST(SqlDialectClauses, LimitsDropAndConstants)
{
    EXPECT_EQ(def().limit_clause(10), "LIMIT 10");
    EXPECT_EQ(def().limit_offset_clause(10, 20), "LIMIT 10 OFFSET 20");
    EXPECT_EQ(def().limit_offset_clause(10, 0), "LIMIT 10");
    EXPECT_EQ(def().select_limit_offset_clause(10, 20, false), "LIMIT 10\nOFFSET 20");
    EXPECT_EQ(def().select_limit_offset_clause(std::nullopt, 20, false), "OFFSET 20");
    // With no limit and no offset there is no clause, reported as nullopt so that a caller can
    // tell it from text to append.
    EXPECT_EQ(def().select_limit_offset_clause(std::nullopt, 0, true), std::nullopt);
    EXPECT_EQ(pg().drop_table_statement("s", "t", true, true).value(),
        "DROP TABLE IF EXISTS \"s\".\"t\" CASCADE");
    // Redshift writes a plain drop like the others; its refusal in the loop below therefore comes
    // from the cascade flag.
    EXPECT_EQ(sql::RedshiftDialect::instance().drop_table_statement("s", "t", false, false).value(),
        "DROP TABLE \"s\".\"t\"");
    // Dialects that keep the shared answer refuse a drop with cascade.
    for (const SqlDialect* d :
        { &my(), static_cast<const SqlDialect*>(&sql::RedshiftDialect::instance()) }) {
        // The cast in the list above gives both pointers one type, without which the braced list
        // could not be deduced. The assertion stops the test before error() is read from a result
        // that holds a statement.
        auto refused = d->drop_table_statement("s", "t", true, true);
        ASSERT_FALSE(refused.has_value());
        EXPECT_EQ(refused.error().text(),
            "Operation not supported: this database does not support DROP ... CASCADE; drop the "
            "dependent objects first");
    }
    EXPECT_EQ(lite().drop_table_statement("main", "t", false, false).value(),
        "DROP TABLE \"main\".\"t\"");
    EXPECT_EQ(
        my().drop_table_statement(std::nullopt, "a`b", false, false).value(), "DROP TABLE `a``b`");
    // Lowercasing covers letters beyond ASCII: Ä becomes ä, which a byte-by-byte ASCII conversion
    // would leave as it is.
    EXPECT_EQ(def().normalize_identifier("MyTÄble"), "mytäble");
    EXPECT_EQ(pg().placeholder_style(), PlaceholderStyle::DollarNumbered);
    EXPECT_TRUE(pg().supports_returning());
    EXPECT_TRUE(lite().supports_returning()); // SQLite has RETURNING since 3.35
    EXPECT_FALSE(lite().supports_row_constructor_in());
}

// The arguments after the table are the row to insert, the conflict columns and the assignments
// for an existing row. Which of the lists are empty decides the form of the statement.
TEST(SqlDialectUpsert, WritesOnConflictOrNothing)
{
    std::vector<data::ColumnAssignment> row
        = { { "id", {}, Value::integer(1) }, { "name", {}, Value::text("a") } };
    // The update value 'b' differs from the inserted 'a', so the expected text shows that SET
    // draws on this list and not on the row.
    std::vector<data::ColumnAssignment> set = { { "name", {}, Value::text("b") } };
    EXPECT_EQ(def().build_upsert_statement("s", "t", row, { "id" }, {}),
        "INSERT INTO \"s\".\"t\" (\"id\", \"name\") VALUES (1, 'a') ON CONFLICT (\"id\") DO "
        "NOTHING");
    EXPECT_EQ(def().build_upsert_statement("s", "t", row, { "id" }, set),
        "INSERT INTO \"s\".\"t\" (\"id\", \"name\") VALUES (1, 'a') ON CONFLICT (\"id\") DO UPDATE "
        "SET \"name\" = 'b'");
    // Without conflict columns there is no target for ON CONFLICT, and without a row there is
    // nothing to insert; both give nullopt instead of a partial statement.
    EXPECT_EQ(def().build_upsert_statement("s", "t", row, {}, set), std::nullopt);
    EXPECT_EQ(def().build_upsert_statement("s", "t", {}, { "id" }, set), std::nullopt);
    // MySQL has no DO NOTHING, so the key column is assigned to itself, which leaves an existing
    // row unchanged.
    EXPECT_EQ(my().build_upsert_statement(std::nullopt, "t", row, { "id" }, {}),
        "INSERT INTO `t` (`id`, `name`) VALUES (1, 'a') ON DUPLICATE KEY UPDATE `id` = `id`");
}
