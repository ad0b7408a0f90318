/*
 * Drives the SQLite driver through its general driver and connection interface, from building a
 * profile out of form values to altering a table. Each test but the first opens a connection on a
 * file in its own TempDir, declared ahead of the connection so that the file is closed before the
 * directory goes. Later steps of a test lean on the tables and rows that earlier steps left, so
 * their order matters. Many refusals are compared by their exact text, which makes those messages
 * part of what is pinned here.
 */
#include "db/sqlite/driver/sqlite_driver.hpp"
#include "db/sqlite/tests/sqlite_test_support.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

using namespace tarvo_db_sqlite::testing;
namespace dq = tarvo_db_core::query;

namespace {

// Goes from a path to a connection by the two steps a caller takes: form values to a profile, then
// connect. A failed connect is recorded with its error text and gives a null pointer, which is why
// the tests check the result with ASSERT_TRUE before using it.
std::unique_ptr<core::Connection> open(SqliteDriver const& driver, std::string const& path)
{
    auto profile = driver.build_config({ { "path", path } });
    EXPECT_TRUE(profile);
    auto conn = driver.connect(*profile);
    EXPECT_TRUE(conn) << (conn ? "" : conn.error().text());
    return conn ? std::move(*conn) : nullptr;
}

} // namespace

TEST(SqliteDriverModel, DescribesItselfAndItsForm)
{
    SqliteDriver driver;
    EXPECT_EQ(driver.kind(), tarvo_db_core::connection::DriverKind::SQLite);
    EXPECT_EQ(driver.metadata().id, "sqlite");
    EXPECT_EQ(driver.metadata().capabilities, 0xC501400007DC3F20ull);
    EXPECT_FALSE(driver.requires_password());
    EXPECT_EQ(driver.picker_hint(), "file");
    EXPECT_EQ(driver.driver_key(), "builtin:sqlite");
    auto const* field = driver.form_definition().find_field("path");
    ASSERT_NE(field, nullptr);
    EXPECT_TRUE(field->required);
    EXPECT_EQ(field->kind.tag, tarvo_db_core::driver::FormFieldKindTag::FilePath);
    EXPECT_FALSE(driver.build_config({ { "path", "" } }));
    // This profile reaches connect without going through build_config, so connect itself has to
    // look at the kind and answer InvalidProfile.
    tarvo_db_core::connection::ConnectionProfile other;
    other.config.kind = tarvo_db_core::connection::DriverKind::MySQL;
    EXPECT_EQ(driver.connect(other).error().kind(), core::DbErrorKind::InvalidProfile);
}

TEST(SqliteDriverModel, RunsStatementsReadOnlyAndCancelsThroughTheModel)
{
    TempDir dir;
    SqliteDriver driver;
    auto conn = open(driver, dir.file("core.db"));
    ASSERT_TRUE(conn);
    // Two statements travel in one request and both must run, as the SELECT further down expects
    // the inserted row.
    ASSERT_TRUE(conn->execute(
        dq::QueryRequest::from_statement("CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT NOT "
                                         "NULL, at DATETIME); INSERT INTO t (name) VALUES ('a')")));
    auto read = dq::QueryRequest::from_statement("DELETE FROM t");
    // The switch and the ceiling together cap the request at Read. The SELECT that follows still
    // finds its one row, which shows that the DELETE was refused before it took effect.
    read.enforce_ceiling = true;
    read.ceiling = dq::ExecutionClassification::Read;
    auto refused = conn->execute(read);
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().text().find("ReadOnly"), std::string::npos) << refused.error().text();
    auto rows = conn->execute(dq::QueryRequest::from_statement("SELECT * FROM t"));
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->rows.size(), 1u);
    // Column 2 is at, and its only value is NULL, so the Timestamp kind has to come from the
    // declared type DATETIME and not from the data.
    EXPECT_EQ(rows->columns[2].kind, dq::ColumnKind::Timestamp);

    auto details = conn->table_details({ "t", std::nullopt, core::SchemaObjectKind::Table });
    ASSERT_TRUE(details);
    EXPECT_EQ(details->primary_key, (std::vector<std::string> { "id" }));
    auto schema = conn->schema();
    ASSERT_TRUE(schema);
    EXPECT_EQ(schema->tables.size(), 1u);

    // The handle is taken before the query starts, because the worker thread is then busy inside
    // execute on the same connection while this thread cancels.
    auto handle = conn->cancel_handle();
    // The recursion has no stopping condition, so the count never finishes by itself; an early end
    // with Cancelled proves that the cancel reached the running statement.
    auto running = std::async(std::launch::async, [&] {
        return conn->execute(
            dq::QueryRequest::from_statement("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x "
                                             "+ 1 FROM c) SELECT count(*) FROM c"));
    });
    // Gives the worker time to get into the statement, so that the cancel finds something to stop.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_TRUE(handle->cancel());
    ASSERT_EQ(running.wait_for(std::chrono::seconds(1)), std::future_status::ready);
    EXPECT_EQ(running.get().error().kind(), core::DbErrorKind::Cancelled);

    // The first call after the cancel, on the same connection: a cancelled query must leave it
    // usable. The key column is left out, so SQLite assigns the id.
    auto inserted = conn->insert_row(
        { "t", { { "name", std::nullopt, core::Value::text("b") } }, std::nullopt });
    ASSERT_TRUE(inserted);
    EXPECT_EQ(inserted->affected_rows, 1u);
    EXPECT_EQ(conn->dialect().value_to_literal(core::Value::text("it's")), "'it''s'");
    auto insert_template
        = conn->generate_code("insert", { "t", std::nullopt, core::SchemaObjectKind::Table });
    ASSERT_TRUE(insert_template) << insert_template.error().text();
    EXPECT_NE(insert_template->find("INSERT INTO \"t\""), std::string::npos) << *insert_template;
    auto create
        = conn->generate_code("create_table", { "t", std::nullopt, core::SchemaObjectKind::Table });
    ASSERT_TRUE(create);
    // With position 0, rfind can match only at the very start, so this is a prefix test: 0 when
    // the text begins this way, npos otherwise.
    EXPECT_EQ(
        create->rfind("CREATE TABLE \"t\" (\n    \"id\" INTEGER NOT NULL PRIMARY KEY,", 0), 0u)
        << *create;
    // A table that cannot be read gives no snippet without columns, but the read's error.
    auto gone
        = conn->generate_code("insert", { "gone", std::nullopt, core::SchemaObjectKind::Table });
    ASSERT_FALSE(gone) << *gone;
    EXPECT_EQ(gone.error().text(), "Object not found: Table 'gone' not found");
}

TEST(SqliteDriverModel, PlansSemanticRequestsInSqliteSql)
{
    TempDir dir;
    SqliteDriver driver;
    auto conn = open(driver, dir.file("plan.db"));
    ASSERT_TRUE(conn);
    // Flattens a plan into one string, so that SQL and refusals can be compared alike: the first
    // query's statement, with " [mutates]" added if the plan changes data, or the error text if
    // planning fails.
    auto plan = [&](dq::SemanticRequest request) -> std::string {
        auto p = conn->plan_semantic_request(request);
        if (!p)
            return p.error().text();
        return p->queries.at(0).statement + (p->mutates ? " [mutates]" : "");
    };
    // A filter made of blanks counts as no filter and adds no WHERE. The quote inside the table
    // name is doubled.
    EXPECT_EQ(plan({ dq::TableCountRequest { "t\"x", {}, {}, std::string("   "), {} } }),
        "SELECT COUNT(*) FROM \"t\"\"x\"");
    // The filter is trimmed before use: " id > 1 " ends up as WHERE id > 1 with no stray blanks.
    EXPECT_EQ(plan({ dq::TableCountRequest { "t", {}, {}, std::string(" id > 1 "), {} } }),
        "SELECT COUNT(*) FROM \"t\" WHERE id > 1");
    EXPECT_EQ(plan({ dq::DescribeRequest { "t", {}, {} } }), "PRAGMA table_info(\"t\")");
    // The aliases o and u must not be counted as tables; orders and users make the two.
    auto refs = conn->referenced_tables("SELECT * FROM orders o JOIN users u ON u.id = o.user_id");
    ASSERT_TRUE(refs);
    EXPECT_EQ(refs->size(), 2u);
    // When the request carries a query, that query is explained and the table name t does not
    // appear in the SQL.
    EXPECT_EQ(plan({ dq::ExplainRequest { "t", {}, std::string("SELECT 1"), {} } }),
        "EXPLAIN QUERY PLAN SELECT 1");
    EXPECT_EQ(plan({ dq::CollectionBrowseRequest {} }),
        "Operation not supported: SQLite semantic planning does not support this request");
    auto insert = plan({ dq::MutationSpec { tarvo_db_core::data::RowInsert {
        "t", { { "a", std::nullopt, core::Value::integer(1) } }, {} } } });
    EXPECT_NE(insert.find("INSERT INTO \"t\""), std::string::npos) << insert;
    EXPECT_NE(insert.find("[mutates]"), std::string::npos);
}

// The connection's hook hands out its own planner: the caller lists the selected column changes
// with what it believes those columns look like, and gets the preview and the outcome.
TEST(SqliteDriverModel, AltersTablesThroughTheConnectionsPlanner)
{
    TempDir dir;
    SqliteDriver driver;
    auto conn = open(driver, dir.file("alter.db"));
    ASSERT_TRUE(conn);
    ASSERT_TRUE(conn->execute(dq::QueryRequest::from_statement(
        "CREATE TABLE t (id INTEGER PRIMARY KEY, qty INT DEFAULT (0), note TEXT, gone BLOB, "
        "old TEXT);"
        "INSERT INTO t (qty, note) VALUES (1, 'a'), (2, 'b')")));
    // The planner is held as a plain pointer for the rest of the test, while conn stays open.
    auto* planner = conn->table_alter_planner();
    ASSERT_NE(planner, nullptr);
    EXPECT_EQ(conn->table_alter_planner(), planner) << "one planner for the connection's life";
    // Reads the stored CREATE text, so that a definition can be compared before and after a step.
    auto table_sql = [&] {
        auto sql = conn->execute(
            dq::QueryRequest::from_statement("SELECT sql FROM sqlite_master WHERE name = 't'"));
        EXPECT_TRUE(sql);
        return sql ? std::get<core::Text>(sql->rows.at(0).at(0).data).text : std::string();
    };
    auto const created = table_sql();
    using core::TableAlterExpectedColumn;

    // A belief that no longer holds is refused before anything is planned.
    auto stale = planner->prepare({ "t", std::nullopt, { core::DropColumn { "gone" } },
        { TableAlterExpectedColumn { "gone", std::string("TEXT"), {}, std::nullopt } } });
    ASSERT_FALSE(stale);
    EXPECT_EQ(stale.error().text(),
        "Operation not supported: SQLite expected source values for main.t.gone no longer "
        "match; refresh the preview");

    // Drops only: the native drop, one statement a column in the order asked.
    auto drop = planner->prepare(
        { "t", std::string("MAIN"), { core::DropColumn { "gone" }, core::DropColumn { "OLD" } },
            { TableAlterExpectedColumn {
                "gone", std::string("blob"), core::ExpectNoDefault {}, true } } });
    ASSERT_TRUE(drop) << drop.error().text();
    auto const& dropping = (*drop)->preview();
    EXPECT_EQ(dropping.statements,
        (std::vector<std::string> { "ALTER TABLE main.\"t\" DROP COLUMN \"gone\"",
            "ALTER TABLE main.\"t\" DROP COLUMN \"OLD\"" }));
    EXPECT_EQ(dropping.notes,
        (std::vector<std::string> {
            "Statements are illustrative; the driver executes the prepared plan.",
            "SQLite validates retained dependencies and data when execution begins." }));
    EXPECT_FALSE(dropping.rebuilds_table);
    EXPECT_TRUE(dropping.second_flag && dropping.third_flag);
    EXPECT_EQ(table_sql(), created) << "preparing changes nothing";
    // The plan is moved into execution, so whatever is wanted from its preview is read before this
    // line.
    auto dropped = core::execute_prepared(std::move(*drop));
    ASSERT_TRUE(dropped) << dropped.error().text();
    EXPECT_EQ(dropped->statements_applied, 2u);
    EXPECT_TRUE(dropped->committed);

    // A column alteration: the verified rebuild.
    auto rebuild = planner->prepare({ "t", std::nullopt,
        { core::AlterColumn { "qty", std::nullopt, core::KeepDefault {}, false } },
        { TableAlterExpectedColumn {
            "qty", std::string("INT"), core::ExpectDefault { "0" }, true } } });
    ASSERT_TRUE(rebuild) << rebuild.error().text();
    auto const& rebuilding = (*rebuild)->preview();
    EXPECT_TRUE(rebuilding.rebuilds_table && rebuilding.second_flag && rebuilding.third_flag);
    EXPECT_EQ(rebuilding.notes.size(), 2u);
    EXPECT_FALSE(rebuilding.statements.empty());
    auto rebuilt = core::execute_prepared(std::move(*rebuild));
    ASSERT_TRUE(rebuilt) << rebuilt.error().text();
    EXPECT_TRUE(rebuilt->committed);
    // The untouched parts keep their original text, the parentheses of (0) included. The columns
    // gone and old are absent because the earlier plan dropped them.
    EXPECT_EQ(table_sql(),
        "CREATE TABLE \"t\" (id INTEGER PRIMARY KEY, qty INT NOT NULL DEFAULT (0), note TEXT)");
    auto kept
        = conn->execute(dq::QueryRequest::from_statement("SELECT qty, note FROM t ORDER BY id"));
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->rows.size(), 2u);

    // Inside the connection's own transaction nothing is planned.
    ASSERT_TRUE(conn->execute(dq::QueryRequest::from_statement("BEGIN")));
    auto inside = planner->prepare({ "t", std::nullopt, { core::DropColumn { "note" } }, {} });
    ASSERT_FALSE(inside);
    EXPECT_EQ(inside.error().text(),
        "Operation not supported: SQLite table alteration planning requires an autocommit "
        "connection");
    ASSERT_TRUE(conn->execute(dq::QueryRequest::from_statement("ROLLBACK")));
}
