// A statement of the user's whose connection ends before the server answers it, against the
// PostgreSQL, MariaDB, ClickHouse and Redis test servers behind a relay (testing/tcp_peers.hpp)
// that holds the server's answers and then drops the link: the server ran the statement (its own
// client counts the row), and the run says that its outcome is unknown, never that it failed. A
// statement the server refused, and a session the server itself ended with its word, are
// failures as before.

#include "testing/server_env.hpp"
#include "testing/tcp_peers.hpp"

#include "tarvo-db/tests/server/server_clients.hpp"

#include <chrono>
#include <functional>
#include <future>

using namespace std::chrono_literals;
using tarvo_core::model::DbEngine;
using tarvo_db_server_tests::entry;
using tarvo_db_server_tests::env;

namespace {

struct Engine {
    const char* name;
    DbEngine engine;
    const char* port_env;
    /// The server's own client and the port it reaches the server at.
    std::string (*client)(const std::string& port, const std::string& sql);
    const char* client_port_env;
    /// What follows a new table's name: its column and options.
    const char* columns;
    /// The driver asks the server about a statement before it runs it (PostgreSQL describes
    /// it): the answers are held only once the statement waits on the server (RowHolder).
    bool describes = false;
};

const Engine ENGINES[] = {
    { "postgres", DbEngine::Postgres, "TEST_PG_PORT", tarvo_db_server_tests::psql, "TEST_PG_PORT",
        " (id int primary key)", true },
    { "mariadb", DbEngine::Mariadb, "TEST_MARIADB_PORT", tarvo_db_server_tests::mariadb,
        "TEST_MARIADB_PORT", " (id int primary key)" },
    { "clickhouse", DbEngine::Clickhouse, "TEST_CLICKHOUSE_SHIM_PORT",
        tarvo_db_server_tests::clickhouse, "TEST_CLICKHOUSE_TCP_PORT",
        " (id Int32) ENGINE = Memory" },
};

std::string trimmed(std::string s)
{
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r'))
        s.pop_back();
    return s;
}

std::shared_ptr<tarvo_db::DbSession> open_at(const Engine& e, std::uint16_t port)
{
    auto d = entry(e.engine, env(e.port_env));
    d.port = port;
    auto s = tarvo_db::DbSession::open(d);
    EXPECT_TRUE(s) << (s ? "" : s.error());
    return s ? *s : nullptr;
}

/// A PostgreSQL transaction of the test's own (psql) that inserts row 1 of `table` and holds it
/// uncommitted: an insert of the same row waits on the server until the holder ends, which
/// rolls it back.
class RowHolder {
public:
    RowHolder(std::string port, std::string table)
        : port_(std::move(port))
        , table_(std::move(table))
    {
        held_ = std::async(std::launch::async, [this] {
            return tarvo_db_server_tests::psql(port_,
                "begin; insert into " + table_ + " values (1); select pg_sleep(60) /* " + table_
                    + " */;");
        });
    }
    ~RowHolder() { end(); }
    /// Whether the row is held now.
    bool holding() const
    {
        return count("wait_event = 'PgSleep' and query like 'select pg_sleep(60) /* " + table_
                   + " */%'")
            == "1";
    }
    /// Whether a session waits for the row with its insert.
    bool waited_on() const
    {
        return count("wait_event_type = 'Lock' and query like 'insert into " + table_ + " %'")
            == "1";
    }
    /// The pid of the session that waits for the row.
    std::string waiting_pid() const
    {
        return trimmed(tarvo_db_server_tests::psql(port_,
            "select pid from pg_stat_activity where wait_event_type = 'Lock' and query like "
            "'insert into "
                + table_ + " %'"));
    }
    void end()
    {
        if (!held_.valid())
            return;
        tarvo_db_server_tests::psql(port_,
            "select pg_terminate_backend(pid) from pg_stat_activity where query like 'select "
            "pg_sleep(60) /* "
                + table_ + " */%'");
        held_.wait_for(10s);
        held_ = {};
    }

private:
    std::string count(const std::string& where) const
    {
        return trimmed(tarvo_db_server_tests::psql(
            port_, "select count(*) from pg_stat_activity where " + where));
    }
    std::string port_, table_;
    std::future<std::string> held_;
};

TEST(UnansweredRun, AStatementWhoseAnswerNeverCameMayHaveRunAndSaysSo)
{
    for (const auto& e : ENGINES) {
        SCOPED_TRACE(e.name);
        const std::string port = env(e.port_env);
        const std::string client_port = env(e.client_port_env);
        if (port.empty() || client_port.empty())
            GTEST_SKIP() << e.port_env << " is not set";
        const std::string table
            = std::string("unanswered_") + e.name + "_" + std::to_string(::getpid());
        e.client(
            client_port, "drop table if exists " + table + "; create table " + table + e.columns);
        torvane_testing::HoldingRelay relay(static_cast<std::uint16_t>(std::stoi(port)));
        auto s = open_at(e, relay.port());
        ASSERT_TRUE(s);
        std::optional<RowHolder> holder;
        if (e.describes) {
            holder.emplace(client_port, table);
            ASSERT_TRUE(torvane_testing::wait_until([&] { return holder->holding(); }, 10s));
        } else {
            relay.hold(torvane_testing::HoldingRelay::Down);
        }
        auto pending = std::async(std::launch::async,
            [&] { return s->run("insert into " + table + " values (1)", 500); });
        if (holder) {
            // The statement waits on the server: its answer is held from here, and the holder
            // ends, so that it runs.
            ASSERT_TRUE(torvane_testing::wait_until([&] { return holder->waited_on(); }, 10s));
            relay.hold(torvane_testing::HoldingRelay::Down);
            holder->end();
        }
        // The server's answers stop on the way back; the statement itself reaches it and runs.
        const auto ran = [&] {
            return trimmed(e.client(client_port, "select count(*) from " + table)) == "1";
        };
        ASSERT_TRUE(torvane_testing::wait_until(ran, 10s));
        EXPECT_EQ(pending.wait_for(300ms), std::future_status::timeout)
            << "the answer is held, so the run waits";
        relay.cut();
        ASSERT_EQ(pending.wait_for(10s), std::future_status::ready);
        auto r = pending.get();
        ASSERT_FALSE(r);
        EXPECT_TRUE(r.error().unanswered) << r.error().message;
        EXPECT_TRUE(r.error().message.starts_with(tarvo_db_core::core::unanswered_text))
            << r.error().message;
        // The cause follows; a server whose session ended with the link says so in the words
        // that tell the tab its connection is gone (ClickHouse's next request opens another).
        EXPECT_EQ(tarvo_db::connection_lost(r.error().message), e.engine != DbEngine::Clickhouse)
            << r.error().message;
        e.client(client_port, "drop table " + table);
    }
}

// The command waits on the server (BLMOVE, for an element the test pushes once its reply is held),
// so that its reply is held only after the driver's own requests before it were answered.
TEST(UnansweredRun, ARedisCommandWhoseReplyNeverCameMayHaveRun)
{
    TORVANE_SERVER_ENV(port, "TEST_REDIS_PORT");
    const std::string key = "unanswered:" + std::to_string(::getpid());
    const std::string from = key + ":from";
    const auto cli = [&](const std::string& command) {
        return trimmed(torvane_testing::run_command("redis-cli --no-auth-warning -h 127.0.0.1 -p "
            + port + " -a '" + env("TEST_PASSWORD") + "' " + command)
                           .output);
    };
    cli("DEL " + key + " " + from);
    torvane_testing::HoldingRelay relay(static_cast<std::uint16_t>(std::stoi(port)));
    tarvo_core::model::Database d;
    d.engine = DbEngine::Redis;
    d.host = "127.0.0.1";
    d.port = relay.port();
    d.database = "0";
    d.password = env("TEST_PASSWORD");
    d.ssl = tarvo_core::model::DbSsl::Disable;
    auto s = tarvo_db::DbSession::open(d);
    ASSERT_TRUE(s) << s.error();
    auto pending = std::async(std::launch::async,
        [&] { return (*s)->run("BLMOVE " + from + " " + key + " LEFT LEFT 0", 500); });
    ASSERT_TRUE(torvane_testing::wait_until(
        [&] { return cli("CLIENT LIST").find("cmd=blmove") != std::string::npos; }, 10s));
    relay.hold(torvane_testing::HoldingRelay::Down);
    cli("RPUSH " + from + " moved");
    ASSERT_TRUE(torvane_testing::wait_until([&] { return cli("LLEN " + key) == "1"; }, 10s));
    relay.cut();
    ASSERT_EQ(pending.wait_for(10s), std::future_status::ready);
    auto r = pending.get();
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().unanswered) << r.error().message;
    EXPECT_TRUE(r.error().message.starts_with(tarvo_db_core::core::unanswered_text))
        << r.error().message;
    cli("DEL " + key + " " + from);
}

// A statement of a script (the structure editor's, an import's) whose answer never came is not
// called failed either: MariaDB's DDL commits by itself, so the table is there although the
// script's own transaction never committed. The statement waits on the server for a table lock
// of the test's own, so that its answer is held only once it is there; the lock then ends.
TEST(UnansweredRun, AScriptStatementWhoseAnswerNeverCameMayHaveRun)
{
    TORVANE_SERVER_ENV(port, "TEST_MARIADB_PORT");
    const std::string tag = std::to_string(::getpid());
    const std::string source = "unanswered_source_" + tag, table = "unanswered_script_" + tag;
    const auto client = [&](const std::string& sql) {
        return trimmed(tarvo_db_server_tests::mariadb(port, sql));
    };
    const auto count = [&](const std::string& sql) { return client(sql) == "1"; };
    client("drop table if exists " + table + ", " + source + "; create table " + source
        + " (id int); insert into " + source + " values (1)");
    // The holder's statement is found by a text of its own (the client drops comments).
    const std::string holding = "select sleep(60), 'unanswered_lock_" + tag + "'";
    auto lock = std::async(
        std::launch::async, [&] { return client("lock tables " + source + " write; " + holding); });
    struct Unlock {
        std::function<void()> end;
        ~Unlock() { end(); }
    } const unlock { [&] {
        if (!lock.valid())
            return;
        client("select concat('kill ', id) from information_schema.processlist where info = \""
            + holding + "\" into @k; execute immediate coalesce(@k, 'do 0')");
        lock.wait_for(10s);
        lock = {};
    } };
    ASSERT_TRUE(torvane_testing::wait_until(
        [&] {
            return count("select count(*) from information_schema.processlist where info = \""
                + holding + "\"");
        },
        10s));
    torvane_testing::HoldingRelay relay(static_cast<std::uint16_t>(std::stoi(port)));
    auto s = open_at(ENGINES[1], relay.port());
    ASSERT_TRUE(s);
    auto pending = std::async(std::launch::async, [&] {
        return s->run_in_transaction({ "create table " + table + " as select id from " + source });
    });
    ASSERT_TRUE(torvane_testing::wait_until(
        [&] {
            return count("select count(*) from information_schema.processlist where info like "
                         "'create table "
                + table + " %' and state like 'Waiting for table metadata lock%'");
        },
        10s));
    // The answer is held from here; the lock ends, the statement runs, and then the link drops.
    relay.hold(torvane_testing::HoldingRelay::Down);
    unlock.end();
    ASSERT_TRUE(torvane_testing::wait_until(
        [&] {
            return count("select count(*) from information_schema.tables where table_name = '"
                + table + "'");
        },
        10s));
    relay.cut();
    ASSERT_EQ(pending.wait_for(10s), std::future_status::ready);
    auto r = pending.get();
    ASSERT_FALSE(r);
    EXPECT_TRUE(
        r.error().starts_with("Statement 1: " + std::string(tarvo_db_core::core::unanswered_text)))
        << r.error();
    EXPECT_EQ(r.error().find("failed"), std::string::npos) << r.error();
    client("drop table if exists " + table + ", " + source);
}

TEST(UnansweredRun, AStatementTheServerRefusedFailed)
{
    for (const auto& e : ENGINES) {
        SCOPED_TRACE(e.name);
        const std::string port = env(e.port_env);
        if (port.empty())
            GTEST_SKIP() << e.port_env << " is not set";
        torvane_testing::HoldingRelay relay(static_cast<std::uint16_t>(std::stoi(port)));
        auto s = open_at(e, relay.port());
        ASSERT_TRUE(s);
        auto r = s->run("insert into unanswered_no_such_table values (1)", 500);
        ASSERT_FALSE(r);
        EXPECT_FALSE(r.error().unanswered) << r.error().message;
        EXPECT_TRUE(r.error().message.starts_with("ERROR: ")) << r.error().message;
        auto again = s->run("select 1", 500);
        EXPECT_TRUE(again) << again.error().message;
    }
}

// A PostgreSQL backend terminated while its statement waits says so before it goes: the server
// answered, and what it answered is a failure.
TEST(UnansweredRun, ASessionThePostgresServerEndsWithItsWordFailed)
{
    TORVANE_SERVER_ENV(port, "TEST_PG_PORT");
    const std::string table = "unanswered_ended_" + std::to_string(::getpid());
    tarvo_db_server_tests::psql(port,
        "drop table if exists " + table + "; create table " + table + " (id int primary key)");
    auto s = open_at(ENGINES[0], static_cast<std::uint16_t>(std::stoi(port)));
    ASSERT_TRUE(s);
    RowHolder holder(port, table);
    ASSERT_TRUE(torvane_testing::wait_until([&] { return holder.holding(); }, 10s));
    auto pending = std::async(
        std::launch::async, [&] { return s->run("insert into " + table + " values (1)", 500); });
    ASSERT_TRUE(torvane_testing::wait_until([&] { return holder.waited_on(); }, 10s));
    tarvo_db_server_tests::psql(port, "select pg_terminate_backend(" + holder.waiting_pid() + ")");
    ASSERT_EQ(pending.wait_for(10s), std::future_status::ready);
    auto r = pending.get();
    ASSERT_FALSE(r);
    EXPECT_FALSE(r.error().unanswered) << r.error().message;
    EXPECT_NE(r.error().message.find("terminating connection"), std::string::npos)
        << r.error().message;
    holder.end();
    tarvo_db_server_tests::psql(port, "drop table " + table);
}

} // namespace
