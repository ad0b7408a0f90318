// The Turso driver against tursodb --sync-server behind the test shim (token check, close,
// write counters), on a database file made with sqlite3 before the server started.

#include "testing/run_command.hpp"
#include "testing/server_env.hpp"

#include "db/turso/driver/connection.hpp"
#include "db/turso/driver/turso_driver.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

namespace {

using namespace tarvo_db_turso;
using namespace tarvo_db_turso::driver;
using tarvo_db_core::core::DbErrorKind;
using tarvo_db_core::core::Value;

// Where one test finds its server: two addresses, the token to send, and the path of the database
// file, which `sqlite3()` reads without going through the driver. TURSO_SERVER fills the fields by
// position, so their order here must match the order of the values there.
struct Server {
    std::string url;
    std::string raw_url;
    std::string token;
    std::string file;
};

// The profile holds only the driver kind and the address. The token is not part of it and goes to
// `connect_with_secrets` as a separate argument.
tarvo_db_core::core::ConnectionProfile profile_for(const std::string& url)
{
    tarvo_db_core::core::ConnectionProfile p;
    p.config.kind = tarvo_db_core::core::DriverKind::Turso;
    p.config.options["url"] = url;
    return p;
}

// Declares a const Server named `s` from four environment settings. It expands to several
// statements and also leaves `port_`, `raw_`, `token_` and `file_` in the scope, so it belongs at
// the top of a test body, once, and can't be the lone body of an `if`. The closing semicolon comes
// from the place of use.
#define TURSO_SERVER(s)                                                                            \
    TORVANE_SERVER_ENV(port_, "TEST_TURSO_PORT");                                                  \
    TORVANE_SERVER_ENV(raw_, "TEST_TURSO_RAW_PORT");                                               \
    TORVANE_SERVER_ENV(token_, "TEST_TURSO_TOKEN");                                                \
    TORVANE_SERVER_ENV(file_, "TEST_TURSO_DB");                                                    \
    const Server s                                                                                 \
    {                                                                                              \
        "http://127.0.0.1:" + port_, "http://127.0.0.1:" + raw_, token_, file_                     \
    }

// Connects with the right token. A failure is recorded with EXPECT, which does not stop the test,
// and null is returned, so each caller has to ASSERT the result before using it. The driver object
// and the token are locals that end here, while the connection lives on with the caller.
std::unique_ptr<tarvo_db_core::core::Connection> connect(const Server& s)
{
    driver::TursoDriver d;
    tarvo_base::SecretString token(s.token);
    auto c = d.connect_with_secrets(profile_for(s.url), &token, nullptr);
    EXPECT_TRUE(c) << (c ? "" : c.error().text());
    return c ? std::move(*c) : nullptr;
}

// tursodb keeps its lock on the file while it runs: sqlite3 reads a copy of the file and its
// write-ahead log, which holds what the server wrote.
std::string sqlite3(const std::string& file, const std::string& sql)
{
    // `std::rand` is not seeded here, so two test processes may draw the same numbers; the process
    // id keeps their directories apart, and the random part separates calls within one process.
    const auto dir = std::filesystem::temp_directory_path()
        / ("turso-read-" + std::to_string(::getpid()) + "-" + std::to_string(std::rand()));
    std::filesystem::create_directories(dir);
    // The overloads taking an error code don't throw, so a log file that doesn't exist is simply
    // not copied. The copies are named "copy.db" and "copy.db-wal" because SQLite finds a
    // write-ahead log by the database's name plus that suffix; under another name the newest
    // writes would be missing from the answer.
    std::error_code ec;
    for (const auto* suffix : { "", "-wal" })
        std::filesystem::copy_file(file + suffix, dir / ("copy.db" + std::string(suffix)), ec);
    // The SQL is put between double quotes on the command line, so it must not hold double quotes,
    // dollar signs or backticks. Single quotes in it are fine. The output comes back as printed,
    // one line per row, so callers compare with a trailing newline.
    auto out = torvane_testing::run_command(
        "sqlite3 '" + (dir / "copy.db").string() + "' \"" + sql + "\"")
                   .output;
    std::filesystem::remove_all(dir, ec);
    return out;
}

// The right token must carry a statement through and not just open a connection, and a wrong one
// must fail as an authentication error.
TEST(TursoServer, ConnectsWithTheTokenOnly)
{
    TURSO_SERVER(s);
    driver::TursoDriver d;
    auto c = connect(s);
    ASSERT_TRUE(c);
    auto version
        = c->execute(tarvo_db_core::query::QueryRequest::from_statement("SELECT sqlite_version()"));
    ASSERT_TRUE(version);
    ASSERT_EQ(version->rows.size(), 1u);

    // The refused token must not show up in the error text, since such texts can end up on screen
    // or in logs.
    tarvo_base::SecretString wrong("wrong-token");
    auto denied = d.connect_with_secrets(profile_for(s.url), &wrong, nullptr);
    ASSERT_FALSE(denied);
    EXPECT_EQ(denied.error().kind(), DbErrorKind::Authentication);
    EXPECT_EQ(denied.error().text().find("wrong-token"), std::string::npos);
    // A test sends no secret, so a server that wants a token refuses it.
    EXPECT_FALSE(d.test_connection(profile_for(s.url)));
}

// Reads tables, constraints, dependents and plans of the fixture through one connection. The
// expected names and positions come from the database file, so a change to the fixture's tables
// has to be matched here.
TEST(TursoServer, CatalogueOfTheFixture)
{
    TURSO_SERVER(s);
    auto c = connect(s);
    ASSERT_TRUE(c);
    auto tree = c->schema();
    ASSERT_TRUE(tree) << tree.error().text();
    std::vector<std::string> names;
    // The kind is folded into the name: a view gets "(v)" appended, so finding "big_orders(v)"
    // below proves both that it is listed and that it is listed as a view.
    for (const auto& t : tree->tables)
        names.push_back(t.name + (t.kind == tarvo_db_core::schema::TableKind::View ? "(v)" : ""));
    // Only the engine's own sqlite_ tables are left out; SQLiteData is a user's table.
    EXPECT_TRUE(std::ranges::find(names, "customers") != names.end());
    EXPECT_TRUE(std::ranges::find(names, "big_orders(v)") != names.end());
    EXPECT_TRUE(std::ranges::find(names, "SQLiteData") != names.end());

    // Asked for in capitals although the tree lists "customers": the lookup has to ignore case, as
    // SQLite does for table names.
    auto details = c->table_details(
        { "CUSTOMERS", std::nullopt, tarvo_db_core::core::SchemaObjectKind::Table });
    ASSERT_TRUE(details) << details.error().text();
    ASSERT_GE(details->columns.size(), 5u);
    EXPECT_EQ(details->primary_key, std::vector<std::string> { "id" });
    EXPECT_FALSE(details->columns[0].nullable);
    EXPECT_FALSE(details->columns[1].nullable);
    EXPECT_TRUE(details->columns[2].nullable);
    // The default is kept as SQL source, quotes included. The value a new row receives from it is
    // the bare text none, which the row edit test checks.
    EXPECT_EQ(details->columns[4].default_value, "'none'");
    // Guards the indexed reads below. The order matters too: check constraints come first, named
    // by position from check_0, and the unique constraint follows them.
    ASSERT_GE(details->constraints.size(), 3u);
    using tarvo_db_core::schema::ConstraintKind;
    EXPECT_EQ(details->constraints[0].name, "check_0");
    EXPECT_EQ(details->constraints[0].kind, ConstraintKind::Check);
    EXPECT_EQ(details->constraints[0].check_clause, "age >= 0");
    EXPECT_EQ(details->constraints[1].name, "check_1");
    EXPECT_EQ(details->constraints[1].check_clause, "length(name) < 100");
    EXPECT_EQ(details->constraints[2].kind, ConstraintKind::Unique);
    EXPECT_EQ(details->constraints[2].columns, std::vector<std::string> { "email" });
    // These are SQLite's three built-in names for a table's row number; they are reported apart
    // from the declared columns.
    EXPECT_EQ(details->system_columns, (std::vector<std::string> { "rowid", "oid", "_rowid_" }));

    auto orders = c->table_details(
        { "orders", std::nullopt, tarvo_db_core::core::SchemaObjectKind::Table });
    ASSERT_TRUE(orders) << orders.error().text();
    ASSERT_EQ(orders->foreign_keys.size(), 1u);
    EXPECT_EQ(orders->foreign_keys[0].name, "fk_0");
    EXPECT_EQ(orders->foreign_keys[0].referenced_table, "customers");
    EXPECT_EQ(orders->foreign_keys[0].on_delete, "CASCADE");
    // With no update action to report, the field is empty and does not hold a text such as NO
    // ACTION.
    EXPECT_EQ(orders->foreign_keys[0].on_update, std::nullopt);

    auto missing
        = c->table_details({ "nope", std::nullopt, tarvo_db_core::core::SchemaObjectKind::Table });
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().formatted()->message, "Table 'nope' not found");

    // A view's details only check that it can be described; nothing of it is returned.
    auto view = c->view_details(
        { "BIG_ORDERS", std::nullopt, tarvo_db_core::core::SchemaObjectKind::View });
    ASSERT_TRUE(view) << view.error().text();
    EXPECT_TRUE(view->columns.empty());
    EXPECT_TRUE(view->definition.empty());
    auto no_view
        = c->view_details({ "nope", std::nullopt, tarvo_db_core::core::SchemaObjectKind::View });
    ASSERT_FALSE(no_view);
    // A missing view gives the same message as a missing table, with the word Table in it.
    EXPECT_EQ(no_view.error().formatted()->message, "Table 'nope' not found");

    auto dependents = c->fetch_dependents(
        { "orders", std::nullopt, tarvo_db_core::core::SchemaObjectKind::Table });
    ASSERT_TRUE(dependents) << dependents.error().text();
    EXPECT_GE(dependents->size(), 2u); // the view and the trigger

    // A filtered page selects every column, whatever the request lists.
    tarvo_db_core::query::TableBrowseRequest page;
    page.table = "orders";
    page.columns = { "id" };
    page.filter = tarvo_db_core::query::SemanticFilter::predicate(
        tarvo_db_core::query::SemanticFieldRef::column("id"),
        tarvo_db_core::driver::WhereOperator::Gt, tarvo_db_core::core::Value::integer(0));
    page.limit = 10;
    auto planned = c->plan_semantic_request({ page });
    ASSERT_TRUE(planned) << planned.error().text();
    // The filter's value is written into the statement as a literal, the names are quoted, and the
    // offset is spelled out as 0 although the request leaves it unset. The whole text is compared,
    // so a change in spacing fails as well.
    EXPECT_EQ(planned->queries.at(0).statement,
        "SELECT * FROM \"orders\" WHERE \"id\" > 0 LIMIT 10 OFFSET 0");

    auto plan = c->explain({ "orders", std::nullopt, std::nullopt, std::nullopt });
    ASSERT_TRUE(plan) << plan.error().text();
    EXPECT_FALSE(plan->rows.empty());
}

// Only the fixed snippet is compared in full. The insert and create texts depend on the table's
// columns, so just their telling parts are checked.
TEST(TursoServer, WritesTheEditorTemplatesAndSnippetsOfATable)
{
    TURSO_SERVER(s);
    auto c = connect(s);
    ASSERT_TRUE(c);
    const tarvo_db_core::core::ObjectSummary customers { "customers", std::nullopt,
        tarvo_db_core::core::SchemaObjectKind::Table };
    auto insert = c->generate_code("insert", customers);
    ASSERT_TRUE(insert) << insert.error().text();
    EXPECT_NE(insert->find("INSERT INTO \"customers\""), std::string::npos) << *insert;
    EXPECT_NE(insert->find("\"name\""), std::string::npos) << *insert;
    auto create = c->generate_code("create_table", customers);
    ASSERT_TRUE(create) << create.error().text();
    // `rfind` with position 0 can match only at the start, so this checks a prefix without
    // searching the rest of the text.
    EXPECT_EQ(create->rfind("CREATE TABLE \"customers\" (", 0), 0u) << *create;
    auto select = c->generate_code("select_star", customers);
    ASSERT_TRUE(select);
    EXPECT_EQ(*select, "SELECT * FROM \"customers\" LIMIT 100;");
    auto unknown = c->generate_code("grant_all", customers);
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error().kind(), DbErrorKind::NotSupported);
}

// The limit covers the script as a whole. With 100 rows allowed, the first statement takes 80 and
// leaves 20 for the second, which would otherwise give 50 and is therefore marked as truncated. A
// limit applied to each statement alone would return all 50.
TEST(TursoServer, ScriptsShareOneRowBudget)
{
    TURSO_SERVER(s);
    auto c = connect(s);
    ASSERT_TRUE(c);
    auto request = tarvo_db_core::query::QueryRequest::from_statement(
        "SELECT n FROM numbers WHERE n <= 80; SELECT n FROM numbers WHERE n <= 50");
    request.row_limit = 100;
    auto r = c->execute(request);
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(r->rows.size(), 80u);
    ASSERT_EQ(r->additional_results.size(), 1u);
    EXPECT_EQ(r->additional_results[0].rows.size(), 20u);
    EXPECT_TRUE(r->additional_results[0].rows_truncated());

    auto bad
        = c->execute(tarvo_db_core::query::QueryRequest::from_statement("SELECT * FROM nowhere"));
    ASSERT_FALSE(bad);
    EXPECT_NE(bad.error().text().find("no such table"), std::string::npos) << bad.error().text();
}

// One row is inserted, changed and deleted through the driver, and the changes are checked in the
// file by a separate program, so a driver that merely reports success would fail. The row is
// removed again in the course of the test, which leaves the shared table without it for other
// tests.
TEST(TursoServer, RowEditsAreReadBackAndLandInTheFile)
{
    TURSO_SERVER(s);
    auto c = connect(s);
    ASSERT_TRUE(c);
    tarvo_db_core::data::RowInsert insert;
    insert.table = "customers";
    // Only two columns are given, so the returned row has to come from the database: it carries
    // the new id and the default of a column not mentioned here.
    insert.assignments = { { "name", std::nullopt, Value::text("Grace") },
        { "age", std::nullopt, Value::integer(85) } };
    auto inserted = c->insert_row(insert);
    ASSERT_TRUE(inserted) << inserted.error().text();
    EXPECT_EQ(inserted->affected_rows, 1u);
    ASSERT_TRUE(inserted->returned_row);
    // Later steps address the row by this id, so they don't depend on which rows the table already
    // holds.
    const auto id = *(*inserted->returned_row)[0].get_if<std::int64_t>();
    EXPECT_EQ((*inserted->returned_row)[4], Value::text("none")); // the default, filled in

    tarvo_db_core::data::RowPatch patch;
    patch.table = "customers";
    // The apostrophe is deliberate: it would end a SQL text literal early if the value were
    // written into the statement without escaping.
    patch.assignments = { { "note", std::nullopt, Value::text("it's edited") } };
    patch.identity = tarvo_db_core::data::RecordIdentity::key({ "id" }, { Value::integer(id) });
    auto updated = c->update_row(patch);
    ASSERT_TRUE(updated) << updated.error().text();
    EXPECT_EQ(updated->affected_rows, 1u);
    EXPECT_EQ(sqlite3(s.file, "SELECT note FROM customers WHERE id = " + std::to_string(id)),
        "it's edited\n");

    tarvo_db_core::data::RowDelete del;
    del.table = "customers";
    del.identity = patch.identity;
    auto deleted = c->delete_row(del);
    ASSERT_TRUE(deleted) << deleted.error().text();
    EXPECT_EQ(deleted->affected_rows, 1u);
    // `count(*)` gives a row even when nothing matches, so a deleted row shows as "0" and can be
    // told from a command that printed nothing.
    EXPECT_EQ(
        sqlite3(s.file, "SELECT count(*) FROM customers WHERE id = " + std::to_string(id)), "0\n");

    // Deleting a row that is already gone succeeds with zero affected rows, so callers have to
    // look at the count to learn whether anything was removed.
    auto again = c->delete_row(del);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->affected_rows, 0u);

    // Identities that name no row are refused before anything is sent; a row text passes the
    // first check only when it holds something.
    using tarvo_db_core::data::RecordIdentity;
    // Each identity is tried with an update and a delete, as their messages differ. The last one
    // is not empty and gets past the identity check, then fails when the statement is built; for a
    // delete, the message names a SELECT query.
    const struct {
        RecordIdentity identity;
        const char* update_error;
        const char* delete_error;
    } refused[] = {
        { RecordIdentity::key({}, {}),
            "Cannot update row: invalid row identity (missing primary key)",
            "Cannot delete row: invalid row identity (missing primary key)" },
        { RecordIdentity::row_text(""),
            "Cannot update row: invalid row identity (missing primary key)",
            "Cannot delete row: invalid row identity (missing primary key)" },
        { RecordIdentity::row_text("AAAAAQ"), "Failed to build UPDATE query",
            "Failed to build SELECT query" },
    };
    for (const auto& r : refused) {
        // Only the identity changes between rounds. The table and the assignments are those that
        // worked above, so a refusal can come only from the identity.
        patch.identity = del.identity = r.identity;
        auto u = c->update_row(patch);
        ASSERT_FALSE(u);
        EXPECT_EQ(u.error().formatted()->message, r.update_error);
        auto d = c->delete_row(del);
        ASSERT_FALSE(d);
        EXPECT_EQ(d.error().formatted()->message, r.delete_error);
    }
}

} // namespace
