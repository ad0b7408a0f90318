// Grid writes on tables keyed by each type whose text does not compare equal to the value: an
// edit and a delete must find their rows by the key the page read, and an insert must land,
// judged with each server's own client, one table per key type.

#include "testing/server_env.hpp"
#include "testing/temp_dir.hpp"

#include "tarvo-db/session.hpp"
#include "tarvo-db/tests/server/server_clients.hpp"

#include <gtest/gtest.h>

#include <functional>

using namespace tarvo_db;
using tarvo_core::model::DbEngine;
using tarvo_db_core::core::SchemaObjectKind;
using namespace tarvo_db_server_tests;

namespace {

struct KeyCase {
    std::string type;
    std::string rows[3]; // SQL literals, inserted with n = 1, 2, 3 and browsed by n
    std::string typed; // a new row's key as typed into the grid
    std::string shown[3]; // the client's text of rows 0 and 2 and the new row
    std::string text = "k"; // the key's text in the client
};

// Edits n of the first row, deletes the second and inserts a new one for each case, each in a
// table of its own; `cli` runs SQL with the server's client.
void write_each(DbSession& s, const std::string& schema, const std::vector<KeyCase>& cases,
    const std::function<std::string(const std::string&)>& cli)
{
    int index = 0;
    for (const auto& k : cases) {
        const std::string table = "grid_key_" + std::to_string(index++);
        SCOPED_TRACE(k.type);
        EXPECT_EQ(cli("DROP TABLE IF EXISTS " + table + "; CREATE TABLE " + table + " (k " + k.type
                      + " PRIMARY KEY, n int); INSERT INTO " + table + " VALUES (" + k.rows[0]
                      + ", 1), (" + k.rows[1] + ", 2), (" + k.rows[2] + ", 3);"),
            "");
        const ObjectSummary object { table, schema, SchemaObjectKind::Table };
        auto page = s.browse({ object, "", "n", 0, 10 });
        ASSERT_TRUE(page) << page.error();
        ASSERT_EQ(page->row_count(), 3u);
        auto written = s.write_changes(object, *page,
            { RowChange { RowChange::Edit { "n", std::string("100"), 0 } },
                RowChange { RowChange::Delete { 1 } },
                RowChange { RowChange::Insert {
                    { { "k", std::string(k.typed) }, { "n", std::string("9") } } } } });
        EXPECT_TRUE(written) << written.error().message;
        EXPECT_EQ(cli("SELECT " + k.text + ", n FROM " + table + " ORDER BY n;"),
            k.shown[1] + "\t3\n" + k.shown[2] + "\t9\n" + k.shown[0] + "\t100\n");
        cli("DROP TABLE " + table + ";");
    }
}

} // namespace

// Instants with zones other than the session's, fractions, NaN, bytes, padded chars, networks
// and dates BC, judged with psql's text of each key.
TEST(GridKeyWrites, PostgresFindsRowsOnEveryKeyType)
{
    TORVANE_SERVER_ENV(port, "TEST_PG_PORT");
    auto s = open(DbEngine::Postgres, port);
    ASSERT_TRUE(s);
    const std::vector<KeyCase> cases = {
        { "timestamptz",
            { "'2024-02-03 12:00:00.123456+05:30'", "'2024-02-04 00:00:01+00'",
                "'2030-01-01 00:00:00-08'" },
            "2031-05-06 07:08:09+02",
            { "2024-02-03 06:30:00.123456+00", "2030-01-01 08:00:00+00",
                "2031-05-06 05:08:09+00" } },
        { "timestamp(3)", { "'2024-02-03 12:00:00.125'", "'2024-02-04'", "'infinity'" },
            "2031-05-06 07:08:09.5",
            { "2024-02-03 12:00:00.125", "infinity", "2031-05-06 07:08:09.5" } },
        { "numeric(10,2)", { "-2.25", "0.1", "12345678.99" }, "7.5",
            { "-2.25", "12345678.99", "7.50" } },
        { "numeric", { "'NaN'", "1.10", "123456789012345678901234567890.5" }, "-0.000",
            { "NaN", "123456789012345678901234567890.5", "0.000" } },
        { "uuid",
            { "'00000000-0000-0000-0000-000000000001'", "'61F0C404-5CB3-11E7-907B-A6006AD3DBA0'",
                "'ffffffff-ffff-ffff-ffff-ffffffffffff'" },
            "11111111-2222-3333-4444-555555555555",
            { "00000000-0000-0000-0000-000000000001", "ffffffff-ffff-ffff-ffff-ffffffffffff",
                "11111111-2222-3333-4444-555555555555" } },
        { "bytea", { "'\\x00ff27'", "'\\x'", "'\\x5c'" }, "\\xabcd",
            { "\\x00ff27", "\\x5c", "\\xabcd" } },
        { "float8", { "0.1", "-0.5", "1e300" }, "2.5", { "0.1", "1e+300", "2.5" } },
        { "real", { "0.1", "-0.5", "3.4e38" }, "2.5", { "0.1", "3.4e+38", "2.5" } },
        { "char(5)", { "'ab'", "'x'", "'zzz'" }, "q", { "ab   ", "zzz  ", "q    " } },
        { "inet", { "'10.0.0.1'", "'::1'", "'192.168.0.0/16'" }, "10.1.2.3/8",
            { "10.0.0.1", "192.168.0.0/16", "10.1.2.3/8" } },
        { "date", { "'2024-02-29'", "'-infinity'", "'4713-01-01 BC'" }, "2025-12-31",
            { "2024-02-29", "4713-01-01 BC", "2025-12-31" } },
    };
    write_each(*s, "public", cases, [&](const std::string& sql) {
        return psql(port, "SET client_min_messages TO warning; " + sql);
    });
}

// A key of a type the page cannot read (an interval, a time with its zone, a bit string) cannot
// find its row: an edit and a delete of such a row are refused before anything is sent, saying
// why, and the rows stay as they were.
TEST(GridKeyWrites, PostgresWritesNothingByAKeyItCannotRead)
{
    TORVANE_SERVER_ENV(port, "TEST_PG_PORT");
    auto s = open(DbEngine::Postgres, port);
    ASSERT_TRUE(s);
    const std::pair<const char*, const char*> keys[] = { { "interval", "'1 day 02:00'" },
        { "timetz", "'12:00:00+05:30'" }, { "bit(3)", "B'101'" }, { "varbit", "B'0101'" } };
    for (const auto& [type, literal] : keys) {
        SCOPED_TRACE(type);
        EXPECT_EQ(psql(port,
                      std::string("SET client_min_messages TO warning; DROP TABLE IF EXISTS "
                                  "grid_key_odd; CREATE TABLE grid_key_odd (k ")
                          + type + " PRIMARY KEY, n int); INSERT INTO grid_key_odd VALUES ("
                          + literal + ", 1);"),
            "");
        const ObjectSummary object { "grid_key_odd", "public", SchemaObjectKind::Table };
        auto page = s->browse({ object, "", "n", 0, 10 });
        ASSERT_TRUE(page) << page.error();
        ASSERT_EQ(page->row_count(), 1u);
        for (const auto& change : { RowChange { RowChange::Edit { "n", std::string("100"), 0 } },
                 RowChange { RowChange::Delete { 0 } } }) {
            auto written = s->write_changes(object, *page, { change });
            ASSERT_FALSE(written);
            EXPECT_EQ(written.error().message,
                "The key column k holds a "
                    + std::string(type).substr(0, std::string(type).find('('))
                    + " value that cannot be read here, so this row cannot be changed; nothing "
                      "was written.");
        }
        EXPECT_EQ(psql(port, "SELECT n FROM grid_key_odd;"), "1\n");
    }
    psql(port, "DROP TABLE grid_key_odd;");
}

// A FLOAT key is compared as a FLOAT (the double the client reads, 0.1, is no FLOAT the column
// holds) and a BIT takes a typed number; fractions, binary padding, YEAR, ENUM, UUID and INET6
// keys besides, judged with the mariadb client.
TEST(GridKeyWrites, MariadbFindsRowsOnEveryKeyType)
{
    TORVANE_SERVER_ENV(port, "TEST_MARIADB_PORT");
    auto s = open(DbEngine::Mariadb, port);
    ASSERT_TRUE(s);
    const std::vector<KeyCase> cases = {
        { "datetime(6)",
            { "'2024-02-03 12:00:00.123456'", "'2024-02-04 00:00:01'", "'9999-12-31 23:59:59'" },
            "2031-05-06 07:08:09.5",
            { "2024-02-03 12:00:00.123456", "9999-12-31 23:59:59.000000",
                "2031-05-06 07:08:09.500000" } },
        { "timestamp(3)", { "'2024-02-03 12:00:00.125'", "'2024-02-04'", "'2030-01-01'" },
            "2031-05-06 07:08:09",
            { "2024-02-03 12:00:00.125", "2030-01-01 00:00:00.000", "2031-05-06 07:08:09.000" } },
        { "time(3)", { "'-838:59:59'", "'00:00:01'", "'12:00:00.5'" }, "07:08:09",
            { "-838:59:59.000", "12:00:00.500", "07:08:09.000" } },
        { "decimal(10,2)", { "-2.25", "0.1", "12345678.99" }, "7.5",
            { "-2.25", "12345678.99", "7.50" } },
        { "binary(3)", { "x'00ff27'", "x'00'", "x'5c'" }, "ab", { "00FF27", "5C0000", "616200" },
            "HEX(k)" },
        { "varbinary(8)", { "x'00ff27'", "x''", "x'5c'" }, "q'", { "00FF27", "5C", "7127" },
            "HEX(k)" },
        { "double", { "0.1", "-0.5", "1e300" }, "2.5", { "0.1", "1e300", "2.5" } },
        { "float", { "0.1", "-0.5", "3.4e38" }, "2.5", { "0.1", "3.4e38", "2.5" } },
        { "bit(3)", { "b'101'", "b'000'", "b'111'" }, "3", { "5", "7", "3" }, "k + 0" },
        { "char(5)", { "'ab'", "'x'", "'zzz'" }, "q", { "ab", "zzz", "q" } },
        { "year", { "1901", "2000", "2155" }, "2024", { "1901", "2155", "2024" } },
        { "enum('a','b''s','c')", { "'a'", "'b''s'", "'c'" }, "b's", { "a", "c", "b's" } },
        { "uuid",
            { "'00000000-0000-0000-0000-000000000001'", "'61F0C404-5CB3-11E7-907B-A6006AD3DBA0'",
                "'ffffffff-ffff-ffff-ffff-ffffffffffff'" },
            "11111111-2222-3333-4444-555555555555",
            { "00000000-0000-0000-0000-000000000001", "ffffffff-ffff-ffff-ffff-ffffffffffff",
                "11111111-2222-3333-4444-555555555555" } },
        { "inet6", { "'::1'", "'::ffff:10.0.0.1'", "'ffff::1'" }, "fe80::2",
            { "::1", "ffff::1", "fe80::2" } },
    };
    write_each(*s, "appdb", cases, [&](const std::string& sql) { return mariadb(port, sql); });
}

// Keys of each affinity, a column without a type holding values of several storage classes
// included, judged by each key's storage class and bytes in the sqlite3 shell.
TEST(GridKeyWrites, SqliteFindsRowsOnEveryKeyType)
{
    torvane_testing::TempDir dir;
    const std::string file = (dir.path / "keys.db").string();
    tarvo_core::model::Database d;
    d.engine = DbEngine::Sqlite;
    d.file = file;
    auto s = DbSession::open(d);
    ASSERT_TRUE(s) << s.error();
    std::vector<KeyCase> cases = {
        { "REAL", { "0.1", "-0.5", "1e300" }, "2.5", { "real 0.1", "real 1.0e+300", "real 2.5" } },
        { "BLOB", { "x'00ff27'", "x''", "x'5c'" }, "ab",
            { "blob 00FF27", "blob 5C", "text 6162" } },
        { "NUMERIC", { "1.50", "'x y'", "12345678901234567890" }, "7.25",
            { "real 1.5", "real 1.23456789012346e+19", "real 7.25" } },
        { "", { "x'00'", "0.5", "'07'" }, "8", { "blob 00", "text 3037", "text 38" } },
        { "TEXT", { "'it''s'", "'a\\b'", "' '" }, "new'",
            { "text 69742773", "text 20", "text 6E657727" } },
    };
    for (auto& k : cases)
        k.text = "typeof(k) || ' ' || CASE typeof(k) WHEN 'real' THEN printf('%!.15g', k) ELSE "
                 "hex(k) END";
    write_each(**s, "main", cases, [&](const std::string& sql) {
        return client("sqlite3 -batch -bail -separator '\t' '" + file + "'", sql);
    });
}
