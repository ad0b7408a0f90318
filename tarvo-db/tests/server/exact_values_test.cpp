// Values as the server holds them, through the session the grid uses: a page read, copied and
// exported, and edits written back, each judged by the server's own client (psql, mariadb,
// clickhouse-client). JSON cells are the server's text; numbers keep every digit and their
// trailing zeros, past 2^53, past 64 bits and past a double's 17 digits.

#include "testing/env_guard.hpp"
#include "testing/server_env.hpp"

#include "db/core/data/json_read.hpp"
#include "tarvo-db/extract/extract.hpp"
#include "tarvo-db/session.hpp"
#include "tarvo-db/tests/server/server_clients.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <map>
#include <unistd.h>

using namespace tarvo_db;
using tarvo_core::model::Database;
using tarvo_core::model::DbEngine;
using tarvo_db_core::core::SchemaObjectKind;
using namespace tarvo_db_server_tests;

namespace {

void run(DbSession& s, const std::string& sql)
{
    auto r = s.run_impl(sql, 500);
    ASSERT_TRUE(r) << sql << ": " << r.error();
}

// The page's rows in TSV without a header: each field the whole value as the grid holds it.
std::string tsv(DbEngine engine, const Grid& page)
{
    return extract::extract(engine, "t", page, {}, extract::Extractor::Tsv, {});
}

std::string cell_text(const Grid& page, std::size_t row, std::size_t column)
{
    return page.cell(row, column).edit_text().value_or("<null>");
}

} // namespace

// A json cell is its stored text, a jsonb cell the server's text of it, in the grid, in a copy,
// in an export and in the editor; an edit of one key of the editor's text writes exactly what
// was typed, and nothing else of the row changes.
TEST(ExactValues, PostgresJsonIsTheServersText)
{
    TORVANE_SERVER_ENV(port, "TEST_PG_PORT");
    auto s = open(DbEngine::Postgres, port);
    ASSERT_TRUE(s);
    run(*s, "DROP TABLE IF EXISTS exact_json");
    run(*s,
        "CREATE TABLE exact_json (id int PRIMARY KEY, j json, b jsonb, note text); "
        "INSERT INTO exact_json VALUES (1, '{\"b\": 1, \"a\": 1.10, \"big\": "
        "12345678901234567890123, \"b\": 2}', '{\"b\": 1, \"a\": 1.10, \"pi\": "
        "3.14159265358979323846264, \"x\": 123456789012345678901234567890.5}', 'first'), "
        "(2, '[1.0,\n  {\"z\": 1e-30}]', '[1e400, 0.000000000000000000001]', 'second')");
    const ObjectSummary table { "exact_json", "public", SchemaObjectKind::Table };
    auto page = s->browse({ table, "", "id", 0, 10 });
    ASSERT_TRUE(page) << page.error();
    const std::string server = psql(port, "SELECT id, j, b, note FROM exact_json ORDER BY id");
    // Every field of the copy and of the export is the server's, byte for byte.
    const std::string copied = tsv(DbEngine::Postgres, *page);
    std::string expected = server;
    // TSV writes a line feed inside a field as \n.
    expected.replace(expected.find("[1.0,\n"), 6, "[1.0,\\n");
    EXPECT_EQ(copied, expected);
    EXPECT_EQ(
        cell_text(*page, 0, 1), R"({"b": 1, "a": 1.10, "big": 12345678901234567890123, "b": 2})");
    EXPECT_EQ(cell_text(*page, 0, 2),
        R"({"a": 1.10, "b": 1, "x": 123456789012345678901234567890.5, "pi": 3.14159265358979323846264})");
    // The JSON export embeds each document as the server wrote it.
    const std::string exported = extract::extract(
        DbEngine::Postgres, "exact_json", *page, {}, extract::Extractor::Json, {});
    EXPECT_NE(exported.find(R"("j": {"b": 1, "a": 1.10, "big": 12345678901234567890123, "b": 2})"),
        std::string::npos)
        << exported;
    EXPECT_NE(exported.find(R"("b": [1)" + std::string(400, '0') + ", 0.000000000000000000001]"),
        std::string::npos)
        << exported;

    // The editor starts from the cell's text; one key changed there is all that changes.
    const std::string row_before = psql(port, "SELECT j::text, note FROM exact_json WHERE id = 1");
    std::string edited = cell_text(*page, 0, 2);
    edited.replace(edited.find("\"b\": 1"), 6, "\"b\": 3");
    const std::string typed_json = "{\"b\": 1,   \"a\": 1.10, \"b\": 2, \"n\": 1e400}";
    auto written = s->write_changes(table, *page,
        { { RowChange::Edit { "b", edited, 0 } }, { RowChange::Edit { "j", typed_json, 1 } } });
    ASSERT_TRUE(written) << written.error().message;
    EXPECT_EQ(*written, 2u);
    EXPECT_EQ(psql(port, "SELECT b FROM exact_json WHERE id = 1"),
        R"({"a": 1.10, "b": 3, "x": 123456789012345678901234567890.5, "pi": 3.14159265358979323846264})"
        "\n");
    EXPECT_EQ(psql(port, "SELECT j FROM exact_json WHERE id = 2"), typed_json + "\n");
    EXPECT_EQ(psql(port, "SELECT j::text, note FROM exact_json WHERE id = 1"), row_before);
    EXPECT_EQ(psql(port, "SELECT b, note FROM exact_json WHERE id = 2"),
        "[1" + std::string(400, '0') + ", 0.000000000000000000001]\tsecond\n");
    run(*s, "DROP TABLE exact_json");
}

// PostgreSQL numbers past 2^53, past 64 bits, with more than 17 digits and with trailing zeros,
// read, exported and written back by an edit.
TEST(ExactValues, PostgresNumbersKeepTheirDigits)
{
    TORVANE_SERVER_ENV(port, "TEST_PG_PORT");
    auto s = open(DbEngine::Postgres, port);
    ASSERT_TRUE(s);
    run(*s, "DROP TABLE IF EXISTS exact_numbers");
    run(*s,
        "CREATE TABLE exact_numbers (id int8 PRIMARY KEY, n numeric, scaled numeric(40,10), "
        "f float8, note text); "
        "INSERT INTO exact_numbers VALUES (9007199254740993, "
        "123456789012345678901234567890.123456789, 1.5000000000, 0.30000000000000004, 'a'), "
        "(-9223372036854775808, 1.10, 0, 1e300, 'b')");
    const ObjectSummary table { "exact_numbers", "public", SchemaObjectKind::Table };
    auto page = s->browse({ table, "", "id", 0, 10 });
    ASSERT_TRUE(page) << page.error();
    EXPECT_EQ(tsv(DbEngine::Postgres, *page),
        psql(port, "SELECT id, n, scaled, f, note FROM exact_numbers ORDER BY id"));
    // Typed numbers go back as typed: a trailing zero, a value past 64 bits, 25 digits.
    auto written = s->write_changes(table, *page,
        { { RowChange::Edit { "n", "2.50", 0 } }, { RowChange::Edit { "note", "edited", 0 } },
            { RowChange::Edit { "n", "-98765432109876543210987654321", 1 } },
            { RowChange::Edit { "scaled", "3.1415926535", 1 } },
            { RowChange::Edit { "f", "0.1000000000000000055511151231257827", 1 } } });
    ASSERT_TRUE(written) << written.error().message;
    EXPECT_EQ(psql(port, "SELECT id, n, scaled, f::text, note FROM exact_numbers ORDER BY id"),
        "-9223372036854775808\t2.50\t0.0000000000\t1e+300\tedited\n"
        "9007199254740993\t-98765432109876543210987654321\t3.1415926535\t0.1\ta\n");
    run(*s, "DROP TABLE exact_numbers");
}

// A Redshift connection (the PostgreSQL server stands in for one) shows JSON and numbers as
// the server's text too.
TEST(ExactValues, RedshiftJsonAndNumbersAreTheServersText)
{
    TORVANE_SERVER_ENV(port, "TEST_PG_PORT");
    Database d = entry(DbEngine::Redshift, port);
    d.ssl = tarvo_core::model::DbSsl::Require;
    auto opened = DbSession::open(d);
    ASSERT_TRUE(opened) << opened.error();
    auto& s = **opened;
    const std::string sql = "SELECT '{\"b\": 1, \"a\": 1.10, \"b\": 2}'::json AS j, "
                            "'{\"b\": 1, \"pi\": 3.14159265358979323846264}'::jsonb AS b, "
                            "123456789012345678901234567890.10::numeric AS n, "
                            "9007199254740993::int8 AS i";
    auto ran = s.run_impl(sql, 10);
    ASSERT_TRUE(ran) << ran.error();
    ASSERT_TRUE(ran->grid);
    EXPECT_EQ(tsv(DbEngine::Redshift, *ran->grid), psql(port, sql));
}

// MariaDB DECIMAL(65,30), BIGINT UNSIGNED and DOUBLE read, exported and written back.
TEST(ExactValues, MariadbNumbersKeepTheirDigits)
{
    TORVANE_SERVER_ENV(port, "TEST_MARIADB_PORT");
    auto s = open(DbEngine::Mariadb, port);
    ASSERT_TRUE(s);
    run(*s, "DROP TABLE IF EXISTS exact_numbers");
    run(*s,
        "CREATE TABLE exact_numbers (id bigint unsigned PRIMARY KEY, d decimal(65,30), "
        "f double, note text)");
    run(*s,
        "INSERT INTO exact_numbers VALUES (18446744073709551615, "
        "12345678901234567890123456789012345.123456789012345678901234567890, 0.1, 'a'), "
        "(9007199254740993, 1.1, 2.5, 'b')");
    const ObjectSummary table { "exact_numbers", "appdb", SchemaObjectKind::Table };
    auto page = s->browse({ table, "", "id", 0, 10 });
    ASSERT_TRUE(page) << page.error();
    EXPECT_EQ(tsv(DbEngine::Mariadb, *page),
        mariadb(port, "SELECT id, d, f, note FROM exact_numbers ORDER BY id"));
    const std::string inserts = extract::extract(
        DbEngine::Mariadb, "exact_numbers", *page, {}, extract::Extractor::SqlInserts, {});
    EXPECT_NE(inserts.find("18446744073709551615, "
                           "12345678901234567890123456789012345.123456789012345678901234567890"),
        std::string::npos)
        << inserts;
    // The row of the largest key is found by it; every digit typed is written.
    auto written = s->write_changes(table, *page,
        { { RowChange::Edit { "note", "edited", 1 } },
            { RowChange::Edit { "d",
                "-99999999999999999999999999999999999.999999999999999999999999999999", 0 } } });
    ASSERT_TRUE(written) << written.error().message;
    EXPECT_EQ(mariadb(port, "SELECT id, d, f, note FROM exact_numbers ORDER BY id"),
        "9007199254740993\t-99999999999999999999999999999999999.999999999999999999999999999999\t"
        "2.5\tb\n"
        "18446744073709551615\t12345678901234567890123456789012345.123456789012345678901234567890"
        "\t0.1\tedited\n");
    run(*s, "DROP TABLE exact_numbers");
}

// ClickHouse Decimal(38, 10), UInt64 past Int64 and arrays of decimals read, and edited by
// the key of such a row.
TEST(ExactValues, ClickhouseNumbersKeepTheirDigits)
{
    TORVANE_SERVER_ENV(port, "TEST_CLICKHOUSE_SHIM_PORT");
    TORVANE_SERVER_ENV(native, "TEST_CLICKHOUSE_TCP_PORT");
    auto s = open(DbEngine::Clickhouse, port);
    ASSERT_TRUE(s);
    run(*s, "DROP TABLE IF EXISTS exact_numbers");
    run(*s,
        "CREATE TABLE exact_numbers (id UInt64, d Decimal(38, 10), i Int64, "
        "a Array(Decimal(38, 10)), note String) ENGINE = MergeTree ORDER BY id");
    run(*s,
        "INSERT INTO exact_numbers VALUES (18446744073709551615, "
        "1234567890123456789012345678.1234567890, -9223372036854775808, "
        "[1.10, 1234567890123456789012345678.5], 'a'), (9007199254740993, 1.1, 9007199254740993, "
        "[], 'b')");
    const ObjectSummary table { "exact_numbers", "default", SchemaObjectKind::Table };
    auto page = s->browse({ table, "", "id", 0, 10 });
    ASSERT_TRUE(page) << page.error();
    EXPECT_EQ(cell_text(*page, 1, 1), "1234567890123456789012345678.1234567890");
    EXPECT_EQ(page->values.value(1, 3),
        Value::array({ Value::decimal("1.1000000000"),
            Value::decimal("1234567890123456789012345678.5000000000") }));
    EXPECT_EQ(tsv(DbEngine::Clickhouse, *page),
        clickhouse(native, "SELECT id, d, i, a, note FROM default.exact_numbers ORDER BY id"));
    // The key past Int64 finds its row; the decimals typed are written to the digit.
    auto written = s->write_changes(table, *page,
        { { RowChange::Edit { "d", "-9999999999999999999999999999.9999999999", 1 } },
            { RowChange::Edit { "note", "edited", 1 } }, { RowChange::Edit { "d", "2.50", 0 } } });
    ASSERT_TRUE(written) << written.error().message;
    EXPECT_EQ(clickhouse(native, "SELECT id, d, i, a, note FROM default.exact_numbers ORDER BY id"),
        "9007199254740993\t2.5000000000\t9007199254740993\t[]\tb\n"
        "18446744073709551615\t-9999999999999999999999999999.9999999999\t-9223372036854775808\t"
        "[1.1000000000,1234567890123456789012345678.5000000000]\tedited\n");
    run(*s, "DROP TABLE exact_numbers");
}

namespace {

// A raw request to the DynamoDB test server, past the front that checks signatures (the server
// itself checks none): the service's own answer, as bytes.
std::string dynalite(const std::string& target, const std::string& body)
{
    return client("curl -s http://127.0.0.1:" + env("TEST_DYNAMODB_RAW_PORT")
            + "/ -H 'X-Amz-Date: 20240101T000000Z' -H 'Authorization: AWS4-HMAC-SHA256 "
              "Credential=TEST/20240101/us-east-1/dynamodb/aws4_request, SignedHeaders=host, "
              "Signature=00' -H 'Content-Type: application/x-amz-json-1.0' -H 'X-Amz-Target: "
              "DynamoDB_20120810."
            + target + "' --data-binary @-",
        body);
}

// Each attribute of the item GetItem answers, as the service wrote it (type and content).
std::map<std::string, std::string> stored_item(const std::string& table, const std::string& key)
{
    const auto answer = nlohmann::json::parse(
        dynalite("GetItem", R"({"TableName":")" + table + R"(","Key":)" + key + "}"), nullptr,
        false);
    std::map<std::string, std::string> out;
    if (answer.is_object() && answer.contains("Item"))
        for (const auto& [name, attribute] : answer["Item"].items())
            out[name] = attribute.dump();
    return out;
}

} // namespace

// DynamoDB numbers of 38 digits, past 64 bits and past 2^53 read into cells, exported, and
// written back by the console's update and by the driver's document update: the edited
// attribute stays a Number with every digit, every other attribute is as it was, byte for byte
// and of its type.
TEST(ExactValues, DynamoNumbersKeepTheirDigitsAndTheirType)
{
    TORVANE_SERVER_ENV(port, "TEST_DYNAMODB_PORT");
    TORVANE_SERVER_ENV(raw_port, "TEST_DYNAMODB_RAW_PORT");
    TORVANE_SERVER_ENV(key, "TEST_DYNAMODB_ACCESS_KEY");
    TORVANE_SERVER_ENV(secret, "TEST_DYNAMODB_SECRET_KEY");
    torvane_testing::EnvGuard aws;
    aws.set("AWS_ACCESS_KEY_ID", key.c_str());
    aws.set("AWS_SECRET_ACCESS_KEY", secret.c_str());
    dynalite("DeleteTable", R"({"TableName":"exact_numbers"})");
    dynalite("CreateTable",
        R"({"TableName":"exact_numbers","AttributeDefinitions":[{"AttributeName":"id","AttributeType":"N"}],)"
        R"("KeySchema":[{"AttributeName":"id","KeyType":"HASH"}],"BillingMode":"PAY_PER_REQUEST"})");
    const std::string item_key = R"({"id":{"N":"12345678901234567890123456789012345678"}})";
    const std::string put = dynalite("PutItem",
        R"({"TableName":"exact_numbers","Item":{"id":{"N":"12345678901234567890123456789012345678"},)"
        R"("pi":{"N":"3.1415926535897932384626433832795028"},"past53":{"N":"9007199254740993"},)"
        R"("tiny":{"N":"0.000000000000000000000000000000000001"},"s":{"S":"text"},"b":{"B":"AAEC/w=="},)"
        R"("ns":{"NS":["1","12345678901234567890123"]},"ss":{"SS":["x","y"]},)"
        R"("m":{"M":{"k":{"N":"-99999999999999999999.5"}}},"l":{"L":[{"N":"1e-5"},{"BOOL":true}]}}})");
    ASSERT_EQ(put, "{}");
    const auto before = stored_item("exact_numbers", item_key);
    ASSERT_EQ(before.size(), 10u);

    Database d;
    d.engine = DbEngine::Dynamo;
    d.region = "us-east-1";
    d.endpoint = "http://127.0.0.1:" + port;
    auto opened = DbSession::open(d);
    ASSERT_TRUE(opened) << opened.error();
    auto& s = **opened;
    const ObjectSummary table { "exact_numbers", "dynamodb", SchemaObjectKind::Table };
    auto page = s.browse({ table, "", "", 0, 10 });
    ASSERT_TRUE(page) << page.error();
    ASSERT_EQ(page->row_count(), 1u);
    std::map<std::string, Value> cells;
    for (std::size_t c = 0; c < page->columns.size(); ++c)
        cells[page->columns[c].name] = page->values.value(0, c);
    EXPECT_EQ(cells["id"], Value::decimal("12345678901234567890123456789012345678"));
    EXPECT_EQ(cells["pi"], Value::decimal("3.1415926535897932384626433832795028"));
    EXPECT_EQ(cells["past53"], Value::integer(9007199254740993));
    const std::string exported = extract::extract(
        DbEngine::Dynamo, "exact_numbers", *page, {}, extract::Extractor::Json, {});
    for (const char* digits : { "\"id\": 12345678901234567890123456789012345678",
             "\"pi\": 3.1415926535897932384626433832795028", "\"past53\": 9007199254740993",
             "\"tiny\": 0.000000000000000000000000000000000001" })
        EXPECT_NE(exported.find(digits), std::string::npos) << digits << " in " << exported;

    // The console's update of one attribute, its numbers past what a double holds.
    auto updated = s.run_impl(R"({"op":"update","table":"exact_numbers",)"
                              R"("key":{"id":12345678901234567890123456789012345678},)"
                              R"("update":{"pi":2.7182818284590452353602874713526625}})",
        500);
    ASSERT_TRUE(updated) << updated.error();
    auto after = stored_item("exact_numbers", item_key);
    EXPECT_EQ(after["pi"], R"({"N":"2.7182818284590452353602874713526625"})");
    for (const auto& [name, attribute] : before) {
        if (name != "pi") {
            EXPECT_EQ(after[name], attribute) << name;
        }
    }

    // The driver's document update with the values a cell holds: a decimal stays a Number.
    auto& connection = s.connection();
    tarvo_db_core::data::DocumentUpdate change;
    change.collection = "exact_numbers";
    change.database = "dynamodb";
    change.filter = *tarvo_db_core::data::read_json_exact(
        R"({"id": 12345678901234567890123456789012345678})", 8);
    change.update = *tarvo_db_core::data::read_json_exact(
        R"({"past53": -12345678901234567890.50, "tiny": 9007199254740993})", 8);
    auto done = connection.update_document(change);
    ASSERT_TRUE(done) << done.error().text();
    after = stored_item("exact_numbers", item_key);
    EXPECT_EQ(after["past53"], R"({"N":"-12345678901234567890.5"})");
    EXPECT_EQ(after["tiny"], R"({"N":"9007199254740993"})");
    for (const auto& [name, attribute] : before) {
        if (name != "pi" && name != "past53" && name != "tiny") {
            EXPECT_EQ(after[name], attribute) << name;
        }
    }
    dynalite("DeleteTable", R"({"TableName":"exact_numbers"})");
}

// MongoDB Int64 past 2^53 and Decimal128 with 34 digits or trailing zeros, written from the
// console as Extended JSON, read into cells and exported with every digit and their types.
TEST(ExactValues, MongoInt64AndDecimal128KeepTheirDigits)
{
    TORVANE_SERVER_ENV(port, "TEST_MONGO_PORT");
    Database d;
    d.engine = DbEngine::Mongo;
    d.host = "127.0.0.1";
    d.port = static_cast<std::uint16_t>(std::stoi(port));
    d.database = "exact_values_" + std::to_string(::getpid());
    d.ssl = tarvo_core::model::DbSsl::Disable;
    auto opened = DbSession::open(d);
    ASSERT_TRUE(opened) << opened.error();
    auto& s = **opened;
    auto inserted
        = s.run_impl(R"(db.numbers.insertOne({"long": {"$numberLong": "9007199254740993"},)"
                     R"( "max": {"$numberLong": "9223372036854775807"},)"
                     R"( "dec": {"$numberDecimal": "1234567890123456789012345678901234"},)"
                     R"( "zeros": {"$numberDecimal": "1.100"}, "plain": 9223372036854775807}))",
            10);
    ASSERT_TRUE(inserted) << inserted.error();
    const ObjectSummary collection { "numbers", d.database, SchemaObjectKind::Table };
    auto page = s.browse({ collection, "", "", 0, 10 });
    ASSERT_TRUE(page) << page.error();
    ASSERT_EQ(page->row_count(), 1u);
    std::map<std::string, Value> cells;
    for (std::size_t c = 0; c < page->columns.size(); ++c)
        cells[page->columns[c].name] = page->values.value(0, c);
    EXPECT_EQ(cells["long"], Value::integer(9007199254740993));
    EXPECT_EQ(cells["max"], Value::integer(INT64_MAX));
    EXPECT_EQ(cells["plain"], Value::integer(INT64_MAX));
    EXPECT_EQ(cells["dec"], Value::decimal("1234567890123456789012345678901234"));
    EXPECT_EQ(cells["zeros"], Value::decimal("1.100"));
    const std::string exported = extract::extract(DbEngine::Mongo, "numbers", *page, { "_id" },
        extract::Extractor::Csv, { true, false, false });
    std::map<std::string, std::string> fields;
    const auto header_end = exported.find('\n');
    std::vector<std::string> names, values;
    for (auto* list : { &names, &values }) {
        const std::string line
            = list == &names ? exported.substr(0, header_end) : exported.substr(header_end + 1);
        std::size_t at = 0;
        for (std::size_t comma; (comma = line.find_first_of(",\n", at)) != std::string::npos;
             at = comma + 1)
            list->push_back(line.substr(at, comma - at));
        if (at < line.size())
            list->push_back(line.substr(at));
    }
    ASSERT_EQ(names.size(), values.size()) << exported;
    for (std::size_t i = 0; i < names.size(); ++i)
        fields[names[i]] = values[i];
    EXPECT_EQ(fields["long"], "9007199254740993");
    EXPECT_EQ(fields["dec"], "1234567890123456789012345678901234");
    EXPECT_EQ(fields["zeros"], "1.100");
    // The console's find reads them the same way.
    auto found = s.run_impl("db.numbers.find({}, {_id: 0, long: 1, dec: 1})", 10);
    ASSERT_TRUE(found && found->grid) << (found ? "no grid" : found.error());
    EXPECT_EQ(tsv(DbEngine::Mongo, *found->grid),
        "1234567890123456789012345678901234\t9007199254740993\n");
    (void)s.run_impl("db.dropDatabase()", 1);
}

// A negative zero keeps its sign in the grid, a CSV and a JSON export wherever the engine holds
// one: PostgreSQL's float8, float4 and their arrays, ClickHouse's Float64 and Float32 alone,
// Nullable, in an array and in a tuple, SQLite's real. (MariaDB stores no negative zero.)
TEST(ExactValues, ANegativeZeroKeepsItsSign)
{
    struct Case {
        DbEngine engine;
        const char* port_variable;
        std::string sql;
        std::string csv;
        std::string json;
    };
    const Case cases[] = {
        { DbEngine::Postgres, "TEST_PG_PORT",
            "SELECT '-0'::float8 AS f, '-0'::float4 AS r, ARRAY['-0'::float8, 1] AS a",
            "-0,-0,\"{-0,1}\"\n", R"({"f": -0, "r": -0, "a": [-0,1]})" },
        { DbEngine::Clickhouse, "TEST_CLICKHOUSE_SHIM_PORT",
            "SELECT -0. AS f, toFloat32(-0.) AS r, toNullable(-0.) AS n, [-0., 1.5] AS a, "
            "tuple(-0., 'x') AS t",
            "-0,-0,-0,\"[-0,1.5]\",\"[-0,\"\"x\"\"]\"\n",
            R"({"f": -0, "r": -0, "n": -0, "a": [-0,1.5], "t": [-0,"x"]})" },
        { DbEngine::Sqlite, "", "SELECT -0.0 AS f", "-0\n", R"({"f": -0})" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.engine));
        std::shared_ptr<DbSession> s;
        if (c.engine == DbEngine::Sqlite) {
            Database d;
            d.engine = DbEngine::Sqlite;
            d.file = ":memory:";
            auto opened = DbSession::open(d);
            ASSERT_TRUE(opened) << opened.error();
            s = *opened;
        } else {
            const char* port = std::getenv(c.port_variable);
            if (!port || !*port)
                continue;
            s = open(c.engine, port);
        }
        ASSERT_TRUE(s);
        auto r = s->run_impl(c.sql, 10);
        ASSERT_TRUE(r && r->grid) << c.sql << ": " << (r ? "no grid" : r.error());
        EXPECT_EQ(
            extract::extract(c.engine, "t", *r->grid, {}, extract::Extractor::Csv, {}), c.csv);
        EXPECT_EQ(extract::extract(c.engine, "t", *r->grid, {}, extract::Extractor::Json, {}),
            "[\n  " + c.json + "\n]\n");
    }
}
