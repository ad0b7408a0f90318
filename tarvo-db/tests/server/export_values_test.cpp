// Exports of a second engine's values: a MariaDB page written whole, each field as the mariadb
// client prints it (long texts, exact decimals, fractions of seconds, JSON), and its SQL inserts
// run again by the client.

#include "testing/server_env.hpp"
#include "testing/temp_dir.hpp"

#include "tarvo-db/extract/extract.hpp"
#include "tarvo-db/session.hpp"
#include "tarvo-db/tests/server/server_clients.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>

using namespace tarvo_db;
using tarvo_core::model::Database;
using tarvo_core::model::DbEngine;
using namespace tarvo_db_server_tests;
using tarvo_db_core::core::SchemaObjectKind;

TEST(ExportValues, AMariadbPageIsWrittenWholeAndItsInsertsRunAgain)
{
    TORVANE_SERVER_ENV(port, "TEST_MARIADB_PORT");
    auto s = open(DbEngine::Mariadb, port);
    ASSERT_TRUE(s);
    const auto run = [&](const std::string& sql) {
        auto r = s->run_impl(sql, 500);
        EXPECT_TRUE(r) << sql << ": " << (r ? "" : r.error());
        return r.has_value();
    };
    run("DROP TABLE IF EXISTS export_whole, export_again");
    run("CREATE TABLE export_whole (id int PRIMARY KEY, long_text text, big decimal(40,10), "
        "f double, at datetime(6), doc json)");
    run("CREATE TABLE export_again LIKE export_whole");
    run("INSERT INTO export_whole VALUES (1, CONCAT(REPEAT('ab\\\\c \\'é', 500), 'end'), "
        "123456789012345678901234567890.0123456789, 0.1, '2024-01-02 03:04:05.123456', "
        "'{\\\"k\\\": [1, 2]}'), (2, NULL, NULL, NULL, NULL, NULL)");
    const ObjectSummary table { "export_whole", "appdb",
        tarvo_db_core::core::SchemaObjectKind::Table };
    auto page = s->browse({ table, "", "id", 0, 10 });
    ASSERT_TRUE(page) << page.error();
    const std::string tsv = extract::extract(
        DbEngine::Mariadb, "export_whole", *page, { "doc" }, extract::Extractor::OneRow, {});
    // One-row writes the fields as they are, joined by ", ": line for line the client's output
    // of the same columns joined the same way.
    const std::string client = mariadb(port,
        "SELECT CONCAT_WS(', ', id, COALESCE(long_text, ''), COALESCE(big, ''), COALESCE(f, ''), "
        "COALESCE(at, '')) FROM export_whole ORDER BY id");
    EXPECT_EQ(tsv, client);
    // The JSON document stays a document.
    const auto json = nlohmann::json::parse(extract::extract(
        DbEngine::Mariadb, "export_whole", *page, {}, extract::Extractor::Json, {}));
    EXPECT_EQ(json[0]["doc"], nlohmann::json::parse(R"({"k": [1, 2]})"));
    EXPECT_EQ(json[0]["at"], "2024-01-02T03:04:05.123456");

    // The inserts put the same rows into a copy of the table.
    std::string inserts = extract::extract(
        DbEngine::Mariadb, "export_again", *page, {}, extract::Extractor::SqlInsertMultirow, {});
    ASSERT_TRUE(run(inserts)) << inserts.substr(0, 300);
    EXPECT_EQ(mariadb(port,
                  "SELECT COUNT(*) FROM (SELECT id, long_text, big, f, at, doc FROM export_whole "
                  "UNION SELECT id, long_text, big, f, at, doc FROM export_again) u"),
        "2\n");
    run("DROP TABLE export_whole, export_again");
}

// The SQL inserts of a page of MariaDB's awkward values run into a twin table with the mariadb
// client, each value the same bytes there (compared by HEX): binary values, a BIT, a POINT and
// JSON, one statement a row and the multirow form.
TEST(ExportValues, MariadbInsertsReplayByteForByte)
{
    TORVANE_SERVER_ENV(port, "TEST_MARIADB_PORT");
    auto s = open(DbEngine::Mariadb, port);
    ASSERT_TRUE(s);
    const std::string cols = "id, HEX(vb), HEX(bl), HEX(bt), HEX(ST_AsBinary(pt)), HEX(doc), "
                             "HEX(tx)";
    mariadb(port,
        "DROP TABLE IF EXISTS replay_src, replay_twin; CREATE TABLE replay_src (id int PRIMARY "
        "KEY, vb varbinary(16), bl blob, bt bit(10), pt point, doc json, tx text); "
        "INSERT INTO replay_src VALUES (1, x'00ff27', x'5c', b'1000000001', POINT(1.5, -2), "
        "'{\"k\": \"\\\\u00e9\\\\\\\\\"}', 'it''s \\\\ é'), (2, x'', x'', b'0', POINT(0, 0), "
        "'[]', ''), (3, x'5c', NULL, NULL, NULL, NULL, NULL)");
    const std::string source = mariadb(port, "SELECT " + cols + " FROM replay_src ORDER BY id");
    ASSERT_EQ(std::count(source.begin(), source.end(), '\n'), 3) << source;
    const ObjectSummary table { "replay_src", "appdb",
        tarvo_db_core::core::SchemaObjectKind::Table };
    auto page = s->browse({ table, "", "id", 0, 10 });
    ASSERT_TRUE(page) << page.error();
    for (auto e : { extract::Extractor::SqlInserts, extract::Extractor::SqlInsertMultirow }) {
        mariadb(port, "DROP TABLE IF EXISTS replay_twin; CREATE TABLE replay_twin LIKE replay_src");
        const std::string inserts
            = extract::extract(DbEngine::Mariadb, "replay_twin", *page, {}, e, {});
        EXPECT_EQ(mariadb(port, inserts), "") << inserts;
        EXPECT_EQ(mariadb(port, "SELECT " + cols + " FROM replay_twin ORDER BY id"), source)
            << inserts;
    }
    mariadb(port, "DROP TABLE replay_src, replay_twin");
}

namespace {

// A table's rows as the engine's client prints them, each value by its storage and its bytes.
struct Replay {
    std::string (*client)(const std::string& where, const std::string& sql);
    std::string where;
    std::string select; // the columns to compare, by id
};

// Copies a page of `src` as both insert forms, runs each into the twin `twin` (made by `make`)
// with the engine's client and compares the twin's rows with the source's.
void replay(DbSession& s, DbEngine engine, const ObjectSummary& src, const std::string& twin,
    const std::string& make, const Replay& r)
{
    const std::string source
        = r.client(r.where, "SELECT " + r.select + " FROM " + src.name + " ORDER BY id");
    auto page = s.browse({ src, "", "id", 0, 50 });
    ASSERT_TRUE(page) << page.error();
    ASSERT_EQ(extract::unwritable_cell(engine, *page, {}), std::nullopt);
    for (auto e : { extract::Extractor::SqlInserts, extract::Extractor::SqlInsertMultirow }) {
        EXPECT_EQ(r.client(r.where, make), "");
        const std::string inserts = extract::extract(engine, twin, *page, {}, e, {});
        EXPECT_EQ(r.client(r.where, inserts), "") << inserts;
        EXPECT_EQ(
            r.client(r.where, "SELECT " + r.select + " FROM " + twin + " ORDER BY id"), source)
            << inserts;
    }
}

std::string sqlite(const std::string& file, const std::string& sql)
{
    return client("sqlite3 -batch -bail '" + file + "'", sql);
}

} // namespace

// The SQL inserts of a page of SQLite's awkward values, run by the sqlite3 shell into a twin,
// store each value with the same storage class and bytes: blobs (the empty one too), texts with
// quotes, backslashes and line breaks, the integers at the ends of 64 bits, reals to the last
// bit (a negative zero where no column affinity turns it into an integer), and values of a
// column without a type, whose storage class is the value's own.
TEST(ExportValues, SqliteInsertsReplayByteForByte)
{
    torvane_testing::TempDir dir;
    const std::string file = (dir.path / "replay.db").string();
    const std::string make_twin = "DROP TABLE IF EXISTS replay_twin; CREATE TABLE replay_twin "
                                  "(id INTEGER PRIMARY KEY, b BLOB, t TEXT, i INTEGER, r REAL, "
                                  "n NUMERIC, a);";
    ASSERT_EQ(sqlite(file,
                  "CREATE TABLE replay_src (id INTEGER PRIMARY KEY, b BLOB, t TEXT, i INTEGER, "
                  "r REAL, n NUMERIC, a); INSERT INTO replay_src VALUES "
                  "(1, x'00ff27', 'it''s \\ é', 9223372036854775807, 0.1, 12.50, x'5c'), "
                  "(2, x'', '', -9223372036854775808, 1e308, 1e-5, -0.0), "
                  "(3, x'5c', 'two' || char(10) || 'lines' || char(13), 0, 2.5e-300, '0012', "
                  "'007'), (4, NULL, NULL, NULL, NULL, NULL, 7), (5, NULL, 'x', NULL, -1.5, "
                  "NULL, 0.30000000000000004), (6, NULL, NULL, NULL, NULL, NULL, 'NULL')"),
        "");
    tarvo_core::model::Database d;
    d.engine = DbEngine::Sqlite;
    d.file = file;
    auto s = DbSession::open(d);
    ASSERT_TRUE(s) << s.error();
    std::string select = "id";
    for (const char* c : { "b", "t", "i", "r", "n", "a" })
        select += fmt::format(", typeof({0}), CASE typeof({0}) WHEN 'real' THEN "
                              "hex(ieee754_to_blob({0})) ELSE hex({0}) END",
            c);
    replay(**s, DbEngine::Sqlite, { "replay_src", std::nullopt, SchemaObjectKind::Table },
        "replay_twin", make_twin, { sqlite, file, select });
}

// The same for ClickHouse with clickhouse-client, by the hex of each value's text: strings with
// NUL bytes, quotes and backslashes, a FixedString padded with NULs, Float64 and Float32 with their
// shortest digits and negative zero, Decimal, the UInt64 and Int64 ends, dates and date-times, a
// UUID, an Enum, arrays and Nullable values.
TEST(ExportValues, ClickhouseInsertsReplayByteForByte)
{
    TORVANE_SERVER_ENV(port, "TEST_CLICKHOUSE_SHIM_PORT");
    TORVANE_SERVER_ENV(native, "TEST_CLICKHOUSE_TCP_PORT");
    auto s = open(DbEngine::Clickhouse, port);
    ASSERT_TRUE(s);
    const std::string columns = "(id UInt32, s String, fs FixedString(3), f Float64, g Float32, "
                                "d Decimal(20, 4), u UInt64, i Int64, day Date, at DateTime, "
                                "uid UUID, e Enum8('a' = 1, 'it''s' = 2), arr Array(String), "
                                "ns Nullable(String), nf Nullable(Float64)) ENGINE = MergeTree "
                                "ORDER BY id";
    ASSERT_EQ(clickhouse(native,
                  "DROP TABLE IF EXISTS replay_src; CREATE TABLE replay_src " + columns
                      + "; INSERT INTO replay_src VALUES (1, 'it\\'s \\\\ é', "
                        "'a\\0b', 0.1, 0.1, -12.5, 18446744073709551615, "
                        "-9223372036854775808, '2024-02-29', '2024-02-03 12:00:00', "
                        "'01234567-89ab-cdef-0123-456789abcdef', 'it\\'s', ['x', 'y\\'z', ''], "
                        "NULL, NULL), (2, '', '', -0., -0., 0, 0, 9223372036854775807, "
                        "'1970-01-01', '1970-01-01 00:00:01', "
                        "'00000000-0000-0000-0000-000000000000', 'a', [], 'two\\nlines', -0.), "
                        "(3, 'a\\0\\nb', 'xyz', 1e308, 3.4028235e38, "
                        "99999999999999.9999, 1, -1, '2100-12-31', '2100-12-31 23:59:59', "
                        "'ffffffff-ffff-ffff-ffff-ffffffffffff', 'a', ['\\t'], '', "
                        "2.2250738585072014e-308)"),
        "");
    std::string select = "id";
    for (const char* c :
        { "s", "fs", "f", "g", "d", "u", "i", "day", "at", "uid", "e", "arr", "ns", "nf" })
        select += fmt::format(", hex(toString({0}))", c);
    replay(*s, DbEngine::Clickhouse, { "replay_src", "default", SchemaObjectKind::Table },
        "replay_twin",
        "DROP TABLE IF EXISTS replay_twin; CREATE TABLE replay_twin " + columns + ";",
        { clickhouse, native, select });
    clickhouse(native, "DROP TABLE replay_src; DROP TABLE replay_twin");
}

// A ClickHouse String whose bytes are not UTF-8 reaches the program as U+FFFD (the server's JSON
// answers replace them): its copy is refused by its row and column, as is such a string inside an
// array, while the server still holds the bytes (clickhouse-client's hex).
TEST(ExportValues, AClickhouseStringThatIsNotUtf8IsRefusedByItsCell)
{
    TORVANE_SERVER_ENV(port, "TEST_CLICKHOUSE_SHIM_PORT");
    TORVANE_SERVER_ENV(native, "TEST_CLICKHOUSE_TCP_PORT");
    auto s = open(DbEngine::Clickhouse, port);
    ASSERT_TRUE(s);
    ASSERT_EQ(clickhouse(native,
                  "DROP TABLE IF EXISTS bytes_src; CREATE TABLE bytes_src (id UInt32, s String, "
                  "a Array(String)) ENGINE = MergeTree ORDER BY id; INSERT INTO bytes_src "
                  "SELECT 1, 'né', ['x']; INSERT INTO bytes_src SELECT 2, unhex('ff00c3'), ['y']; "
                  "INSERT INTO bytes_src SELECT 3, 'z', [unhex('c3')]"),
        "");
    const ObjectSummary table { "bytes_src", "default", SchemaObjectKind::Table };
    auto page = s->browse({ table, "", "id", 0, 10 });
    ASSERT_TRUE(page) << page.error();
    EXPECT_EQ(extract::unwritable_cell(DbEngine::Clickhouse, *page, {}),
        "Row 2, column \"s\": its value holds U+FFFD, which the server sends in place of bytes "
        "that are not UTF-8, so it could not be read exactly and cannot be written");
    EXPECT_EQ(extract::unwritable_cell(DbEngine::Clickhouse, *page, { "s" }),
        "Row 3, column \"a\": its value holds U+FFFD, which the server sends in place of bytes "
        "that are not UTF-8, so it could not be read exactly and cannot be written");
    EXPECT_EQ(extract::unwritable_cell(DbEngine::Clickhouse, *page, { "s", "a" }), std::nullopt);
    EXPECT_EQ(
        clickhouse(native, "SELECT hex(s) FROM bytes_src ORDER BY id"), "6EC3A9\nFF00C3\n7A\n");
    clickhouse(native, "DROP TABLE bytes_src");
}
