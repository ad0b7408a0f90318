// The user's manual transaction against the PostgreSQL and MariaDB test servers, judged by psql
// and the mariadb client: the tab's own reads (tree, details, columns, a search) run beside it
// and hold no lock in it; a page read that fails inside it leaves it as it was; a commit the
// server answers by rolling back says so; a deadlock that rolled it back is told until Rollback;
// a script's transaction is alone on its connection. SQLite files are read a second time; an
// in-memory SQLite database waits.

#include "testing/server_env.hpp"

#include "tarvo-db/session.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <future>
#include <thread>
#include <unistd.h>

using namespace tarvo_db;
using tarvo_core::model::Database;
using tarvo_core::model::DbEngine;
using namespace std::chrono_literals;

namespace {

std::string env(const char* name)
{
    const char* v = std::getenv(name);
    return v ? v : "";
}

std::string output_of(const std::string& command)
{
    std::string out;
    if (FILE* p = popen((command + " 2>&1").c_str(), "r")) {
        char buf[4096];
        while (std::size_t n = std::fread(buf, 1, sizeof buf, p))
            out.append(buf, n);
        pclose(p);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == ' '))
        out.pop_back();
    return out;
}

// One engine's test server, its saved connection and its own command-line client.
struct Server {
    DbEngine engine;
    std::string port;

    Database saved() const
    {
        Database d;
        d.engine = engine;
        d.host = "127.0.0.1";
        d.port = static_cast<std::uint16_t>(std::stoi(port));
        d.user = "app";
        d.database = "appdb";
        d.password = env("TEST_PASSWORD");
        d.ssl = engine == DbEngine::Postgres ? tarvo_core::model::DbSsl::Require
                                             : tarvo_core::model::DbSsl::Disable;
        return d;
    }
    bool postgres() const { return engine == DbEngine::Postgres; }
    /// What the server's own client prints for the statements, one line a row.
    std::string client(const std::string& sql) const
    {
        if (postgres())
            return output_of("PGPASSWORD='" + env("TEST_PASSWORD") + "' psql 'host=127.0.0.1 port="
                + port + " user=app dbname=appdb sslmode=require' -qAtX -c \"" + sql + "\"");
        return output_of("mariadb --no-defaults -h127.0.0.1 -P" + port + " -uapp -p'"
            + env("TEST_PASSWORD") + "' --skip-ssl appdb -B -N -r -e \"" + sql + "\"");
    }
    /// A change of a table's structure from another session, giving up after two seconds of
    /// waiting for a lock; empty when it went through.
    std::string alter(const std::string& sql) const
    {
        return client(postgres() ? "set lock_timeout = '2s'; " + sql
                                 : "set session lock_wait_timeout = 2; " + sql);
    }
};

std::shared_ptr<DbSession> open_or_fail(const Database& d)
{
    auto s = DbSession::open(d);
    EXPECT_TRUE(s) << (s ? "" : s.error());
    return s ? *s : nullptr;
}

void run_ok(DbSession& s, const std::string& sql)
{
    auto r = s.run_impl(sql, 500);
    ASSERT_TRUE(r) << sql << ": " << r.error();
}

ObjectSummary table(const std::string& name)
{
    return ObjectSummary { name, std::nullopt, tarvo_db_core::core::SchemaObjectKind::Table };
}

std::vector<Server> servers()
{
    std::vector<Server> out;
    if (const auto pg = env("TEST_PG_PORT"); !pg.empty())
        out.push_back({ DbEngine::Postgres, pg });
    if (const auto maria = env("TEST_MARIADB_PORT"); !maria.empty())
        out.push_back({ DbEngine::Mariadb, maria });
    return out;
}

#define FOR_EACH_SERVER(server)                                                                    \
    const auto all_servers = servers();                                                            \
    if (all_servers.size() < 2 && std::getenv("TORVANE_REQUIRE_SERVERS"))                          \
        FAIL() << "TEST_PG_PORT and TEST_MARIADB_PORT are needed";                                 \
    if (all_servers.empty())                                                                       \
        GTEST_SKIP() << "no test servers";                                                         \
    for (const Server& server : all_servers)

} // namespace

// The journey a user found: a row inserted in Tx: Manual, another session drops a table the tab
// shows, the tab reads that table's page and its tree, details and a search; the transaction goes
// on, nothing of the tab's holds a lock in it, and Commit commits.
TEST(UsersTransaction, TheTabsOwnReadsRunBesideItAndAFailedPageLeavesItAsItWas)
{
    FOR_EACH_SERVER(server)
    {
        SCOPED_TRACE(server.postgres() ? "PostgreSQL" : "MariaDB");
        server.client("drop table if exists txo_pets, txo_other, txo_doomed");
        server.client("create table txo_pets (id int primary key, name varchar(40)); "
                      "create table txo_other (id int primary key, word varchar(40)); "
                      "create table txo_doomed (id int); insert into txo_other values (1, 'hay')");
        auto s = open_or_fail(server.saved());
        ASSERT_TRUE(s);
        ASSERT_TRUE(s->objects_impl());
        ASSERT_TRUE(s->set_manual_transactions(true));
        run_ok(*s, "insert into txo_pets values (2, 'user-row')");
        ASSERT_TRUE(s->transaction_open());

        // The tab's own reads while the transaction is open.
        auto objects = s->objects_impl();
        ASSERT_TRUE(objects) << objects.error();
        ASSERT_TRUE(s->details(table("txo_other")));
        ASSERT_TRUE(s->columns_impl(table("txo_other")));
        auto found = s->read_impl("select id, word from txo_other where word like '%hay%'", 100);
        ASSERT_TRUE(found && found->grid) << (found ? "" : found.error());
        EXPECT_EQ(found->grid->row_count(), 1u);
        if (server.postgres()) {
            EXPECT_EQ(server.client("select count(*) from pg_locks where relation = "
                                    "'txo_other'::regclass"),
                "0");
            // The transaction's own server process ran the user's statement last (other tests
            // share the database, the other txo_ tables' test among them: only the sessions
            // that touched this test's tables count).
            EXPECT_EQ(server.client("select query from pg_stat_activity where datname = 'appdb' "
                                    "and state like 'idle in transaction%' "
                                    "and query like '%txo_pets%'"),
                "insert into txo_pets values (2, 'user-row')");
        }
        EXPECT_EQ(server.alter("alter table txo_other add column extra int"), "")
            << "a read of the tab's own holds a lock inside the user's transaction";

        // Another session drops a table the tab shows; its page is read again in the
        // transaction and fails with the server's own reason.
        server.client("drop table txo_doomed");
        auto page = s->browse_page({ table("txo_doomed"), "", "", 0, 100 });
        ASSERT_FALSE(page);
        EXPECT_NE(page.error().find("txo_doomed"), std::string::npos) << page.error();
        EXPECT_EQ(page.error().find("current transaction is aborted"), std::string::npos)
            << page.error();
        EXPECT_FALSE(s->transaction_trouble());
        // A page the user opens shows their own rows.
        auto pets = s->browse_page({ table("txo_pets"), "", "", 0, 100 });
        ASSERT_TRUE(pets) << pets.error();
        EXPECT_EQ(pets->row_count(), 1u);
        EXPECT_EQ(s->count({ table("txo_pets"), "", "", 0, 100 }), 1u);
        EXPECT_EQ(server.client("select count(*) from txo_pets"), "0");

        auto committed = s->finish_transaction("COMMIT");
        ASSERT_TRUE(committed) << committed.error();
        EXPECT_EQ(server.client("select name from txo_pets where id = 2"), "user-row");
        ASSERT_TRUE(s->set_manual_transactions(false));
        server.client("drop table txo_pets, txo_other");
    }
}

// A statement of the user's aborts the transaction (PostgreSQL): every later failure names it,
// switching to Tx: Auto is refused, and Commit, from the toolbar or typed, says that the server
// rolled the transaction back. A commit whose deferred check fails says the same and closes it.
// A read of the tab's own gives up on a lock the transaction holds.
TEST(UsersTransaction, ACommitTheServerAnswersByRollingBackSaysSo)
{
    TORVANE_SERVER_ENV(port, "TEST_PG_PORT");
    const Server server { DbEngine::Postgres, port };
    server.client("drop table if exists txo_rows, txo_child, txo_parent; "
                  "create table txo_rows (id int); create table txo_parent (id int primary key); "
                  "create table txo_child (pid int references txo_parent deferrable initially "
                  "deferred)");
    auto s = open_or_fail(server.saved());
    ASSERT_TRUE(s);
    ASSERT_TRUE(s->set_manual_transactions(true));

    for (const std::string commit : { "toolbar", "typed" }) {
        SCOPED_TRACE(commit);
        run_ok(*s, "insert into txo_rows values (1)");
        auto failed = s->run_impl("select * from txo_no_such", 10);
        ASSERT_FALSE(failed);
        const auto trouble = s->transaction_trouble();
        ASSERT_TRUE(trouble);
        EXPECT_TRUE(trouble->starts_with("The transaction is aborted: ")) << *trouble;
        EXPECT_NE(trouble->find("txo_no_such"), std::string::npos) << *trouble;
        auto next = s->run_impl("insert into txo_rows values (2)", 10);
        ASSERT_FALSE(next);
        EXPECT_NE(next.error().find("aborted by an earlier statement"), std::string::npos)
            << next.error();
        EXPECT_NE(next.error().find("txo_no_such"), std::string::npos) << next.error();
        auto off = s->set_manual_transactions(false);
        ASSERT_FALSE(off);
        EXPECT_NE(off.error().find("End it with Rollback"), std::string::npos) << off.error();

        Outcome<void> ended;
        if (commit == "toolbar") {
            if (auto finished = s->finish_transaction("COMMIT"); !finished)
                ended = tarvo_base::fail(finished.error());
        } else if (auto typed = s->run_impl("commit", 10); !typed) {
            ended = tarvo_base::fail(typed.error());
        }
        ASSERT_FALSE(ended) << "the server rolled the transaction back";
        EXPECT_NE(ended.error().find("The transaction was rolled back: "), std::string::npos)
            << ended.error();
        EXPECT_NE(ended.error().find("txo_no_such"), std::string::npos) << ended.error();
        EXPECT_FALSE(s->transaction_open());
        EXPECT_FALSE(s->transaction_trouble());
        EXPECT_EQ(server.client("select count(*) from txo_rows"), "0");
    }

    // The next statement begins a new transaction, which commits.
    run_ok(*s, "insert into txo_rows values (3)");
    ASSERT_TRUE(s->finish_transaction("COMMIT"));
    EXPECT_EQ(server.client("select string_agg(id::text, ',') from txo_rows"), "3");

    // A check that fails at commit time: the server has rolled back, the tab knows it is over.
    run_ok(*s, "insert into txo_child values (7)");
    auto refused = s->finish_transaction("COMMIT");
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().starts_with("The transaction was rolled back: "))
        << refused.error();
    EXPECT_NE(refused.error().find("txo_child"), std::string::npos) << refused.error();
    EXPECT_FALSE(s->transaction_open());
    run_ok(*s, "insert into txo_rows values (4)");
    EXPECT_TRUE(s->transaction_open()) << "a new transaction holds the next statement";
    ASSERT_TRUE(s->finish_transaction("ROLLBACK"));
    EXPECT_EQ(server.client("select count(*) from txo_child"), "0");
    EXPECT_EQ(server.client("select string_agg(id::text, ',') from txo_rows"), "3");

    // A table the transaction altered: the tab's own read of it gives up on the lock instead of
    // waiting for Commit, and the page the user opens is read inside the transaction.
    run_ok(*s, "alter table txo_rows add column extra int");
    auto searched = s->read_impl("select id from txo_rows", 10);
    ASSERT_FALSE(searched);
    EXPECT_NE(searched.error().find("lock timeout"), std::string::npos) << searched.error();
    auto altered = s->browse_page({ table("txo_rows"), "", "", 0, 10 });
    ASSERT_TRUE(altered) << altered.error();
    EXPECT_EQ(altered->columns.size(), 2u);
    ASSERT_TRUE(s->finish_transaction("ROLLBACK"));

    // A rollback ends an aborted transaction without a complaint.
    ASSERT_FALSE(s->run_impl("select 1/0", 10));
    ASSERT_TRUE(s->transaction_trouble());
    ASSERT_TRUE(s->finish_transaction("ROLLBACK"));
    EXPECT_FALSE(s->transaction_trouble());
    ASSERT_TRUE(s->set_manual_transactions(false));
    server.client("drop table txo_rows, txo_child, txo_parent");
}

// MariaDB rolls the whole transaction back when it picks it as a deadlock's victim: the tab says
// so, runs nothing more as if the transaction went on, and Commit does not claim to commit.
TEST(UsersTransaction, ADeadlockThatRolledTheTransactionBackIsToldUntilRollback)
{
    TORVANE_SERVER_ENV(port, "TEST_MARIADB_PORT");
    const Server server { DbEngine::Mariadb, port };
    server.client("drop table if exists txo_dead, txo_heavy; "
                  "create table txo_dead (id int primary key, v int) engine=InnoDB; "
                  "create table txo_heavy (id int) engine=InnoDB; "
                  "insert into txo_dead values (1, 0), (2, 0)");
    auto victim = open_or_fail(server.saved());
    auto other = open_or_fail(server.saved());
    ASSERT_TRUE(victim && other);
    ASSERT_TRUE(victim->set_manual_transactions(true));
    ASSERT_TRUE(other->set_manual_transactions(true));
    run_ok(*victim, "update txo_dead set v = 10 where id = 1");
    // The heavier transaction is the one the server keeps.
    run_ok(*other, "insert into txo_heavy select seq from seq_1_to_200");
    run_ok(*other, "update txo_dead set v = 20 where id = 2");
    auto waiting = std::async(std::launch::async,
        [&] { return victim->run_impl("update txo_dead set v = 11 where id = 2", 10); });
    ASSERT_EQ(waiting.wait_for(500ms), std::future_status::timeout);
    run_ok(*other, "update txo_dead set v = 21 where id = 1");
    auto lost = waiting.get();
    ASSERT_FALSE(lost);
    EXPECT_NE(lost.error().find("Deadlock"), std::string::npos) << lost.error();
    ASSERT_TRUE(other->finish_transaction("ROLLBACK"));

    const auto trouble = victim->transaction_trouble();
    ASSERT_TRUE(trouble);
    EXPECT_TRUE(trouble->starts_with("The server rolled back the transaction: ")) << *trouble;
    EXPECT_FALSE(victim->transaction_open());
    auto next = victim->run_impl("insert into txo_heavy values (-1)", 10);
    ASSERT_FALSE(next) << "a statement would commit on its own outside the transaction shown";
    EXPECT_NE(next.error().find("Rollback ends it"), std::string::npos) << next.error();
    auto committed = victim->finish_transaction("COMMIT");
    ASSERT_FALSE(committed);
    EXPECT_TRUE(committed.error().starts_with("The transaction was rolled back: "))
        << committed.error();
    EXPECT_FALSE(victim->transaction_trouble());
    EXPECT_EQ(server.client("select count(*) from txo_heavy where id = -1"), "0");
    EXPECT_EQ(server.client("select group_concat(v order by id) from txo_dead"), "0,0");

    // Acknowledged: the next statement begins a new transaction.
    run_ok(*victim, "update txo_dead set v = 30 where id = 1");
    ASSERT_TRUE(victim->finish_transaction("COMMIT"));
    EXPECT_EQ(server.client("select group_concat(v order by id) from txo_dead"), "30,0");
    server.client("drop table txo_dead, txo_heavy");
}

// A script holds its transaction alone: a statement of the user's sent meanwhile waits for its
// end instead of landing inside it (and being rolled back with it), and a read of the tab's own
// that fails meanwhile does not abort it.
TEST(UsersTransaction, AScriptsTransactionIsAloneOnItsConnection)
{
    FOR_EACH_SERVER(server)
    {
        SCOPED_TRACE(server.postgres() ? "PostgreSQL" : "MariaDB");
        server.client("drop table if exists txo_script, txo_gone; create table txo_script (id "
                      "int); create table txo_gone (id int)");
        auto s = open_or_fail(server.saved());
        auto holder = open_or_fail(server.saved());
        ASSERT_TRUE(s && holder);
        // The script's second statement waits for a lock the holder has, so that the test's
        // other work is sent while the script's transaction is open.
        const std::string take = server.postgres() ? "select pg_advisory_lock(4242)"
                                                   : "select get_lock('txo_script', 30)";
        const std::string wait = server.postgres() ? "select pg_advisory_xact_lock(4242)"
                                                   : "select get_lock('txo_script', 30)";
        const std::string give = server.postgres() ? "select pg_advisory_unlock(4242)"
                                                   : "select release_lock('txo_script')";
        const auto script = [&](std::vector<std::string> statements, auto&& meanwhile) {
            run_ok(*holder, take);
            auto ran = std::async(
                std::launch::async, [&, statements] { return s->run_in_transaction(statements); });
            std::this_thread::sleep_for(300ms);
            auto beside = std::async(std::launch::async, meanwhile);
            std::this_thread::sleep_for(300ms);
            run_ok(*holder, give);
            beside.get();
            auto out = ran.get();
            if (!server.postgres())
                run_ok(*s, give);
            return out;
        };

        auto failed = script(
            { "insert into txo_script values (1)", wait, "insert into txo_no_such values (1)" },
            [&] { run_ok(*s, "insert into txo_script values (99)"); });
        ASSERT_FALSE(failed);
        EXPECT_TRUE(failed.error().starts_with("Statement 3 failed: ")) << failed.error();
        EXPECT_EQ(server.client("select id from txo_script"), "99")
            << "the user's statement ran inside the script's transaction";

        server.client("drop table txo_gone");
        auto done = script(
            { "insert into txo_script values (2)", wait, "insert into txo_script values (3)" },
            [&] { EXPECT_FALSE(s->details(table("txo_gone"))); });
        ASSERT_TRUE(done) << done.error();
        EXPECT_EQ(server.client("select count(*) from txo_script"), "3");
        server.client("drop table txo_script");
    }
}

// A SQLite file: the tab's own reads open the file a second time and see what is committed,
// while a page the user opens shows the transaction's own rows. An in-memory database has no
// second connection that sees it: its reads wait for the transaction to end.
TEST(UsersTransaction, SqliteReadsTheFileAgainOrWaitsForTheTransaction)
{
    const auto dir
        = std::filesystem::temp_directory_path() / ("txo-sqlite-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    Database file;
    file.engine = DbEngine::Sqlite;
    file.file = (dir / "shop.db").string();
    auto s = open_or_fail(file);
    ASSERT_TRUE(s);
    run_ok(*s, "create table pets (id integer primary key, name text)");
    run_ok(*s, "insert into pets values (1, 'committed')");
    ASSERT_TRUE(s->set_manual_transactions(true));
    run_ok(*s, "insert into pets values (2, 'in the transaction')");
    auto searched = s->read_impl("select name from pets order by id", 10);
    ASSERT_TRUE(searched && searched->grid) << (searched ? "" : searched.error());
    EXPECT_EQ(searched->grid->row_count(), 1u) << "a read of the tab's own saw the transaction";
    ASSERT_TRUE(s->objects_impl());
    ASSERT_TRUE(s->details(table("pets")));
    auto page = s->browse_page({ table("pets"), "", "", 0, 100 });
    ASSERT_TRUE(page) << page.error();
    EXPECT_EQ(page->row_count(), 2u);
    ASSERT_TRUE(s->finish_transaction("COMMIT"));
    searched = s->read_impl("select name from pets order by id", 10);
    ASSERT_TRUE(searched && searched->grid);
    EXPECT_EQ(searched->grid->row_count(), 2u);
    ASSERT_TRUE(s->set_manual_transactions(false));
    s.reset();

    Database memory;
    memory.engine = DbEngine::Sqlite;
    memory.file = ":memory:";
    auto m = open_or_fail(memory);
    ASSERT_TRUE(m);
    run_ok(*m, "create table pets (id integer primary key)");
    ASSERT_TRUE(m->set_manual_transactions(true));
    run_ok(*m, "insert into pets values (1)");
    auto listed = std::async(std::launch::async, [&] { return m->objects_impl(); });
    EXPECT_EQ(listed.wait_for(300ms), std::future_status::timeout)
        << "the read ran inside the transaction";
    ASSERT_TRUE(m->finish_transaction("COMMIT"));
    auto objects = listed.get();
    ASSERT_TRUE(objects) << objects.error();
    ASSERT_EQ(objects->size(), 1u);
    EXPECT_EQ(objects->front().rows, 1u);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

// A statement that ended the transaction itself (a typed COMMIT or ROLLBACK; on MariaDB a
// statement that commits implicitly) leaves Commit and Rollback nothing to end: they say which
// statement ended it, and the server's own client reads the rows the tab did not roll back.
TEST(UsersTransaction, ATransactionAStatementEndedLeavesRollbackNothingAndSaysWhichStatement)
{
    const auto dir
        = std::filesystem::temp_directory_path() / ("txo-ended-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    struct Case {
        std::string name;
        std::optional<Server> server; // none: a SQLite file, counted by the tab's own read
        std::string ender;
        bool committed;
    };
    std::vector<Case> cases;
    for (const Server& server : servers()) {
        if (server.postgres()) {
            cases.push_back({ "PostgreSQL commit", server, "commit;", true });
            cases.push_back({ "PostgreSQL rollback", server, "rollback", false });
        } else {
            cases.push_back(
                { "MariaDB create table", server, "create table txe_t2 (id int)", true });
            cases.push_back({ "MariaDB lock tables", server, "LOCK TABLES txe_other WRITE", true });
        }
    }
    cases.push_back({ "SQLite commit", std::nullopt, "commit;", true });
    if (cases.size() < 5 && std::getenv("TORVANE_REQUIRE_SERVERS"))
        FAIL() << "TEST_PG_PORT and TEST_MARIADB_PORT are needed";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Database saved;
        if (c.server) {
            saved = c.server->saved();
            c.server->client("drop table if exists txe_pets, txe_t2, txe_other; "
                             "create table txe_pets (id int, name varchar(20)); "
                             "create table txe_other (id int); "
                             "insert into txe_pets values (1, 'one'), (2, 'two')");
        } else {
            saved.engine = DbEngine::Sqlite;
            saved.file = (dir / "pets.db").string();
        }
        auto s = open_or_fail(saved);
        ASSERT_TRUE(s);
        if (!c.server)
            run_ok(*s, "create table txe_pets (id int, name text)");
        const auto rows = [&] {
            if (c.server)
                return c.server->client("select count(*) from txe_pets");
            auto r = s->read_impl("select count(*) from txe_pets", 10);
            return r && r->grid ? r->grid->cell(0, 0).text : std::string("?");
        };
        const std::string before = rows();
        ASSERT_TRUE(s->set_manual_transactions(true));
        auto idle = s->finish_transaction("ROLLBACK");
        ASSERT_TRUE(idle) << idle.error();
        EXPECT_FALSE(idle->acted);
        EXPECT_EQ(idle->message, "Nothing to roll back: no transaction is open");

        run_ok(*s, "insert into txe_pets values (3, 'three')");
        EXPECT_TRUE(s->transaction_open());
        run_ok(*s, c.ender);
        EXPECT_FALSE(s->transaction_open()) << "the server's status says it ended";
        const std::string after = rows();
        EXPECT_EQ(after != before, c.committed) << before << " then " << after;
        for (const std::string button : { "ROLLBACK", "COMMIT" }) {
            SCOPED_TRACE(button);
            auto ended = s->finish_transaction(button);
            ASSERT_TRUE(ended) << ended.error();
            EXPECT_FALSE(ended->acted);
            const std::string nothing
                = button == "ROLLBACK" ? "Nothing to roll back: " : "Nothing to commit: ";
            std::string label = c.ender;
            if (label.ends_with(";"))
                label.pop_back();
            // Said once: the next one finds nothing open at all.
            EXPECT_EQ(ended->message,
                button == "ROLLBACK" ? nothing + "the transaction was already "
                        + (c.committed ? "committed" : "rolled back") + " by \"" + label + "\""
                                     : nothing + "no transaction is open");
        }
        EXPECT_EQ(rows(), after) << "Rollback undid nothing the server had committed";

        // A transaction that is open still ends for real.
        run_ok(*s, "insert into txe_pets values (4, 'four')");
        auto rolled = s->finish_transaction("ROLLBACK");
        ASSERT_TRUE(rolled) << rolled.error();
        EXPECT_TRUE(rolled->acted);
        EXPECT_EQ(rolled->message, "Transaction rolled back");
        EXPECT_EQ(rows(), after);
        if (c.server && !c.server->postgres())
            run_ok(*s, "UNLOCK TABLES");
        ASSERT_TRUE(s->set_manual_transactions(false));
        s.reset();
        if (c.server)
            c.server->client("drop table if exists txe_pets, txe_t2, txe_other");
        else
            std::filesystem::remove(dir / "pets.db");
    }
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

// The server ends the session while the user's transaction is open (pg_terminate_backend,
// KILL): the statement in flight fails saying the transaction's changes were lost, Commit says
// the same instead of "no connection to the server", and nothing of it is in the table.
TEST(UsersTransaction, ASessionTheServerEndedSaysTheTransactionsChangesWereLost)
{
    FOR_EACH_SERVER(server)
    {
        SCOPED_TRACE(server.postgres() ? "PostgreSQL" : "MariaDB");
        server.client("drop table if exists txo_lost; create table txo_lost (id int)");
        auto s = open_or_fail(server.saved());
        ASSERT_TRUE(s);
        ASSERT_TRUE(s->set_manual_transactions(true));
        run_ok(*s, "insert into txo_lost values (1)");
        const std::string sleep = server.postgres() ? "select pg_sleep(30)" : "select sleep(30)";
        auto sleeping = std::async(std::launch::async, [&] { return s->run_impl(sleep, 10); });
        const std::string find = server.postgres()
            ? "select pid from pg_stat_activity where query = '" + sleep + "'"
            : "select id from information_schema.processlist where info = '" + sleep + "'";
        std::string pid;
        for (int i = 0; i < 100 && pid.empty(); ++i) {
            std::this_thread::sleep_for(100ms);
            pid = server.client(find);
        }
        ASSERT_FALSE(pid.empty());
        server.client(
            server.postgres() ? "select pg_terminate_backend(" + pid + ")" : "kill " + pid);
        ASSERT_EQ(sleeping.wait_for(10s), std::future_status::ready);
        auto ended = sleeping.get();
        ASSERT_FALSE(ended);
        EXPECT_TRUE(connection_lost(ended.error())) << ended.error();
        EXPECT_NE(ended.error().find("The transaction's changes were lost"), std::string::npos)
            << ended.error();
        EXPECT_TRUE(s->transaction_lost());
        EXPECT_FALSE(s->transaction_open());
        auto committed = s->finish_transaction("COMMIT");
        ASSERT_FALSE(committed);
        EXPECT_TRUE(committed.error().starts_with("The transaction's changes were lost: "))
            << committed.error();
        EXPECT_EQ(server.client("select count(*) from txo_lost"), "0");
        s.reset();
        server.client("drop table txo_lost");
    }
}
