// The ClickHouse driver against the real 18.16 server: directly, where a request exactly as
// the driver writes it meets the old server's "Unknown setting", and through the shim in
// front of it (testing/clickhouse-shim), which speaks the newer HTTP interface the driver
// sends while the real engine answers: types, errors, system tables, parts, processes,
// metrics and KILL QUERY.

#include "testing/run_command.hpp"
#include "testing/server_env.hpp"

#include "db/clickhouse/driver/clickhouse_driver.hpp"
#include "db/clickhouse/driver/connection.hpp"
#include "db/clickhouse/driver/http.hpp"
#include "db/clickhouse/instance_catalog/instance_catalog.hpp"
#include "tarvo-db/session.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

namespace {

using namespace tarvo_db_clickhouse;
using namespace tarvo_db_clickhouse::driver;
namespace core = tarvo_db_core::core;
namespace query = tarvo_db_core::query;
using core::Value;
using Clock = std::chrono::steady_clock;

// The port is text because it comes straight from the environment. The profile carries no
// password; the test that needs one passes it beside the profile.
core::ConnectionProfile profile(const std::string& port, const std::string& user = "default",
    const std::string& database = "default")
{
    core::ConnectionProfile p;
    p.config.kind = core::DriverKind::ClickHouse;
    p.config.options["url"] = "http://127.0.0.1:" + port;
    p.config.user = user;
    p.config.database = database;
    return p;
}

// A failed connection is recorded and given back as null, so a caller has to check the pointer
// with ASSERT_TRUE before using it.
std::unique_ptr<core::Connection> connect(
    const std::string& port, const std::string& database = "default")
{
    auto c = driver::ClickHouseDriver().connect(profile(port, "default", database));
    EXPECT_TRUE(c) << c.error().text();
    return c ? std::move(*c) : nullptr;
}

// A failed statement gives an empty result and lets the test go on. Callers therefore read the
// rows through at(), which throws when there is none, or assert the number of rows first.
query::QueryResult run(core::Connection& c, const std::string& sql)
{
    auto r = c.execute(query::QueryRequest::from_statement(sql));
    EXPECT_TRUE(r) << sql << ": " << (r ? "" : r.error().text());
    return r ? std::move(*r) : query::QueryResult {};
}

// DDL with the settings the old server wants for LowCardinality, straight over HTTP.
void ddl(const std::string& port, const std::string& sql)
{
    auto e = http::parse_endpoint("http://127.0.0.1:" + port);
    // A fatal assertion leaves only this function: the test is marked as failed, but its caller
    // goes on to the next statement.
    ASSERT_TRUE(e);
    http::ClickHouseHttpClient client(
        *e, "default", "default", std::chrono::seconds(30), std::nullopt);
    // The setting travels with this one request, so each statement brings it along.
    auto r = client.execute_with_settings(sql, std::nullopt, false, std::nullopt,
        { { "allow_experimental_low_cardinality_type", "1" } });
    ASSERT_TRUE(r) << sql << ": " << r.error().text();
}

// One database per test, filled with a MergeTree table of the types the grid must read.
std::string fixture(const std::string& shim, const std::string& db)
{
    // The order matters on a second run: the database may be left from the last one, the table is
    // dropped and filled anew so that it holds exactly two rows, and the view, which refers to the
    // table by name, can stay. Names are qualified because this client's own database is default.
    ddl(shim, "CREATE DATABASE IF NOT EXISTS " + db);
    ddl(shim, "DROP TABLE IF EXISTS " + db + ".cells");
    // The partition key is the month of d and the sorting key has toDate(ts) before id. The tests
    // of the badges, the storage hints and the partitions assert these expressions and the twelve
    // columns by position, so a column is best added with those tests at hand.
    ddl(shim,
        "CREATE TABLE " + db
            + ".cells (id UInt64, n Nullable(Int32), arr Array(String), "
              "tup Tuple(UInt8, String), dec Decimal(10, 2), uid UUID, e Enum8('a' = 1, 'b' = 2), "
              "lc LowCardinality(String), fs FixedString(3), ts DateTime, d Date, big UInt64) "
              "ENGINE = MergeTree PARTITION BY toYYYYMM(d) ORDER BY (toDate(ts), id)");
    // The two rows hold the edges: a NULL beside a negative number, a filled array beside an empty
    // one, the largest UInt64, and 'de', one byte short of its FixedString(3). Their dates lie in
    // March and April, which makes two partitions.
    ddl(shim,
        "INSERT INTO " + db
            + ".cells VALUES (1, NULL, ['x', 'y'], (7, 's'), 12.34, "
              "'61f0c404-5cb3-11e7-907b-a6006ad3dba0', 'b', 'low', 'abc', '2024-03-01 10:00:00', "
              "'2024-03-01', "
              "18446744073709551615), (2, -5, [], (0, ''), -1.5, "
              "'00000000-0000-0000-0000-000000000001', 'a', 'x', "
              "'de', '2024-04-02 00:00:01', '2024-04-02', 3)");
    // The view gives the listing a second object, of another kind, that sorts after cells.
    ddl(shim, "CREATE VIEW IF NOT EXISTS " + db + ".recent AS SELECT id FROM " + db + ".cells");
    return db;
}

TEST(ClickHouseOldServer, RequestAsWrittenMeetsUnknownSetting)
{
    // This is the server's own port, with no shim between, so the new settings reach a server that
    // does not know them.
    TORVANE_SERVER_ENV(port, "TEST_CLICKHOUSE_HTTP_PORT");
    const auto start = Clock::now();
    auto c = driver::ClickHouseDriver().connect(profile(port));
    ASSERT_FALSE(c);
    // The refusal is an answer, so it has to come at once and not after some time-out.
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(2));
    const auto text = c.error().text();
    // date_time_output_format is the first setting after the database in the request, hence the
    // one the server names.
    EXPECT_EQ(text.rfind("Connection failed: Unknown setting date_time_output_format", 0), 0u)
        << text;
    EXPECT_NE(text.find("Code: 115"), std::string::npos) << text;
}

TEST(ClickHouseShim, CellsOfAMergeTreeTable)
{
    TORVANE_SERVER_ENV(shim, "TEST_CLICKHOUSE_SHIM_PORT");
    const auto db = fixture(shim, "ch_cells");
    auto c = connect(shim, db);
    ASSERT_TRUE(c);
    // The same first row is read without a limit and with a limit of 1 and has to come out the
    // same, value by value. The table has two rows, so the limited reading is the truncated one.
    for (bool limited : { false, true }) {
        auto req = query::QueryRequest::from_statement("SELECT * FROM cells ORDER BY id");
        if (limited)
            req.row_limit = 1;
        auto r = c->execute(req);
        ASSERT_TRUE(r) << r.error().text();
        ASSERT_EQ(r->rows.size(), limited ? 1u : 2u);
        EXPECT_EQ(r->rows_truncated(), limited);
        const auto& row = r->rows[0];
        ASSERT_EQ(row.size(), 12u);
        EXPECT_EQ(row[0], Value::integer(1));
        EXPECT_EQ(row[1], Value::null());
        // Arrays and tuples both come as array values; the members of the tuple keep their own
        // types, an integer and a text.
        EXPECT_EQ(row[2], Value::array({ Value::text("x"), Value::text("y") }));
        EXPECT_EQ(row[3], Value::array({ Value::integer(7), Value::text("s") }));
        EXPECT_EQ(row[4], Value::decimal("12.34"));
        EXPECT_EQ(row[5], Value::text("61f0c404-5cb3-11e7-907b-a6006ad3dba0"));
        EXPECT_EQ(row[6], Value::text("b"));
        EXPECT_EQ(row[7], Value::text("low"));
        EXPECT_EQ(row[8], Value::text("abc"));
        // The time of day is in seconds since midnight: 10:00:00 is 10 * 3600 = 36000.
        EXPECT_EQ(row[9], Value::date_time({ { 2024, 3, 1 }, { 36000, 0 } }));
        EXPECT_EQ(row[10], Value::date({ 2024, 3, 1 }));
        // 18446744073709551615 is beyond a signed 64-bit integer, so the value is carried as a
        // decimal, while the column's kind stays Integer.
        EXPECT_EQ(row[11], Value::decimal("18446744073709551615"));
        EXPECT_TRUE(r->columns[1].nullable);
        EXPECT_EQ(r->columns[7].type_name, "LowCardinality(String)");
        EXPECT_EQ(r->columns[11].kind, query::ColumnKind::Integer);
    }
    auto second = run(*c, "SELECT fs, n FROM cells WHERE id = 2");
    // The server pads a FixedString with zero bytes. The length of 3 is spelled out because the
    // literal alone would end at the first of them.
    EXPECT_EQ(second.rows.at(0).at(0), Value::text(std::string("de\0", 3)));
    EXPECT_EQ(second.rows.at(0).at(1), Value::integer(-5));
    // With the ceiling at Read the statement is refused under the server's readonly setting. The
    // count that follows shows that the table is still there with both rows.
    auto ro = query::QueryRequest::from_statement("DROP TABLE cells");
    ro.enforce_ceiling = true;
    ro.ceiling = query::ExecutionClassification::Read;
    auto refused = c->execute(ro);
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().text().find("readonly"), std::string::npos) << refused.error().text();
    EXPECT_EQ(run(*c, "SELECT count() FROM cells").rows.at(0).at(0), Value::integer(2));
}

TEST(ClickHouseShim, ErrorsFromRealBodies)
{
    TORVANE_SERVER_ENV(shim, "TEST_CLICKHOUSE_SHIM_PORT");
    TORVANE_SERVER_ENV(pw, "TEST_PASSWORD");
    // The prefix makes the text differ from the real password whatever that is.
    tarvo_base::SecretString wrong("not-" + pw);
    auto denied = driver::ClickHouseDriver().connect_with_password(profile(shim, "app"), &wrong);
    ASSERT_FALSE(denied);
    EXPECT_EQ(denied.error().kind(), core::DbErrorKind::Authentication);
    // The message is the server's sentence alone; its number is kept apart as the code.
    EXPECT_EQ(denied.error().formatted()->message, "Wrong password for user app");
    EXPECT_EQ(denied.error().formatted()->code, "193");
    tarvo_base::SecretString right(pw);
    EXPECT_TRUE(driver::ClickHouseDriver().connect_with_password(profile(shim, "app"), &right));
    auto c = connect(shim);
    ASSERT_TRUE(c);
    // The name is not qualified, so the server looks in the connection's database, default, and
    // says so in its message.
    auto missing = c->execute(query::QueryRequest::from_statement("SELECT * FROM nosuch_table"));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().formatted()->message, "Table default.nosuch_table doesn't exist.");
    EXPECT_EQ(missing.error().formatted()->code, "60");
    auto syntax = c->execute(query::QueryRequest::from_statement("SELEC 1"));
    ASSERT_FALSE(syntax);
    EXPECT_EQ(syntax.error().formatted()->code, "62");
    // Only the beginning is compared: after the position the server goes on to quote the
    // statement.
    EXPECT_EQ(
        syntax.error().formatted()->message.rfind("Syntax error: failed at position 1", 0), 0u);
    // Code 42, a wrong number of arguments, is ClickHouse's own number: it has no SQLSTATE
    // class, and the statement's error is no syntax error.
    auto arguments
        = c->execute(query::QueryRequest::from_statement("SELECT toDate('2024-01-01', 1, 2)"));
    ASSERT_FALSE(arguments);
    EXPECT_EQ(arguments.error().formatted()->code, "42");
    EXPECT_EQ(arguments.error().kind(), core::DbErrorKind::Query) << arguments.error().text();
    // None of the refused statements has cost the connection.
    EXPECT_TRUE(c->ping());
}

// A streamed answer whose statement fails after the server has sent rows of it: the server
// writes its exception after them, and the reading ends with that error, whether the rows
// were read by the streaming reader or gathered by lines; the connection goes on working.
TEST(ClickHouseShim, AStatementFailingAfterSomeRowsGivesItsError)
{
    TORVANE_SERVER_ENV(shim, "TEST_CLICKHOUSE_SHIM_PORT");
    auto c = connect(shim);
    ASSERT_TRUE(c);
    // The statements fail at row 300000 and row 120000, late enough for earlier blocks to have
    // gone out. The second has an array column and blocks of 1000 rows.
    for (const char* sql :
        { "SELECT number, toString(number) AS s, throwIf(number = 300000) FROM numbers(1000000)",
            "SELECT [toString(number), 'x'] AS a, throwIf(number = 120000) FROM "
            "numbers(1000000) SETTINGS max_block_size = 1000" }) {
        std::size_t rows = 0;
        // The callback receives the rows in packs while the answer is still arriving, so rows
        // counted here were delivered before the error was known.
        auto r = c->execute_packed(
            query::QueryRequest::from_statement(sql), [&](query::PackedRows&& packed) {
                rows += packed.size();
                return core::DbResult<void> {};
            });
        ASSERT_FALSE(r) << sql;
        ASSERT_TRUE(r.error().formatted()) << r.error().text();
        EXPECT_EQ(r.error().formatted()->message, "Value passed to 'throwIf' function is non zero")
            << sql;
        EXPECT_EQ(r.error().formatted()->code, "395") << sql;
        // Only more than none is asked for: how many rows precede the failure depends on how the
        // server cuts its blocks.
        EXPECT_GT(rows, 0u) << sql << ": the server sent rows before it failed";
    }
    EXPECT_EQ(run(*c, "SELECT 1").rows.at(0).at(0), Value::integer(1));
}

TEST(ClickHouseShim, IntrospectionProfilesAndPartitions)
{
    TORVANE_SERVER_ENV(shim, "TEST_CLICKHOUSE_SHIM_PORT");
    const auto db = fixture(shim, "ch_intro");
    auto c = connect(shim, db);
    ASSERT_TRUE(c);
    auto dbs = c->list_databases().value();
    EXPECT_NE(std::find(dbs.begin(), dbs.end(), db), dbs.end());
    EXPECT_NE(std::find(dbs.begin(), dbs.end(), "system"), dbs.end());
    auto objects = c->schema_for_database(db).value();
    // Tables and views come in one list, cells before recent.
    ASSERT_EQ(objects.tables.size(), 2u);
    EXPECT_EQ(objects.tables[0].name, "cells");
    EXPECT_EQ(objects.tables[1].kind, tarvo_db_core::schema::TableKind::View);
    // Without a database in the name the connection's own is meant, here the fixture's.
    auto details = c->table_details({ "cells", std::nullopt });
    ASSERT_TRUE(details) << details.error().text();
    EXPECT_EQ(details->columns.size(), 12u);
    EXPECT_TRUE(details->columns[1].nullable);
    using H = tarvo_db_core::schema::TableStorageHint;
    // Only ORDER BY was given, so the server reports the same expression as primary key. The
    // expressions are the server's text, without the outer parentheses.
    EXPECT_EQ(*details->storage_hints,
        (std::vector<H> { { "Engine", {}, "MergeTree" }, { "Partition Key", {}, "toYYYYMM(d)" },
            { "Sorting Key", {}, "toDate(ts), id" }, { "Primary Key", {}, "toDate(ts), id" } }));
    EXPECT_EQ(c->table_details({ "nosuch", db }).error().text(),
        "Object not found: ClickHouse table " + db + ".nosuch was not found");

    auto p = c->table_profile({ "cells", std::nullopt });
    ASSERT_TRUE(p) << p.error().text();
    EXPECT_EQ(**p->engine, "MergeTree");
    ASSERT_EQ(p->columns.size(), 12u);
    // ts and id are the first and second part of the sorting key and carry { 1, 1 } and { 1, 2 };
    // d stands only in the partition key and carries { 2, 0 }. ts counts although the key uses it
    // only inside toDate.
    EXPECT_EQ(p->columns[0].badges, (std::vector<tarvo_db_core::data::ColumnBadge> { { 1, 2 } }));
    EXPECT_EQ(p->columns[9].badges, (std::vector<tarvo_db_core::data::ColumnBadge> { { 1, 1 } }));
    EXPECT_EQ(p->columns[10].badges, (std::vector<tarvo_db_core::data::ColumnBadge> { { 2, 0 } }));
    EXPECT_EQ(**p->columns[0].note, "default");
    EXPECT_TRUE(p->total_bytes);
    // Ten is more than the table holds, so the sample is the whole table and its numbers are
    // exact: n is NULL in one row of two, and id runs from 1 to 2.
    auto sample = c->sample_table_profile({ "cells", std::nullopt }, { "n", "arr", "id" }, 10);
    ASSERT_TRUE(sample) << sample.error().text();
    EXPECT_EQ(sample->row_count, 2u);
    EXPECT_EQ(sample->columns[0].null_count, 1u);
    EXPECT_FALSE(sample->columns[1].range) << "arrays have no range";
    ASSERT_TRUE(sample->columns[2].range);
    EXPECT_EQ(*sample->columns[2].range->low, "1");
    EXPECT_EQ(*sample->columns[2].range->high, "2");

    auto parts = c->table_partitions({ "cells", db });
    ASSERT_TRUE(parts) << parts.error().text();
    EXPECT_EQ(parts->partition_key, "toYYYYMM(d)");
    ASSERT_EQ(parts->partitions.size(), 2u);
    // The later month comes first. April holds just the row with id 2, so its range begins at that
    // row's date.
    EXPECT_EQ(parts->partitions[0].name, "202404");
    EXPECT_EQ(parts->partitions[0].rows, 1u);
    ASSERT_TRUE(parts->partitions[0].range);
    EXPECT_EQ(*parts->partitions[0].range->low, "2024-04-02");
    EXPECT_TRUE(parts->partitions[0].modified);
    // The name is taken over though the fixture made no such database. This stands at the end
    // because unqualified names would no longer mean the fixture's tables after it.
    EXPECT_TRUE(c->set_active_database("no_such_db"));
    EXPECT_EQ(c->active_database(), "no_such_db");
}

TEST(ClickHouseShim, CatalogueMetricsAndARealKill)
{
    TORVANE_SERVER_ENV(shim, "TEST_CLICKHOUSE_SHIM_PORT");
    auto c = connect(shim);
    ASSERT_TRUE(c);
    // The cast is not checked at run time; it rests on the connection having been made by the
    // ClickHouse driver.
    auto catalog = std::static_pointer_cast<instance_catalog::ClickHouseInstanceCatalog>(
        c->instance_catalog());
    EXPECT_TRUE(catalog->can_kill_queries()) << "the privilege probe succeeds for the default user";
    ASSERT_EQ(catalog->row_actions("clickhouse.processes").size(), 1u);
    EXPECT_TRUE(catalog->row_actions("other").empty());
    auto queries = catalog->fetch_metric_series("clickhouse.query", {});
    ASSERT_TRUE(queries) << queries.error().text();
    ASSERT_EQ(queries->rows.size(), 1u);
    EXPECT_EQ(queries->columns[1].name, "Active queries");
    EXPECT_GE(*queries->rows[0][1].get_if<double>(), 1.0) << "the metric query itself runs";
    auto missing = catalog->fetch_metric_series("clickhouse.os_memory_available", {});
    ASSERT_TRUE(missing);
    // A metric the server does not know gives a 0 and not an error, so a chart of it still has a
    // row.
    EXPECT_EQ(missing->rows[0][1], Value::floating(0)) << "18.16 has no such asynchronous metric";

    // The statement runs on the same connection whose catalogue is asked below. The future's
    // destructor waits for the task, and c is declared before it, so the connection outlives the
    // running call on every way out of the test.
    auto endless = std::async(std::launch::async, [&c] {
        return c->execute(
            query::QueryRequest::from_statement("SELECT count() FROM numbers(1000000000000)"));
    });
    std::optional<std::string> id;
    // The statement needs a moment to reach the server, so the list is asked again every 50 ms,
    // for 20 seconds at most.
    const auto until = Clock::now() + std::chrono::seconds(20);
    while (!id && Clock::now() < until) {
        auto snapshot = catalog->fetch_inspector_snapshot("clickhouse.processes");
        ASSERT_TRUE(snapshot) << snapshot.error().text();
        // Column 6 is the text of the query and column 0 its identifier. Queries that themselves
        // read system.processes are passed over, so that the kill cannot hit one of those.
        for (const auto& row : snapshot->rows)
            if (const auto* q = row.at(6).get_if<core::Text>(); q
                && q->text.find("numbers(1000000000000)") != std::string::npos
                && q->text.find("system.processes") == std::string::npos)
                id = row.at(0).get_if<core::Text>()->text;
        if (!id)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(id) << "the running query shows in system.processes";
    const auto sent = Clock::now();
    // The kill goes by the identifier found in the list, and the proof is on the other side: the
    // blocked call comes back with an error that says cancelled.
    ASSERT_TRUE(catalog->execute_row_action("clickhouse.processes", "kill", { Value::text(*id) }));
    ASSERT_EQ(endless.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_LT(Clock::now() - sent, std::chrono::seconds(10));
    auto killed = endless.get();
    ASSERT_FALSE(killed);
    EXPECT_NE(killed.error().text().find("cancelled"), std::string::npos) << killed.error().text();
}

TEST(ClickHouseShim, DialectLiteralsReadBackOnTheServer)
{
    TORVANE_SERVER_ENV(shim, "TEST_CLICKHOUSE_SHIM_PORT");
    auto c = connect(shim);
    ASSERT_TRUE(c);
    const auto& d = c->dialect();
    // The two values differ where the literal does not keep the type: the bytes 41 and 42 come
    // back as the text AB, and a date as its text.
    struct Case {
        Value value;
        Value expected;
    } cases[] = {
        { Value::text("O'Brien \\ `x`"), Value::text("O'Brien \\ `x`") },
        { Value::text("ends\\"), Value::text("ends\\") },
        { Value::integer(-42), Value::integer(-42) },
        { Value::floating(0.5), Value::floating(0.5) },
        // A decimal reads back as the decimal it was, every digit and trailing zero kept.
        { Value::decimal("12.50"), Value::decimal("12.50") },
        { Value::decimal("-1234567890123456789012345678.1234567890"),
            Value::decimal("-1234567890123456789012345678.1234567890") },
        { Value::decimal("18446744073709551615"), Value::decimal("18446744073709551615") },
        { Value::bytes({ 0x41, 0x42 }), Value::text("AB") },
        { Value::date({ 2024, 2, 29 }), Value::text("2024-02-29") },
        { Value::array({ Value::integer(1), Value::integer(2) }),
            Value::array({ Value::integer(1), Value::integer(2) }) },
    };
    for (const auto& k : cases) {
        // The server parses the literal and sends its value back, so an escape it reads otherwise
        // than the dialect meant shows as a difference.
        const std::string sql = "SELECT " + d.value_to_literal(k.value) + " AS v";
        auto r = run(*c, sql);
        ASSERT_EQ(r.rows.size(), 1u) << sql;
        EXPECT_EQ(r.rows[0][0], k.expected) << sql;
    }
    // A name with a backtick and a backslash, quoted, names the column it says.
    const std::string name = "we`ird\\name";
    auto r = run(*c, "SELECT 1 AS " + d.quote_identifier(name));
    ASSERT_EQ(r.columns.size(), 1u);
    EXPECT_EQ(r.columns[0].name, name);
}

// The host has a blank on each side, so a session made from this record also shows that a host
// typed with blanks connects.
tarvo_core::model::Database saved(const std::string& port, const std::string& database)
{
    tarvo_core::model::Database d;
    d.engine = tarvo_core::model::DbEngine::Clickhouse;
    d.host = " 127.0.0.1 ";
    d.port = static_cast<std::uint16_t>(std::stoi(port));
    d.user = "default";
    d.database = database;
    d.ssl = tarvo_core::model::DbSsl::Prefer;
    return d;
}

// The journey of a database tab through the session it holds: the label, the tree, a page of
// the table, and a Cancel with nothing running.
TEST(ClickHouseSession, LabelObjectsBrowseAndCancel)
{
    TORVANE_SERVER_ENV(shim, "TEST_CLICKHOUSE_SHIM_PORT");
    fixture(shim, "ch_session");
    auto session = tarvo_db::connect(saved(shim, "ch_session"));
    ASSERT_TRUE(session) << session.error();
    // The first dereference takes the value out of the result, the second follows the pointer to
    // the session.
    auto& s = **session;
    EXPECT_EQ(s.server(), "ClickHouse 18.16.1");
    auto objects = s.objects_impl();
    ASSERT_TRUE(objects) << objects.error();
    ASSERT_GE(objects->size(), 2u);
    EXPECT_EQ((*objects)[0].name, "cells");
    auto page = s.browse({ { "cells", std::string("ch_session") }, "", "id", 0, 10 });
    ASSERT_TRUE(page) << page.error();
    EXPECT_EQ(page->row_count(), 2u);
    auto run = s.run_impl("SELECT lc, e FROM cells ORDER BY id", 100);
    ASSERT_TRUE(run) << run.error();
    // Ordered by id, the first row is the one whose lc is 'low'.
    EXPECT_EQ(run->grid->row_cells(0)[0].text, "low");
    // The session asks nothing of the server with nothing running; the connection's own
    // cancel says there is nothing to stop.
    EXPECT_TRUE(s.cancel());
    auto cancelled = s.connection().cancel_handle()->cancel();
    ASSERT_FALSE(cancelled);
    EXPECT_EQ(cancelled.error().text(), "No matching active query to cancel");
}

// Grid edits find their rows by the key the server reports: the sorting key of a table given
// only ORDER BY, the PRIMARY KEY where one is given apart from it. An edited cell and a deleted
// row reach the table (read back with clickhouse-client); a table without a key is refused.
TEST(ClickHouseSession, GridEditsFindRowsByTheKeyTheServerReports)
{
    TORVANE_SERVER_ENV(shim, "TEST_CLICKHOUSE_SHIM_PORT");
    TORVANE_SERVER_ENV(tcp, "TEST_CLICKHOUSE_TCP_PORT");
    const std::string db = "ch_edit"; // a database of its own: the tests run at the same time
    ddl(shim, "CREATE DATABASE IF NOT EXISTS " + db);
    // The edits below change the rows, so a second run has to begin with new tables.
    for (const char* table : { "sorted", "apart", "unkeyed" })
        ddl(shim, "DROP TABLE IF EXISTS " + db + "." + table);
    ddl(shim,
        "CREATE TABLE " + db + ".sorted (id UInt32, name String) ENGINE = MergeTree ORDER BY id");
    // Here the key is shorter than the sorting order: a alone is the primary key, so a alone has
    // to find the row. The server does not keep keys unique; the rows inserted here have different
    // values of a.
    ddl(shim,
        "CREATE TABLE " + db
            + ".apart (a UInt32, b UInt32, v String) ENGINE = MergeTree PRIMARY KEY a ORDER BY (a, "
              "b)");
    // The Log engine has neither a sorting key nor a primary key.
    ddl(shim, "CREATE TABLE " + db + ".unkeyed (v String) ENGINE = Log");
    ddl(shim, "INSERT INTO " + db + ".sorted VALUES (1, 'one'), (2, 'two'), (3, 'three')");
    ddl(shim, "INSERT INTO " + db + ".apart VALUES (1, 10, 'x'), (2, 20, 'y')");
    ddl(shim, "INSERT INTO " + db + ".unkeyed VALUES ('z')");
    auto session = tarvo_db::connect(saved(shim, db));
    ASSERT_TRUE(session) << session.error();
    auto& s = **session;
    // Reads over the native port with the server's own client, past the shim and the driver, so a
    // mistake in the driver's reading cannot cover one in its writing.
    auto cli = [&](const std::string& sql) {
        return torvane_testing::run_command(
            "clickhouse-client --port " + tcp + " --query " + torvane_testing::quoted(sql))
            .output;
    };
    // Lists the columns marked as key, in the order of the table's columns. When the call fails
    // the loop runs over an empty list, so the failure is reported without dereferencing a missing
    // result.
    auto keys = [&](const std::string& table) {
        std::vector<std::string> out;
        const auto columns = s.columns_impl({ table, db });
        EXPECT_TRUE(columns) << (columns ? "" : columns.error());
        for (const auto& c : columns ? *columns : std::vector<tarvo_db::GridColumn> {})
            if (c.key)
                out.push_back(c.name);
        return out;
    };
    EXPECT_EQ(keys("sorted"), (std::vector<std::string> { "id" }));
    EXPECT_EQ(keys("apart"), (std::vector<std::string> { "a" }));
    EXPECT_TRUE(keys("unkeyed").empty());

    using tarvo_db::RowChange;
    const tarvo_db::ObjectSummary sorted { "sorted", db };
    auto page = s.browse({ sorted, "", "id", 0, 10 });
    ASSERT_TRUE(page) << page.error();
    ASSERT_EQ(page->row_count(), 3u);
    // The numbers are positions in the page as it was browsed, not keys: position 1 is id 2 and
    // position 2 is id 3. So two becomes TWO and three is gone, which leaves two rows.
    auto written = s.write_changes(sorted, *page,
        { RowChange { RowChange::Edit { "name", std::string("TWO"), 1 } },
            RowChange { RowChange::Delete { 2 } } });
    ASSERT_TRUE(written) << written.error().message;
    EXPECT_EQ(cli("SELECT id, name FROM " + db + ".sorted ORDER BY id"), "1\tone\n2\tTWO\n");

    const tarvo_db::ObjectSummary apart { "apart", db };
    // The positions of an edit count in the page handed over with it, so each table is browsed
    // before it is written.
    page = s.browse({ apart, "", "a", 0, 10 });
    ASSERT_TRUE(page) << page.error();
    written = s.write_changes(
        apart, *page, { RowChange { RowChange::Edit { "v", std::string("Y"), 1 } } });
    ASSERT_TRUE(written) << written.error().message;
    EXPECT_EQ(cli("SELECT a, b, v FROM " + db + ".apart ORDER BY a"), "1\t10\tx\n2\t20\tY\n");

    const tarvo_db::ObjectSummary unkeyed { "unkeyed", db };
    // There is no key to order by, so the order is left empty; browsing still works, and only the
    // write is refused.
    page = s.browse({ unkeyed, "", "", 0, 10 });
    ASSERT_TRUE(page) << page.error();
    written = s.write_changes(
        unkeyed, *page, { RowChange { RowChange::Edit { "v", std::string("w"), 0 } } });
    ASSERT_FALSE(written);
    EXPECT_EQ(
        written.error().message, "unkeyed has no primary key, so its rows cannot be edited here");
    // The refusal comes with nothing changed: the one row still reads z.
    EXPECT_EQ(cli("SELECT v FROM " + db + ".unkeyed"), "z\n");
}

// Grid writes on tables keyed by each type the old server has: a row's key goes back as a value
// of the column's type (a DateTime as the UTC instant the server reported, a Decimal at its
// column's scale), so that an edit and a delete find their rows and an insert lands; judged
// with clickhouse-client, one table per key type.
TEST(ClickHouseSession, GridWritesFindRowsOnEveryKeyType)
{
    TORVANE_SERVER_ENV(shim, "TEST_CLICKHOUSE_SHIM_PORT");
    TORVANE_SERVER_ENV(tcp, "TEST_CLICKHOUSE_TCP_PORT");
    const std::string db = "ch_keys"; // a database of its own: the tests run at the same time
    ddl(shim, "CREATE DATABASE IF NOT EXISTS " + db);
    auto session = tarvo_db::connect(saved(shim, db));
    ASSERT_TRUE(session) << session.error();
    auto& s = **session;
    auto cli = [&](const std::string& sql) {
        return torvane_testing::run_command(
            "clickhouse-client --port " + tcp + " --query " + torvane_testing::quoted(sql))
            .output;
    };
    // One case is one key type. The rows have to be listed in ascending order of k, because the
    // page is ordered by k and the changes below name its positions 0 and 1.
    struct Case {
        std::string type;
        std::string rows[3]; // SQL literals, inserted with n = 1, 2, 3 and browsed in this order
        std::string typed; // a new row's key as typed into the grid
        std::string shown[3]; // toString(k) of rows 0 and 2 and the new row, as the client
                              // escapes it
    } cases[] = {
        { "DateTime", { "'2024-02-03 12:00:00'", "'2024-02-04 00:00:01'", "'2030-01-01 00:00:00'" },
            "2031-05-06 07:08:09",
            { "2024-02-03 12:00:00", "2030-01-01 00:00:00", "2031-05-06 07:08:09" } },
        { "Decimal(10, 2)", { "-2.25", "0.10", "12345678.99" }, "7.5",
            { "-2.25", "12345678.99", "7.50" } },
        // More digits than a Float64 keeps (the old server's toString misprints a Decimal128
        // of more than 19 whole digits).
        { "Decimal(38, 10)", { "-1.5", "0", "toDecimal128('12345678.0123456789', 10)" }, "2.5",
            { "-1.5000000000", "12345678.0123456789", "2.5000000000" } },
        { "Date", { "'2024-02-03'", "'2024-02-04'", "'2100-01-01'" }, "2025-12-31",
            { "2024-02-03", "2100-01-01", "2025-12-31" } },
        { "UUID",
            { "'00000000-0000-0000-0000-000000000001'", "'61f0c404-5cb3-11e7-907b-a6006ad3dba0'",
                "'ffffffff-ffff-ffff-ffff-ffffffffffff'" },
            "11111111-2222-3333-4444-555555555555",
            { "00000000-0000-0000-0000-000000000001", "ffffffff-ffff-ffff-ffff-ffffffffffff",
                "11111111-2222-3333-4444-555555555555" } },
        { "Enum8('a' = 1, 'b''s' = 2, 'c' = 3)", { "'a'", "'b''s'", "'c'" }, "b's",
            { "a", "c", R"(b\'s)" } },
        { "FixedString(3)", { "'ab'", "'x'", "'zzz'" }, "q'", { "ab", "zzz", R"(q\')" } },
        { "Int64", { "-9223372036854775808", "0", "9223372036854775807" }, "-1",
            { "-9223372036854775808", "9223372036854775807", "-1" } },
        { "UInt64", { "0", "1", "18446744073709551615" }, "18446744073709551614",
            { "0", "18446744073709551615", "18446744073709551614" } },
        { "Float64", { "-0.5", "0.1", "1e300" }, "2.5", { "-0.5", "1e300", "2.5" } },
        { "String", { "'it''s'", R"('x\\y')", "'z'" }, R"(new\')",
            { R"(it\'s)", "z", R"(new\\\')" } },
    };
    // The tables are called k0, k1 and so on, since a type such as Decimal(10, 2) cannot serve as
    // a name; the trace says which type a failure belongs to.
    int index = 0;
    for (const auto& k : cases) {
        const std::string table = "k" + std::to_string(index++);
        SCOPED_TRACE(k.type);
        ddl(shim, "DROP TABLE IF EXISTS " + db + "." + table);
        // k is the whole sorting key, so a row can be found only if its value of k goes back
        // exactly. n is an ordinary column that the edit can change.
        ddl(shim,
            "CREATE TABLE " + db + "." + table + " (k " + k.type
                + ", n UInt64) ENGINE = MergeTree ORDER BY k");
        ddl(shim,
            "INSERT INTO " + db + "." + table + " VALUES (" + k.rows[0] + ", 1), (" + k.rows[1]
                + ", 2), (" + k.rows[2] + ", 3)");
        const tarvo_db::ObjectSummary object { table, db };
        auto page = s.browse({ object, "", "k", 0, 10 });
        ASSERT_TRUE(page) << page.error();
        ASSERT_EQ(page->row_count(), 3u);
        using tarvo_db::RowChange;
        // The three kinds of change go in one call: the first row's n becomes 100, the second row
        // is deleted, and a new row is added with n = 9 and its key as typed.
        auto written = s.write_changes(object, *page,
            { RowChange { RowChange::Edit { "n", std::string("100"), 0 } },
                RowChange { RowChange::Delete { 1 } },
                RowChange { RowChange::Insert {
                    { { "k", std::string(k.typed) }, { "n", std::string("9") } } } } });
        EXPECT_TRUE(written) << written.error().message;
        // Ordered by n, what is left is 3, 9 and 100: the untouched third row, the new row, then
        // the edited first one. For Decimal(10, 2) that is 12345678.99, 7.50 and -2.25; the typed
        // 7.5 has taken the column's scale.
        EXPECT_EQ(cli("SELECT toString(k), n FROM " + db + "." + table + " ORDER BY n"),
            k.shown[1] + "\t3\n" + k.shown[2] + "\t9\n" + k.shown[0] + "\t100\n");
    }
}

// The structure panel's key lists its columns in the key's order, which is not the columns'
// order: ORDER BY (k, ts) over columns (ts, k) gives PRIMARY (k, ts), as system.tables says.
TEST(ClickHouseSession, TheKeyOfTheStructurePanelKeepsTheServersOrder)
{
    TORVANE_SERVER_ENV(shim, "TEST_CLICKHOUSE_SHIM_PORT");
    TORVANE_SERVER_ENV(tcp, "TEST_CLICKHOUSE_TCP_PORT");
    const std::string db = "ch_key_order";
    ddl(shim, "CREATE DATABASE IF NOT EXISTS " + db);
    ddl(shim, "DROP TABLE IF EXISTS " + db + ".events");
    // ts stands before k in the table and after it in the key, with v between them, so a list
    // built in the order of the columns would read ts, k and fail.
    ddl(shim,
        "CREATE TABLE " + db
            + ".events (ts DateTime, v String, k UInt32) ENGINE = MergeTree ORDER BY (k, ts)");
    auto session = tarvo_db::connect(saved(shim, db));
    ASSERT_TRUE(session) << session.error();
    // The server's own account is read first, so that the expectation for the panel rests on it
    // and not on an assumption about the server.
    const auto server = torvane_testing::run_command("clickhouse-client --port " + tcp
        + " --query \"SELECT sorting_key FROM system.tables WHERE database = '" + db
        + "' AND name = 'events'\"")
                            .output;
    EXPECT_EQ(server, "k, ts\n");
    auto detail = (*session)->details({ "events", db });
    ASSERT_TRUE(detail) << detail.error();
    // Fatal, because front() on an empty list is undefined.
    ASSERT_FALSE(detail->keys.empty());
    EXPECT_EQ(detail->keys.front().name, "PRIMARY");
    EXPECT_EQ(detail->keys.front().columns, (std::vector<std::string> { "k", "ts" }));
}

// A console statement that would run for hours is stopped by Cancel: the server kills it by its
// query identifier, the run reports the cancel, and system.processes (read with
// clickhouse-client) no longer lists it. Both the row-limited console run and a whole answer.
TEST(ClickHouseSession, CancelStopsTheRunningStatementOnTheServer)
{
    TORVANE_SERVER_ENV(shim, "TEST_CLICKHOUSE_SHIM_PORT");
    TORVANE_SERVER_ENV(tcp, "TEST_CLICKHOUSE_TCP_PORT");
    fixture(shim, "ch_cancel"); // a database of its own: the tests run at the same time
    auto session = tarvo_db::connect(saved(shim, "ch_cancel"));
    ASSERT_TRUE(session) << session.error();
    auto& s = **session;
    // Counts the running statements that contain the mark, as the client's text, a digit and a
    // newline. The counting query contains the mark too, so statements that mention
    // system.processes are left out.
    auto processes = [&](const std::string& mark) {
        return torvane_testing::run_command("clickhouse-client --port " + tcp
            + " --query \"SELECT count() FROM system.processes WHERE query LIKE '%" + mark
            + "%' AND query NOT LIKE '%system.processes%'\"")
            .output;
    };
    for (const bool limited : { true, false }) {
        SCOPED_TRACE(limited ? "console run with a row limit" : "whole answer");
        // The mark becomes the column's alias, which puts it into the text the server lists. Each
        // turn has its own, so a statement left from the first is not taken for the second's.
        const std::string mark = limited ? "cancel_limited" : "cancel_whole";
        // rand() has to be worked out for every row, so the count cannot be answered from the
        // number of rows alone.
        const std::string sql
            = "SELECT count() AS " + mark + " FROM numbers(100000000000000) WHERE rand() = 7";
        // The return type is written out because the branches return a literal or an error's text,
        // and both have to become one string.
        auto running = std::async(std::launch::async, [&]() -> std::string {
            if (limited) {
                auto r = s.run_impl(sql, 500);
                return r ? "finished" : r.error();
            }
            auto r
                = s.connection().execute(tarvo_db_core::query::QueryRequest::from_statement(sql));
            return r ? "finished" : r.error().text();
        });
        const auto until = Clock::now() + std::chrono::seconds(20);
        // Cancel has to meet a statement that is really running, since with nothing running it
        // proves nothing. The loop also ends after 20 seconds, so the count is asserted once more
        // after it.
        while (processes(mark) != "1\n" && Clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ASSERT_EQ(processes(mark), "1\n") << "the statement runs on the server";
        // Timed from here, so the time the statement took to start is not counted.
        const auto sent = Clock::now();
        // The whole answer is read beside the session, on its connection: the connection's own
        // cancel stops it.
        if (limited) {
            auto cancelled = s.cancel();
            ASSERT_TRUE(cancelled) << cancelled.error();
        } else {
            auto cancelled = s.connection().cancel_handle()->cancel();
            ASSERT_TRUE(cancelled) << cancelled.error().text();
        }
        ASSERT_EQ(running.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        // The same cancel reads differently at the two levels: the session puts "ERROR: " before
        // the text, the connection gives it bare.
        EXPECT_EQ(running.get(), limited ? "ERROR: Query cancelled" : "Query cancelled");
        EXPECT_LT(Clock::now() - sent, std::chrono::seconds(5));
        // A client that merely stopped waiting would pass the checks above; the server's own list
        // shows that the work has ended there.
        EXPECT_EQ(processes(mark), "0\n") << "the server stopped the statement";
    }
}

} // namespace
