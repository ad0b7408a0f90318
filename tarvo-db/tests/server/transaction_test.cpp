// Statement lists run in one transaction on PostgreSQL (the test server) and on a real SQLite
// file: all or nothing, the failed statement named by its position, the read-only guard before
// anything is sent, the user's open transaction joined, and the details read again once the
// session forgets them.

#include "testing/server_env.hpp"

#include "tarvo-db/session.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

using namespace tarvo_db;
using tarvo_core::model::Database;
using tarvo_core::model::DbEngine;
namespace fs = std::filesystem;

namespace {

Database postgres(const std::string& port, bool read_only = false)
{
    Database d;
    d.engine = DbEngine::Postgres;
    d.host = "127.0.0.1";
    d.port = static_cast<std::uint16_t>(std::stoi(port));
    d.user = "app";
    d.database = "appdb";
    d.password = std::getenv("TEST_PASSWORD") ? std::getenv("TEST_PASSWORD") : "";
    d.ssl = tarvo_core::model::DbSsl::Require;
    d.read_only = read_only;
    return d;
}

struct SqliteFile {
    fs::path dir = fs::temp_directory_path() / ("tx-test-" + std::to_string(::getpid()));
    SqliteFile() { fs::create_directories(dir); }
    ~SqliteFile()
    {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    Database saved(bool read_only = false) const
    {
        Database d;
        d.engine = DbEngine::Sqlite;
        d.file = (dir / "t.db").string();
        d.read_only = read_only;
        return d;
    }
};

std::shared_ptr<DbSession> open_or_fail(const Database& d)
{
    auto s = DbSession::open(d);
    EXPECT_TRUE(s) << (s ? "" : s.error());
    return s ? *s : nullptr;
}

std::vector<std::string> column_names(DbSession& s, const ObjectSummary& table)
{
    auto d = s.details(table);
    EXPECT_TRUE(d) << (d ? "" : d.error());
    std::vector<std::string> out;
    if (d)
        for (const auto& c : d->columns)
            out.push_back(c.name);
    return out;
}

ObjectSummary find_object(DbSession& s, const std::string& name)
{
    auto list = s.objects_impl();
    EXPECT_TRUE(list) << (list ? "" : list.error());
    if (list)
        for (const auto& o : *list)
            if (o.name == name)
                return o;
    ADD_FAILURE() << name << " not listed";
    return {};
}

// The same journey on each engine: a good list commits, a list failing at its third statement
// leaves nothing of the first two, details stay cached until forgotten.
void all_or_nothing(DbSession& s, const std::string& table, const std::string& quoted)
{
    ASSERT_TRUE(s.run_impl("drop table if exists " + quoted, 1));
    ASSERT_TRUE(
        s.run_impl("create table " + quoted + " (id integer primary key, \"a b\" text)", 1));
    ASSERT_TRUE(s.run_impl("insert into " + quoted + " values (1, 'kept')", 1));
    const ObjectSummary object = find_object(s, table);
    EXPECT_EQ(column_names(s, object), (std::vector<std::string> { "id", "a b" }));

    auto done = s.run_in_transaction({ "alter table " + quoted + " add column \"we\"\"ird\" text",
        "alter table " + quoted + " add column n integer default 7" });
    ASSERT_TRUE(done) << done.error();
    EXPECT_EQ(*done, 2U);
    // Cached from before the change until the session forgets the table.
    EXPECT_EQ(column_names(s, object), (std::vector<std::string> { "id", "a b" }));
    s.forget(object);
    EXPECT_EQ(column_names(s, object), (std::vector<std::string> { "id", "a b", "we\"ird", "n" }));

    auto failed = s.run_in_transaction({ "alter table " + quoted + " add column c1 text",
        "insert into " + quoted + " (id) values (2)",
        "alter table " + quoted + " add column n integer" });
    ASSERT_FALSE(failed);
    EXPECT_TRUE(failed.error().starts_with("Statement 3 failed: ")) << failed.error();
    // The list's transaction was rolled back: no note says the connection is still in one.
    EXPECT_EQ(failed.error().find("ROLLBACK to end it"), std::string::npos) << failed.error();
    s.forget(object);
    EXPECT_EQ(column_names(s, object), (std::vector<std::string> { "id", "a b", "we\"ird", "n" }));
    auto rows = s.run_impl("select count(*) from " + quoted, 10);
    ASSERT_TRUE(rows && rows->grid) << (rows ? "" : rows.error());
    EXPECT_EQ(rows->grid->cell(0, 0).edit_text().value_or(""), "1");

    EXPECT_EQ(*s.run_in_transaction({}), 0U);
}

void read_only_refuses_before_sending(DbSession& rw, DbSession& ro, const std::string& quoted)
{
    auto refused = ro.run_in_transaction(
        { "select 1", "alter table " + quoted + " add column never integer" });
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "ERROR: cannot execute ALTER in a read-only transaction");
    auto again = rw.run_impl("select count(*) from " + quoted, 10);
    ASSERT_TRUE(again) << again.error();
}

} // namespace

TEST(StatementsInOneTransaction, PostgresAppliesAllOrNothing)
{
    TORVANE_SERVER_ENV(port, "TEST_PG_PORT");
    auto s = open_or_fail(postgres(port));
    ASSERT_TRUE(s);
    all_or_nothing(*s, "tx list", "\"tx list\"");
    auto ro = open_or_fail(postgres(port, true));
    ASSERT_TRUE(ro);
    read_only_refuses_before_sending(*s, *ro, "\"tx list\"");
    EXPECT_TRUE(s->run_impl("drop table \"tx list\"", 1));
}

TEST(StatementsInOneTransaction, SqliteAppliesAllOrNothing)
{
    SqliteFile f;
    auto s = open_or_fail(f.saved());
    ASSERT_TRUE(s);
    all_or_nothing(*s, "tx list", "\"tx list\"");
    auto ro = open_or_fail(f.saved(true));
    ASSERT_TRUE(ro);
    read_only_refuses_before_sending(*s, *ro, "\"tx list\"");
}

TEST(StatementsInOneTransaction, TheUsersOpenTransactionIsJoinedAndStaysTheirs)
{
    TORVANE_SERVER_ENV(port, "TEST_PG_PORT");
    auto s = open_or_fail(postgres(port));
    ASSERT_TRUE(s);
    ASSERT_TRUE(s->run_impl("drop table if exists tx_manual", 1));
    ASSERT_TRUE(s->run_impl("create table tx_manual (id int)", 1));
    ASSERT_TRUE(s->set_manual_transactions(true));
    auto done = s->run_in_transaction(
        { "insert into tx_manual values (1)", "insert into tx_manual values (2)" });
    ASSERT_TRUE(done) << done.error();
    // Nothing was committed behind the user's back: their rollback takes the rows away.
    ASSERT_TRUE(s->finish_transaction("ROLLBACK"));
    ASSERT_TRUE(s->set_manual_transactions(false));
    auto rows = s->run_impl("select count(*) from tx_manual", 10);
    ASSERT_TRUE(rows && rows->grid);
    EXPECT_EQ(rows->grid->cell(0, 0).edit_text().value_or(""), "0");
    EXPECT_TRUE(s->run_impl("drop table tx_manual", 1));
}

// An import whose fifth row the server refuses says why that row was refused, in the tab's own
// transaction and in the user's open one, also when the session has set what the import's
// literals must not depend on; nothing of it is left written.
TEST(StatementsInOneTransaction, AFailedImportNamesItsFirstError)
{
    TORVANE_SERVER_ENV(port, "TEST_PG_PORT");
    auto s = open_or_fail(postgres(port));
    ASSERT_TRUE(s);
    const std::string table = "tx_first_error_" + std::to_string(::getpid());
    ASSERT_TRUE(s->run_impl("drop table if exists " + table, 1));
    ASSERT_TRUE(s->run_impl(
        "create table " + table + " (id int primary key check (id <> 5), note text)", 1));
    std::string first = "INSERT INTO " + table + " (\"id\", \"note\")\nVALUES\n";
    for (int i = 1; i <= 8; ++i)
        first
            += std::string(i > 1 ? ",\n" : "") + "    ('" + std::to_string(i) + "', E'c\\\\d''e')";
    const std::vector<std::string> statements
        = { first + ";", "INSERT INTO " + table + " (\"id\") VALUES ('9');" };
    struct Case {
        const char* name;
        bool manual;
        const char* setting;
    };
    for (const Case& k :
        { Case { "own transaction", false, "" }, Case { "user's transaction", true, "" },
            Case { "own transaction, backslashes as escapes", false,
                "set standard_conforming_strings = off" },
            Case { "user's transaction, backslashes as escapes", true,
                "set standard_conforming_strings = off" } }) {
        SCOPED_TRACE(k.name);
        if (*k.setting) {
            ASSERT_TRUE(s->run_impl(k.setting, 1));
        }
        ASSERT_TRUE(s->set_manual_transactions(k.manual));
        auto failed = s->run_in_transaction(statements);
        ASSERT_FALSE(failed);
        EXPECT_TRUE(failed.error().starts_with("Statement 1 failed: ")) << failed.error();
        EXPECT_NE(failed.error().find("violates check constraint"), std::string::npos)
            << failed.error();
        EXPECT_EQ(failed.error().find("current transaction is aborted"), std::string::npos)
            << failed.error();
        if (k.manual) {
            ASSERT_TRUE(s->finish_transaction("ROLLBACK"));
            ASSERT_TRUE(s->set_manual_transactions(false));
        }
        auto rows = s->run_impl("select count(*) from " + table, 10);
        ASSERT_TRUE(rows && rows->grid) << (rows ? "" : rows.error());
        EXPECT_EQ(rows->grid->cell(0, 0).edit_text().value_or(""), "0");
        ASSERT_TRUE(s->run_impl("reset standard_conforming_strings", 1));
    }
    EXPECT_TRUE(s->run_impl("drop table " + table, 1));
}
