// Every column type the driver decodes, read back from the server's binary format, and what a
// cell of a type it does not decode becomes.

#include "pg_test_support.hpp"
#include "testing/server_env.hpp"

#include "db/postgres/driver/decode.hpp"

#include <set>
#include <string>
#include <vector>

using namespace pg_test;
using core::Value;

namespace {

// One statement's rows as values, and packed as the driver decodes them for the results grid,
// sent alone or with a row limit.
struct Read {
    // Holds an error or the run's result. On the packed path its own rows stay empty, as the cells
    // go to the field below.
    core::DbResult<query::QueryResult> result;
    // The rows of either path in one form, so a check can ask for value(row, column) without
    // knowing which path ran. Empty when the run failed.
    query::PackedRows rows;
};

// Runs the select on one of four paths: as values or packed, each with or without a row limit.
// Rows that come as values are packed at the end, so the same expectations can be held against all
// four.
Read read(core::Connection& c, const std::string& select, bool packed, bool row_limited)
{
    // The selects passed in here give one row, so a limit of 10 picks the row-limited path without
    // cutting anything.
    const auto request
        = row_limited ? limited(select, 10) : query::QueryRequest::from_statement(select);
    // A DbResult is either a value or an error and needs one to start with; the assignment below
    // replaces this error on both paths.
    Read out { tarvo_base::fail(core::DbError::cancelled()), {} };
    // execute_packed hands the cells over chunk by chunk while it runs, whereas execute returns
    // them inside the result. Either way the error, if there is one, ends up in out.result.
    out.result = packed ? c.execute_packed(request,
                     [&out](query::PackedRows&& chunk) -> core::DbResult<void> {
                         // Rows may come in more than one chunk, so each is added to what is
                         // already held instead of replacing it.
                         out.rows.splice(std::move(chunk));
                         return {};
                     })
                        : c.execute(request);
    // Skipped after a packed run, whose rows are already gathered: packing the result's empty rows
    // here would throw them away. It is also skipped after an error, which has no rows to read.
    if (out.result && !packed)
        out.rows = query::PackedRows::of(out.result->rows);
    return out;
}

} // namespace

// Puts all the expressions into one SELECT that gives a single row, so that column i of the answer
// belongs to cases[i], and compares that row on each of the four paths. The cells expected to be
// unsupported are then checked a second time through the names listed in the result's metadata.
TEST(PostgresDecode, EveryDecodedTypeGivesItsExactValue)
{
    TORVANE_SERVER_ENV(port, "TEST_PG_PORT");
    auto c = connect_or_fail(profile(port, "postgres", "disable"));
    ASSERT_TRUE(c);
    // A zone away from UTC makes a conversion to session time visible: '2024-01-01 12:00:00+02' is
    // 10:00 UTC, 36000 seconds into the day, but would read 05:00 in New York.
    run(*c, "SET TIME ZONE 'America/New_York'");
    // An assertion that ends the test early skips the clean-up at the end, so leftovers of such a
    // run are dropped first. The enum dec_x.int4 shares its name with the built-in int4, and is
    // dropped along with its schema.
    run(*c,
        "DROP TYPE IF EXISTS dec_mood CASCADE; CREATE TYPE dec_mood AS ENUM ('sad', 'ok'); "
        "DROP DOMAIN IF EXISTS dec_code; CREATE DOMAIN dec_code AS varchar(8); "
        "DROP DOMAIN IF EXISTS dec_count; CREATE DOMAIN dec_count AS int4; "
        "DROP SCHEMA IF EXISTS dec_x CASCADE; CREATE SCHEMA dec_x; "
        "CREATE TYPE dec_x.int4 AS ENUM ('one')");
    // One SQL expression and the cell it must become. The float4 case expects 0.1f widened to
    // double, as the nearest float to 0.1 is not the nearest double, and char(4) keeps its
    // padding, so 'ab' comes back with two spaces.
    struct Case {
        // Carries its own cast wherever a bare literal would give the column another type than the
        // one under test.
        const char* expr;
        // Times of day are seconds since midnight plus nanoseconds: 07:08:09.12 is 7 * 3600 + 8 *
        // 60 + 9 = 25689 and 120'000'000, and a single microsecond is 1000.
        Value want;
    } cases[] = {
        { "true", Value::boolean(true) },
        { "(-1)::int2", Value::integer(-1) },
        { "2147483647::int4", Value::integer(2147483647) },
        { "(-9223372036854775808)::int8", Value::integer(INT64_MIN) },
        { "0.1::float4", Value::floating(static_cast<double>(0.1f)) },
        { "'-Infinity'::float8", Value::floating(-std::numeric_limits<double>::infinity()) },
        { "12345.678::numeric", Value::decimal("12345.678") },
        { "0.0001::numeric", Value::decimal("0.0001") },
        { "1.50::numeric(5,2)", Value::decimal("1.50") },
        { "(-0.5)::numeric", Value::decimal("-0.5") },
        { "10000::numeric", Value::decimal("10000") },
        { "'NaN'::numeric", Value::decimal("NaN") },
        { "'Infinity'::numeric", Value::decimal("Infinity") },
        { "123456789012345678901234567890.000000000000000000001::numeric",
            Value::decimal("123456789012345678901234567890.000000000000000000001") },
        // Longer than the small buffer a numeric's text is written into.
        { "('1' || repeat('0', 90) || '.5')::numeric",
            Value::decimal("1" + std::string(90, '0') + ".5") },
        { "'héllo'::text", Value::text("héllo") },
        { "'ab'::char(4)", Value::text("ab  ") },
        { "'x'::name", Value::text("x") },
        // JSON is the server's text, never parsed: json as it was stored (key order, spaces, a
        // repeated key, every digit), jsonb as the server writes it (its key order and spacing).
        { R"('{"b": 1, "a": 1.10, "big": 12345678901234567890123, "b": 2}'::json)",
            Value::json(R"({"b": 1, "a": 1.10, "big": 12345678901234567890123, "b": 2})") },
        { R"('{"b":1, "a": 1.10, "pi": 3.14159265358979323846264, "x": 123456789012345678901234567890.5, "e": 1e2}'::jsonb)",
            Value::json(R"({"a": 1.10, "b": 1, "e": 100, "x": 123456789012345678901234567890.5, )"
                        R"("pi": 3.14159265358979323846264})") },
        { R"(ARRAY['[1.0,  2]', NULL]::json[])", Value::unsupported("_json") },
        { R"(ARRAY['{"k": 0.10}']::jsonb[])", Value::array({ Value::json(R"({"k": 0.10})") }) },
        { "'\\x00ff10'::bytea", Value::bytes({ 0x00, 0xff, 0x10 }) },
        { "'A0EEBC99-9C0B-4EF8-BB6D-6BB9BD380A11'::uuid",
            Value::text("a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11") },
        // Addresses, dates, timestamps and arrays as the server writes them (in UTC).
        { "'10.1.2.3/8'::inet", Value::text("10.1.2.3/8") },
        { "'2001:db8::1/64'::inet", Value::text("2001:db8::1/64") },
        { "'10.0.0.1'::inet", Value::text("10.0.0.1") },
        { "'10.0.0.0/8'::cidr", Value::unsupported("cidr") },
        { "'2001:db8::/32'::cidr", Value::unsupported("cidr") },
        { "'2024-02-29'::date", Value::date(core::Date { 2024, 2, 29 }) },
        { "'1900-01-01'::date", Value::date(core::Date { 1900, 1, 1 }) },
        { "'infinity'::date", Value::text("infinity") },
        { "'0001-01-01 BC'::date", Value::text("0001-01-01 BC") },
        { "'10000-01-01'::date", Value::text("10000-01-01") },
        { "'13:14:15.25'::time",
            Value::time(core::Time { 13 * 3600 + 14 * 60 + 15, 250'000'000 }) },
        // Finite timestamps are UTC instants with their microseconds, whatever the session's
        // time zone; those the shared form cannot hold are the server's text.
        { "'2024-01-01 12:00:00'::timestamp", Value::date_time({ { 2024, 1, 1 }, { 43200, 0 } }) },
        { "'2024-01-01 12:00:00+02'::timestamptz",
            Value::date_time({ { 2024, 1, 1 }, { 36000, 0 } }) },
        { "'1999-12-31 23:59:59.000001+00'::timestamptz",
            Value::date_time({ { 1999, 12, 31 }, { 86399, 1000 } }) },
        { "'2024-05-06 07:08:09.12+00'::timestamptz",
            Value::date_time({ { 2024, 5, 6 }, { 25689, 120'000'000 } }) },
        { "'0044-03-15 12:00:00.5 BC'::timestamp", Value::text("0044-03-15 12:00:00.5 BC") },
        { "'10000-01-01 00:00:00+00'::timestamptz", Value::text("10000-01-01 00:00:00+00") },
        { "'-infinity'::timestamptz", Value::text("-infinity") },
        { "'(3,7)'::tid", Value::text("(3,7)") },
        { "4294967295::oid", Value::integer(4294967295LL) },
        { "'9223372036854775808'::xid8", Value::text("9223372036854775808") },
        { "'ok'::dec_mood", Value::text("ok") },
        { "'A1'::dec_code", Value::text("A1") },
        { "5::dec_count",
            Value::integer(5) }, // the server describes a domain column by its base type
        { "ARRAY[1, 2]::int4[]", Value::array({ Value::integer(1), Value::integer(2) }) },
        { "ARRAY['a', 'b c']::text[]", Value::array({ Value::text("a"), Value::text("b c") }) },
        // An array with a NULL element (but for numeric) or a second dimension is not decoded.
        { "ARRAY['a', NULL]::text[]", Value::unsupported("_text") },
        { "ARRAY[['a'], ['b']]::text[]", Value::unsupported("_text") },
        { "ARRAY[1, NULL]::int4[]", Value::unsupported("_int4") },
        { "ARRAY[[1, 2], [3, 4]]::int4[]", Value::unsupported("_int4") },
        { "'[0:1]={1,NULL}'::int4[]", Value::unsupported("_int4") },
        { "'[0:1]={1,2}'::int4[]", Value::array({ Value::integer(1), Value::integer(2) }) },
        { "ARRAY[[true], [NULL]]::bool[]", Value::unsupported("_bool") },
        { "ARRAY[100000, 1e100, 1.5e-7, NULL]::float8[]", Value::unsupported("_float8") },
        { "ARRAY[0.1, 1234567, NULL]::float4[]", Value::unsupported("_float4") },
        { "ARRAY[1.5, NULL]::numeric[]", Value::array({ Value::decimal("1.5"), Value::null() }) },
        { "ARRAY['10.1.0.0/16']::inet[]", Value::array({ Value::text("10.1.0.0/16") }) },
        { "ARRAY['2024-01-01']::date[]", Value::array({ Value::date(core::Date { 2024, 1, 1 }) }) },
        { "ARRAY['2024-01-01 12:00:00.5']::timestamp[]",
            Value::array({ Value::date_time({ { 2024, 1, 1 }, { 43200, 500'000'000 } }) }) },
        { "ARRAY['2024-01-01 12:00:00.5+00', NULL]::timestamptz[]",
            Value::unsupported("_timestamptz") },
        { "ARRAY['sad', 'ok']::dec_mood[]",
            Value::array({ Value::text("sad"), Value::text("ok") }) },
        { "ARRAY['sad', NULL]::dec_mood[]", Value::unsupported("_dec_mood") },
        { "ARRAY[['sad'], ['ok']]::dec_mood[]", Value::unsupported("_dec_mood") },
        // A type of the user named like a built-in is read as what it is.
        { "'one'::dec_x.int4", Value::text("one") },
        { "ARRAY['one']::dec_x.int4[]", Value::array({ Value::text("one") }) },
        { "'{}'::int4[]", Value::array({}) },
        { "'a:1A fat:2,4B cat:3'::tsvector", Value::text("'a':1A 'cat':3 'fat':2,4B") },
        { "$$it's$$::tsvector", Value::text("'it''s'") },
        { "'fat & (rat | cat)'::tsquery", Value::text("'fat' & ( 'rat' | 'cat' )") },
        { "'!a'::tsquery", Value::text("!'a'") },
        { "'a:*AB'::tsquery", Value::text("'a':*AB") },
        { "'a <2> b'::tsquery", Value::text("'a' <2> 'b'") },
        { "'a <-> (b <-> c)'::tsquery", Value::text("'a' <-> ( 'b' <-> 'c' )") },
    };
    std::string select = "SELECT ";
    // The comma goes before each expression but the first. The order must stay that of the table,
    // since the checks below find a column by its case's index.
    for (std::size_t i = 0; i < std::size(cases); ++i)
        select += (i ? ", " : "") + std::string(cases[i].expr);
    // As values, and packed as the driver decodes them for the results grid.
    for (bool packed : { false, true })
        for (bool row_limited : { false, true }) {
            SCOPED_TRACE(
                std::string(row_limited ? "row-limited" : "single") + (packed ? ", packed" : ""));
            // The names bind to the two fields of Read: r is the result or its error, rows the
            // packed cells.
            auto [r, rows] = read(*c, select, packed, row_limited);
            ASSERT_TRUE(r) << r.error().text();
            if (packed) {
                // Packed cells went to the callback; a row here as well would mean that the same
                // data was kept twice.
                EXPECT_TRUE(r->rows.empty());
            }
            // Stops here when the row is absent, because the loop below reads row 0.
            ASSERT_EQ(rows.size(), 1u);
            // A mismatch does not end the loop, so one run reports all the wrong columns, each
            // with its expression and the value it gave.
            for (std::size_t i = 0; i < std::size(cases); ++i)
                EXPECT_EQ(rows.value(0, i), cases[i].want)
                    << cases[i].expr << " gave "
                    << tarvo_db_core::core::to_json_string(rows.value(0, i));
            // Both the metadata and its key are checked before the next statement reads them.
            ASSERT_TRUE(r->metadata && r->metadata->contains("unsupported_types"));
            // Each name stands once however many cells have it: two cidr cells give one entry. The
            // order is by character code, in which the underscore precedes lower-case letters, so
            // the array types come before cidr.
            EXPECT_EQ((*r->metadata)["unsupported_types"],
                nlohmann::json({ "_bool", "_dec_mood", "_float4", "_float8", "_int4", "_json",
                    "_text", "_timestamptz", "cidr" }));
        }
    // The kind belongs to the column, not to the cell, so the comparisons above would not notice a
    // wrong one.
    EXPECT_EQ(run(*c, "SELECT 'x'::text AS a").columns[0].kind, query::ColumnKind::Text);
    run(*c,
        "DROP TYPE dec_mood CASCADE; DROP DOMAIN dec_code; DROP DOMAIN dec_count; "
        "DROP SCHEMA dec_x CASCADE");
}

// Reads the three vector types as text. The test is skipped on a server that does not offer the
// extension.
TEST(PostgresDecode, VectorValuesNeedTheExtension)
{
    TORVANE_SERVER_ENV(port, "TEST_PG_PORT");
    auto c = connect_or_fail(profile(port, "postgres", "disable"));
    ASSERT_TRUE(c);
    // This view lists what the server could install, whether or not this database has it yet, so a
    // count of 0 means that CREATE EXTENSION would fail.
    auto available
        = run(*c, "SELECT count(*)::int4 FROM pg_available_extensions WHERE name = 'vector'");
    if (available.rows[0][0] == Value::integer(0))
        GTEST_SKIP() << "the vector extension is not installed on this server";
    run(*c, "CREATE EXTENSION IF NOT EXISTS vector");
    auto r = run(
        *c, "SELECT '[1,2.5,0.00001]'::vector, '[1,-2]'::halfvec, '{1:1.5,3:2}/5'::sparsevec");
    // The small element comes back with an exponent: 0.00001 is written 1e-05, while 1 and 2.5
    // keep their short forms.
    EXPECT_EQ(r.rows[0][0], Value::text("[1,2.5,1e-05]"));
    EXPECT_EQ(r.rows[0][1], Value::text("[1,-2]"));
    // A sparse vector is written as index:value pairs, counted from 1, with its number of
    // dimensions after the slash: here elements 1 and 3 of 5.
    EXPECT_EQ(r.rows[0][2], Value::text("{1:1.5,3:2}/5"));
}

// The label-tree types of the ltree extension arrive with a version byte before their text;
// the cell is that text, NULL stays NULL, on the single and the row-limited path alike.
TEST(PostgresDecode, LabelTreeValuesReadAsText)
{
    TORVANE_SERVER_ENV(port, "TEST_PG_PORT");
    auto c = connect_or_fail(profile(port, "postgres", "disable"));
    ASSERT_TRUE(c);
    run(*c, "CREATE EXTENSION IF NOT EXISTS ltree");
    // In the ltxtquery the modifiers go in as *@ and come back as @*, because the server prints
    // them in its own order. The expected text below therefore differs from the literal.
    const std::string select = "SELECT 'top.Science.Astronomy'::ltree, '*.Astro*.*'::lquery, "
                               "'Europe & Russia*@ & !Transportation'::ltxtquery, NULL::ltree";
    for (bool row_limited : { false, true }) {
        SCOPED_TRACE(row_limited ? "row-limited" : "single");
        auto r = row_limited ? c->execute(limited(select, 10))
                             : c->execute(query::QueryRequest::from_statement(select));
        ASSERT_TRUE(r) << r.error().text();
        ASSERT_EQ(r->rows.size(), 1u);
        EXPECT_EQ(r->rows[0][0], Value::text("top.Science.Astronomy"));
        EXPECT_EQ(r->rows[0][1], Value::text("*.Astro*.*"));
        EXPECT_EQ(r->rows[0][2], Value::text("Europe & Russia@* & !Transportation"));
        // In the binary format a NULL has a length of -1 and no bytes, so it has no version byte
        // to take off either.
        EXPECT_EQ(r->rows[0][3], Value::null());
        // The cells count as decoded, so the result must not name their types as unsupported.
        EXPECT_FALSE(r->metadata && r->metadata->contains("unsupported_types"));
    }
}

// Bounds a cell at 1 MiB and checks, for text, bytes and JSON, that the cell keeps its beginning
// and knows its full size. Each case runs as values and packed, and the first one again with the
// bound lifted.
TEST(PostgresDecode, HugeCellKeepsItsFirstPartAndSize)
{
    TORVANE_SERVER_ENV(port, "TEST_PG_PORT");
    auto c = connect_or_fail(profile(port, "postgres", "disable"));
    ASSERT_TRUE(c);
    constexpr std::size_t mib = 1u << 20;
    // The two-byte character straddles the 1 MiB mark: the text part ends before it.
    const std::string a_part(mib - 1, 'a');
    // The opening {"k": " takes 7 bytes, so mib - 7 letters fill the kept part to exactly 1 MiB.
    // The cut falls inside the string, so this part is not valid JSON by itself.
    const std::string json_part = "{\"k\": \"" + std::string(mib - 7, 'x');
    struct Case {
        const char* expr;
        // A cut value holds the kept part and the size in bytes of the whole: 1048575 + 2 +
        // 2097152 is 3 * mib + 1 for the text, and 7 + 3145728 + 2 is 3 * mib + 9 for the JSON.
        // The last case is exactly 1 MiB and comes back as ordinary text, so the bound itself
        // still fits.
        Value want;
    } cases[] = {
        { "repeat('a', 1048575) || 'é' || repeat('b', 2097152)",
            Value::cut_text(a_part, 3 * mib + 1) },
        { "(repeat('a', 1048575) || 'é' || repeat('b', 2097152))::varchar",
            Value::cut_text(a_part, 3 * mib + 1) },
        { "decode(repeat('ff', 3145728), 'hex')",
            Value::cut_bytes(std::vector<std::uint8_t>(mib, 0xff), 3 * mib) },
        { "('{\"k\": \"' || repeat('x', 3145728) || '\"}')::jsonb",
            Value::cut_json(json_part, 3 * mib + 9) },
        { "('{\"k\": \"' || repeat('x', 3145728) || '\"}')::json",
            Value::cut_json(json_part, 3 * mib + 9) },
        { "repeat('s', 1048576)", Value::text(std::string(mib, 's')) },
    };
    // Needs a name to stay alive through the loop; an unnamed temporary would be gone at the end
    // of this statement.
    const core::CellBytesScope bounded(*c, mib);
    for (const auto& k : cases) {
        const std::string sql = std::string("SELECT ") + k.expr;
        const auto plain = run(*c, sql);
        ASSERT_EQ(plain.rows.size(), 1u) << k.expr;
        // Compared inside EXPECT_TRUE because EXPECT_EQ would print both values on a failure, a
        // megabyte or more each.
        EXPECT_TRUE(plain.rows[0][0] == k.want) << k.expr;
        // Checked apart from the value so that a failure shows the two sizes. A value that was not
        // cut has size 0 here.
        EXPECT_EQ(plain.rows[0][0].cut_size(), k.want.cut_size()) << k.expr;
        // The console's path: cells written packed as they are decoded.
        query::PackedRows packed;
        auto r = c->execute_packed(query::QueryRequest::from_statement(sql),
            [&](query::PackedRows&& rows) -> core::DbResult<void> {
                packed.splice(std::move(rows));
                return {};
            });
        ASSERT_TRUE(r) << r.error().text();
        ASSERT_EQ(packed.size(), 1u) << k.expr;
        EXPECT_TRUE(packed.value(0, 0) == k.want) << k.expr;
    }
    // Zero lifts the bound: the same expression now arrives whole, all 3 * mib + 1 bytes of it,
    // and is not marked as cut.
    c->set_cell_bytes(0);
    const auto whole = run(*c, std::string("SELECT ") + cases[0].expr);
    ASSERT_EQ(whole.rows.size(), 1u);
    EXPECT_EQ(whole.rows[0][0].cut_size(), 0u);
    EXPECT_EQ(whole.rows[0][0].get_if<core::Text>()->text.size(), 3 * mib + 1);
}

// A cell of a type without a decoder here is NULL when NULL and otherwise unsupported with its
// type's name, on every path that reads rows, inside a transaction block as outside it, and the
// result names each such type once.
TEST(PostgresDecode, TypesWithoutADecoderAreUnsupported)
{
    TORVANE_SERVER_ENV(port, "TEST_PG_PORT");
    auto c = connect_or_fail(profile(port, "postgres", "disable"));
    ASSERT_TRUE(c);
    // The value 1 is stored twice so that ANALYZE finds a repeated value to put into
    // most_common_vals, which the anyarray case reads. With distinct values alone that column
    // would be NULL.
    run(*c,
        "DROP TABLE IF EXISTS dec_none; DROP TYPE IF EXISTS dec_pair; "
        "CREATE TYPE dec_pair AS (n int, t text); CREATE TABLE dec_none (v int4); "
        "INSERT INTO dec_none VALUES (1), (1), (2); ANALYZE dec_none");
    struct Case {
        std::string value; // a value of the type
        std::string type; // the column type's name
        std::string null; // a NULL of the type; empty where none can be written
    };
    const std::vector<Case> cases = {
        { "'1 day 02:00'::interval", "interval", "NULL::interval" },
        { "'1.50'::money", "money", "NULL::money" },
        { "'10.0.0.0/8'::cidr", "cidr", "NULL::cidr" },
        { "'08:00:2b:01:02:03'::macaddr", "macaddr", "NULL::macaddr" },
        { "'08:00:2b:01:02:03:04:05'::macaddr8", "macaddr8", "NULL::macaddr8" },
        { "'(1.5,-2)'::point", "point", "NULL::point" },
        { "'((0,0),(1,0),(0,1))'::polygon", "polygon", "NULL::polygon" },
        { "'<a>x</a>'::xml", "xml", "NULL::xml" },
        { "'12:00+02'::timetz", "timetz", "NULL::timetz" },
        { "B'101'::bit(3)", "bit", "NULL::bit(3)" },
        { "B'10110'::varbit", "varbit", "NULL::varbit" },
        { "'[1,5)'::int4range", "int4range", "NULL::int4range" },
        { "'[2024-01-01,2024-02-01)'::tsrange", "tsrange", "NULL::tsrange" },
        { "'{[1,3), [5,7)}'::int4multirange", "int4multirange", "NULL::int4multirange" },
        { "ROW(1, 'a b')::dec_pair", "dec_pair", "NULL::dec_pair" },
        { "ROW(1, 'x y', NULL)", "record", "" },
        { "ARRAY['1 day']::interval[]", "_interval", "NULL::interval[]" },
        { "pg_sleep(0)", "void", "" },
        // A statistics view's array of any element type.
        { "(SELECT most_common_vals FROM pg_stats WHERE tablename = 'dec_none' AND "
          "attname = 'v')",
            "anyarray", "" },
    };
    // The select and want grow together, one entry per column. A case adds its value and, if it
    // has one, its NULL: interval takes columns 0 and 1, while record takes a single column. The
    // 19 cases make 35 columns, so a column's number is not a case's index.
    std::string select = "SELECT ";
    std::vector<Value> want;
    std::set<std::string> names;
    for (const auto& k : cases) {
        select += (want.empty() ? "" : ", ") + k.value;
        want.push_back(Value::unsupported(k.type));
        // The set is sorted and free of duplicates, the same form in which the result lists the
        // names.
        names.insert(k.type);
        if (!k.null.empty()) {
            select += ", " + k.null;
            want.push_back(Value::null());
        }
    }
    for (bool in_block : { false, true })
        for (bool packed : { false, true })
            for (bool row_limited : { false, true }) {
                SCOPED_TRACE(std::string(row_limited ? "row-limited" : "single")
                    + (packed ? ", packed" : "") + (in_block ? ", in a transaction" : ""));
                // The insert gives the block something to lose, which shows whether the read ended
                // the transaction.
                if (in_block)
                    run(*c, "BEGIN; INSERT INTO dec_none VALUES (9)");
                auto [r, rows] = read(*c, select, packed, row_limited);
                ASSERT_TRUE(r) << r.error().text();
                ASSERT_EQ(rows.size(), 1u);
                for (std::size_t i = 0; i < want.size(); ++i)
                    EXPECT_EQ(rows.value(0, i), want[i])
                        << "column " << i << " gave "
                        << tarvo_db_core::core::to_json_string(rows.value(0, i));
                ASSERT_TRUE(r->metadata && r->metadata->contains("unsupported_types"));
                EXPECT_EQ((*r->metadata)["unsupported_types"], nlohmann::json(names));
                if (in_block) {
                    // The block is the user's as it was, its insert in place.
                    EXPECT_EQ(
                        run(*c, "SELECT count(*)::int4 FROM dec_none WHERE v = 9").rows.at(0).at(0),
                        Value::integer(1));
                    // Also guards the next round: had the read committed the block, this ROLLBACK
                    // would leave the 9 in the table and the next count would be 2.
                    run(*c, "ROLLBACK");
                }
            }

    // Two interval cells and one money cell name interval and money, once each and in order; a
    // result without such a cell names none.
    const auto two = run(*c, "SELECT '1 day'::interval, 1.5::money, '2 days'::interval, 1");
    // The names are taken from the rows directly and then from the metadata, and the two must
    // agree.
    EXPECT_EQ(tarvo_db_postgres::driver::unsupported_type_names(two.rows),
        (std::set<std::string> { "interval", "money" }));
    ASSERT_TRUE(two.metadata && two.metadata->contains("unsupported_types"));
    EXPECT_EQ((*two.metadata)["unsupported_types"], nlohmann::json({ "interval", "money" }));
    // A NULL interval is a plain NULL cell, so its type is not named although it has no decoder.
    const auto none = run(*c, "SELECT NULL::interval, 1");
    EXPECT_TRUE(tarvo_db_postgres::driver::unsupported_type_names(none.rows).empty());
    EXPECT_FALSE(none.metadata && none.metadata->contains("unsupported_types"));
    run(*c, "DROP TABLE dec_none; DROP TYPE dec_pair");
}
