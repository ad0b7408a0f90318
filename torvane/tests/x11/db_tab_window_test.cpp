// Database tabs in the torvane program, driven through the X server as a user would: the vault
// holds saved connections before the program starts; it is unlocked by typing, the Databases
// page opens the selected connection with Enter, a console is opened and typed into, and its
// statements run with Ctrl+Enter. What the statements did is read back with the engine's own
// client (sqlite3, psql). Screenshots of the steps are saved for inspection. Skipped without
// TEST_DISPLAY.

#include "torvane/tests/x11/db_window.hpp"

namespace {

using namespace torvane_x11;
using namespace torvane_x11_db;
using tarvo_core::model::Database;
using tarvo_core::model::DbEngine;

TEST_F(DbTabWindow, ASqliteFileOpensFromTheDatabasesPageAndAConsoleWritesToIt)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    display_ = display;
    auto file = dir_ / "shop.db";
    sqlite(file,
        "create table users(id integer primary key, name text);"
        "insert into users(name) values ('ann'), ('bo');");
    auto window = start_with({ sqlite_connection(file) });
    ASSERT_FALSE(window.empty());
    screenshot("db_tab_sqlite_1_unlocked.png");

    open_connection(window, 1);
    ASSERT_TRUE(tab_connected()) << instance_->err();
    std::this_thread::sleep_for(800ms);
    screenshot("db_tab_sqlite_2_opened.png");

    key(window, "ctrl+shift+l");
    std::this_thread::sleep_for(500ms);
    screenshot("db_tab_sqlite_3_console.png");
    console_text(window, "select * from us");
    std::this_thread::sleep_for(800ms);
    screenshot("db_tab_sqlite_3b_tables_offered.png");
    console_text(window, "select * from users where ");
    std::this_thread::sleep_for(800ms);
    screenshot("db_tab_sqlite_3c_columns_offered.png");
    console_text(window, "insert into users(name) values ('cy');");
    key(window, "ctrl+Return");
    EXPECT_TRUE(eventually([&] { return sqlite(file, "select count(*) from users") == "3"; }))
        << "the console's statement reached the file";
    std::this_thread::sleep_for(500ms);
    screenshot("db_tab_sqlite_4_ran.png");

    // The object list's divider, dragged far right, stops at its widest; the drop is saved.
    drag(window, 274, 433, 900, 433);
    EXPECT_TRUE(eventually([&] {
        return read_file(data_ / "session.json").find("\"db_sidebar_width\": 520")
            != std::string::npos;
    })) << read_file(data_ / "session.json");
    std::this_thread::sleep_for(300ms);
    screenshot("db_tab_sqlite_5_divider.png");

    expect_exit_by(window, "ctrl+shift+q");
}

// Refresh runs a console again and the session bar says "Reloaded" once the run has ended
// whole; a run again that stops at a failure says no such thing. sqlite3 counts the rows each
// run wrote.
TEST_F(DbTabWindow, RefreshRunsAConsoleAgainAndSaysReloadedOnlyWhenItRanWhole)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    display_ = display;
    auto file = dir_ / "again.db";
    sqlite(file, "create table t(id integer);");
    auto window = start_with({ sqlite_connection(file) });
    ASSERT_FALSE(window.empty());
    open_connection(window, 1);
    ASSERT_TRUE(tab_connected()) << instance_->err();
    std::this_thread::sleep_for(800ms);
    // The toast's text, in the dark theme's green success colour, in the tab's session bar: the 28
    // rows above the window's status bar (28 high, whose session dot is green too) at the foot
    // of the 800 high window.
    const int session_bar_top = window_origin(window).second + 800 - 56;
    auto reloaded = [&] {
        return screen_box_where(
            [](std::uint32_t c) {
                const int r = int(c >> 16), g = int((c >> 8) & 0xff), b = int(c & 0xff);
                // The small text's smoothed pixels are darker than the colour itself.
                return g - r > 50 && g - b > 20 && g > 0x70;
            },
            12, session_bar_top, session_bar_top + 28)
            .has_value();
    };
    auto rows = [&] { return sqlite(file, "select count(*) from t"); };

    key(window, "ctrl+shift+l");
    std::this_thread::sleep_for(500ms);
    console_text(window, "insert into t values (1);");
    key(window, "ctrl+Return");
    ASSERT_TRUE(eventually([&] { return rows() == "1"; })) << instance_->err();
    std::this_thread::sleep_for(500ms);
    EXPECT_FALSE(reloaded()) << "a run of its own says nothing of a reload";

    key(window, "ctrl+r");
    EXPECT_TRUE(eventually([&] { return rows() == "2"; })) << "Refresh ran the console again";
    EXPECT_TRUE(eventually([&] { return reloaded(); }, 2s));
    screenshot("db_tab_reload_1_console.png");
    std::this_thread::sleep_for(3s); // the toast's 2.6 s

    // Two statements selected: the first writes, the second fails.
    console_text(window, "insert into t values (2); insert into nowhere values (1);");
    key(window, "ctrl+a");
    key(window, "ctrl+Return");
    ASSERT_TRUE(eventually([&] { return rows() == "3"; })) << instance_->err();
    std::this_thread::sleep_for(3s);
    key(window, "ctrl+r");
    EXPECT_TRUE(eventually([&] { return rows() == "4"; })) << "Refresh ran both again";
    const auto until = std::chrono::steady_clock::now() + 1500ms;
    bool said = false;
    while (!said && std::chrono::steady_clock::now() < until) {
        said = reloaded();
        std::this_thread::sleep_for(100ms);
    }
    EXPECT_FALSE(said) << "a run again that failed is no reload";
    screenshot("db_tab_reload_2_failed.png");

    expect_exit_by(window, "ctrl+shift+q");
}

// A console given a statement of 4 MB through the clipboard still takes typing after it: the
// keys land in order behind the long statement and the statement they make runs.
TEST_F(DbTabWindow, TypingAfterAPastedStatementOfFourMegabytesRunsWhatWasTyped)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    display_ = display;
    auto file = dir_ / "long.db";
    sqlite(file, "create table t(n integer);");
    auto window = start_with({ sqlite_connection(file) });
    ASSERT_FALSE(window.empty());
    open_connection(window, 1);
    ASSERT_TRUE(tab_connected()) << instance_->err();
    std::this_thread::sleep_for(800ms);
    key(window, "ctrl+shift+l");
    std::this_thread::sleep_for(500ms);
    key(window, "ctrl+a");
    key(window, "BackSpace");
    const auto statement = dir_ / "statement.sql";
    {
        std::ofstream out(statement);
        out << "select length('" << std::string(4u << 20, 'x') << "') as n;";
    }
    // xclip serves the one paste and ends.
    ASSERT_EQ(sh(x("timeout 60 xclip -loops 1 -selection clipboard -i " + quoted(statement.string())
                     + " >/dev/null 2>&1 &"))
                  .first,
        0);
    std::this_thread::sleep_for(300ms);
    key(window, "ctrl+v");
    std::this_thread::sleep_for(3s);
    screenshot("db_tab_long_1_pasted.png");
    key(window, "ctrl+End");
    type_text(window, " insert into t values (42);");
    key(window, "ctrl+Return");
    EXPECT_TRUE(eventually([&] { return sqlite(file, "select n from t") == "42"; }, 30s))
        << "the statement typed after the long one ran: " << sqlite(file, "select n from t");
    std::this_thread::sleep_for(500ms);
    screenshot("db_tab_long_2_ran.png");
    expect_exit_by(window, "ctrl+shift+q");
}

TEST_F(DbTabWindow, CompletionListsTablesAndColumnsTabInsertsAndWhereFetchesInThePaperLook)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    display_ = display;
    std::ofstream(data_ / "session.json") << R"({"window_width": 1280, "window_height": 800,)"
                                          << R"( "last_profile": "Personal",)"
                                          << R"( "grid_look": {"theme": "paper"}})";
    auto file = dir_ / "shop.db";
    sqlite(file,
        "create table users(id integer primary key, name text, email text);"
        "create table orders(id integer primary key, user_id integer, total real);"
        "create table user_roles(user_id integer, role text);"
        "create table \"Bus\"(id integer);"
        "insert into users(name) values ('ann'), ('bo');");
    auto window = start_with({ sqlite_connection(file) });
    ASSERT_FALSE(window.empty());
    open_connection(window, 1);
    ASSERT_TRUE(tab_connected()) << instance_->err();
    std::this_thread::sleep_for(800ms);

    // The first object browses; Enter in WHERE fetches its first page again, filtered.
    click(window, 450, 179);
    type_text(window, "name = 'bo'");
    key(window, "Return");
    std::this_thread::sleep_for(800ms);
    screenshot("db_tab_complete_1_where.png");

    key(window, "ctrl+shift+l");
    std::this_thread::sleep_for(500ms);
    console_text(window, "select * from us");
    std::this_thread::sleep_for(800ms);
    screenshot("db_tab_complete_2_tables.png");
    key(window, "ctrl+a");
    key(window, "BackSpace");
    type_text(window, "insert into user_r");
    std::this_thread::sleep_for(400ms);
    key(window, "Tab");
    type_text(window, "(role) values ('tabbed');");
    key(window, "ctrl+Return");
    EXPECT_TRUE(eventually([&] {
        return sqlite(file, "select count(*) from user_roles where role = 'tabbed'") == "1";
    })) << "Tab inserted the first table of the list";

    console_text(window, "select * from users u where u.");
    std::this_thread::sleep_for(600ms);
    screenshot("db_tab_complete_3_alias_columns.png");
    key(window, "Escape");

    // Manual transactions on the file: the sqlite3 program reads a row only once committed.
    click(window, 485, 140);
    console_text(window, "insert into users(name) values ('pending');");
    key(window, "ctrl+Return");
    std::this_thread::sleep_for(800ms);
    screenshot("db_tab_complete_4_manual_tx.png");
    auto pending
        = [&] { return sqlite(file, "select count(*) from users where name = 'pending'"); };
    EXPECT_EQ(pending(), "0");
    click(window, 579, 140);
    EXPECT_TRUE(eventually([&] { return pending() == "1"; })) << "Commit";

    expect_exit_by(window, "ctrl+shift+q");
}

TEST_F(DbTabWindow, APostgresConsoleRunsMarkedStatementsCancelsASleepAndHoldsAManualTransaction)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    TORVANE_SERVER_ENV(port, "TEST_PG_PORT");
    display_ = display;
    const std::string table = "window_items_" + std::to_string(::getpid());
    psql(port,
        "drop table if exists " + table + "; create table " + table
            + "(id serial, name text); insert into " + table + "(name) values ('first')");
    struct Drop {
        std::string port, table;
        ~Drop() { psql(port, "drop table if exists " + table); }
    } drop { port, table };
    auto window = start_with({ postgres_connection(port) });
    ASSERT_FALSE(window.empty());

    open_connection(window, 1);
    std::this_thread::sleep_for(100ms);
    screenshot("db_tab_pg_1_connecting.png");
    ASSERT_TRUE(tab_connected()) << instance_->err();
    std::this_thread::sleep_for(800ms);
    screenshot("db_tab_pg_2_opened.png");

    key(window, "ctrl+shift+l");
    std::this_thread::sleep_for(500ms);
    console_text(window, "select 1 as one;");
    key(window, "Return");
    type_text(window, "select * from no_such_table_here;");
    std::this_thread::sleep_for(300ms);
    click(window, 340, 182, "ctrl");
    click(window, 340, 202, "ctrl");
    std::this_thread::sleep_for(300ms);
    screenshot("db_tab_pg_3_marked.png");
    key(window, "ctrl+Return");
    std::this_thread::sleep_for(1500ms);
    screenshot("db_tab_pg_4_failed.png");
    click(window, 913, 446);
    EXPECT_TRUE(eventually([&] {
        return sh(x("xclip -o -selection clipboard")).second.find("no_such_table_here")
            != std::string::npos;
    })) << "Copy error put the driver's text on the clipboard";

    console_text(window, "select pg_sleep(60) from " + table + ";");
    key(window, "ctrl+Return");
    std::this_thread::sleep_for(800ms);
    screenshot("db_tab_pg_5_running.png");
    // The console reads through a cursor, so the server shows a FETCH: the sleeping statement is
    // told by the lock it holds on the test's table.
    const std::string sleeping = statements_holding(table);
    ASSERT_EQ(psql(port, sleeping), "1")
        << psql(port, "select pid, usename, state, query from pg_stat_activity");
    click(window, 463, 140);
    EXPECT_TRUE(eventually([&] { return psql(port, sleeping) == "0"; }, 3s))
        << "Cancel ended the statement on the server";
    std::this_thread::sleep_for(300ms);
    screenshot("db_tab_pg_6_cancelled.png");

    click(window, 485, 140);
    std::this_thread::sleep_for(300ms);
    screenshot("db_tab_pg_7_tx.png");
    auto count = [&](const std::string& name) {
        return psql(port, "select count(*) from " + table + " where name = '" + name + "'");
    };
    console_text(window, "insert into " + table + "(name) values ('held');");
    key(window, "ctrl+Return");
    std::this_thread::sleep_for(800ms);
    screenshot("db_tab_pg_8_manual_insert.png");
    EXPECT_EQ(count("held"), "0") << "a second client sees no uncommitted row";
    click(window, 651, 140);
    std::this_thread::sleep_for(500ms);
    screenshot("db_tab_pg_9_rolled_back.png");
    EXPECT_EQ(count("held"), "0");
    console_text(window, "insert into " + table + "(name) values ('kept');");
    key(window, "ctrl+Return");
    std::this_thread::sleep_for(800ms);
    EXPECT_EQ(count("kept"), "0");
    click(window, 579, 140);
    EXPECT_TRUE(eventually([&] { return count("kept") == "1"; }, 5s)) << "Commit";
    std::this_thread::sleep_for(300ms);
    screenshot("db_tab_pg_10_committed.png");
    console_text(window, "insert into " + table + "(name) values ('last');");
    key(window, "ctrl+Return");
    std::this_thread::sleep_for(800ms);
    EXPECT_EQ(count("last"), "0");
    click(window, 490, 140);
    EXPECT_TRUE(eventually([&] { return count("last") == "1"; }, 5s)) << "switching off commits";
    EXPECT_EQ(count("held"), "0");
    std::this_thread::sleep_for(300ms);
    screenshot("db_tab_pg_11_auto_again.png");

    expect_exit_by(window, "ctrl+shift+q");
}

TEST_F(
    DbTabWindow, AFailedConnectShowsTheDriversTextRetryConnectsAndASilentServerKeepsTheWindowAlive)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    TORVANE_SERVER_ENV(port, "TEST_PG_PORT");
    display_ = display;
    namespace net = tarvo_ui::view::db_session::testing;
    // Held closed until the server comes up, so that no test running beside this one is given
    // the port meanwhile.
    net::ClosedPort late_port;
    net::SilentListener silent;
    const std::string table = "retry_items_" + std::to_string(::getpid());
    psql(port, "create table " + table + "(name text)");
    struct Drop {
        std::string port, table;
        ~Drop() { psql(port, "drop table if exists " + table); }
    } drop { port, table };
    auto late = postgres_connection(std::to_string(late_port.port()));
    late.name = "Late PG";
    late.color = tarvo_core::model::ConnColor::None;
    auto quiet = postgres_connection(std::to_string(silent.port()));
    quiet.name = "Silent PG";
    auto window = start_with({ late, quiet });
    ASSERT_FALSE(window.empty());

    open_connection(window, 1);
    std::this_thread::sleep_for(1500ms);
    screenshot("db_tab_retry_1_failed.png");

    net::Forwarder up(late_port, static_cast<std::uint16_t>(std::stoi(port)));
    ASSERT_TRUE(up.listening());
    click(window, 640, 454);
    std::this_thread::sleep_for(1500ms);
    screenshot("db_tab_retry_2_connected.png");
    key(window, "ctrl+shift+l");
    std::this_thread::sleep_for(300ms);
    console_text(window, "insert into " + table + "(name) values ('retried');");
    key(window, "ctrl+Return");
    EXPECT_TRUE(eventually([&] {
        return psql(port, "select count(*) from " + table + " where name = 'retried'") == "1";
    })) << "Retry connected the tab";

    // The page's selection is still the open connection: Enter shows its tab again.
    key(window, "ctrl+2");
    key(window, "Return");
    std::this_thread::sleep_for(500ms);
    screenshot("db_tab_retry_3_reopened.png");

    open_connection(window, 1);
    std::this_thread::sleep_for(1000ms);
    screenshot("db_tab_retry_4_silent.png");
    key(window, "ctrl+shift+w");
    std::this_thread::sleep_for(300ms);
    screenshot("db_tab_retry_5_closed.png");

    expect_exit_by(window, "ctrl+shift+q");
}

// A connection saved with the test sshd as its SSH host: its tab connects through a forward on
// this computer that a session of its own carries, a console writes through it, and closing the
// tab ends that session.
TEST_F(DbTabWindow, AConnectionThroughAnSshHostRunsOverItsOwnForwardThatEndsWithTheTab)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    TORVANE_SERVER_ENV(port, "TEST_PG_PORT");
    TORVANE_SERVER_ENV(ssh_port, "TEST_SSH_PORT");
    display_ = display;
    const std::string table = "tunnel_items_" + std::to_string(::getpid());
    psql(port, "create table " + table + "(name text)");
    struct Drop {
        std::string port, table;
        ~Drop() { psql(port, "drop table if exists " + table); }
    } drop { port, table };
    auto window = start_filled([&](tarvo_core::vault::Vault& vault) {
        torvane_testing::SshHostsVault hosts(vault);
        auto d = postgres_connection(port);
        d.name = "Shop via SSH";
        d.via = hosts.add_host("bastion", static_cast<std::uint16_t>(std::stoi(ssh_port)));
        return std::vector<Database> { d };
    });
    ASSERT_FALSE(window.empty());
    auto ssh_connections = [&] {
        auto [status, out] = sh("ss -Htnp state established dst 127.0.0.1:" + ssh_port
            + " | grep -c 'pid=" + std::to_string(instance_->pid()) + ",'");
        return out.empty() ? std::size_t(0) : std::size_t(std::stoul(out));
    };
    EXPECT_EQ(ssh_connections(), 0u);
    open_connection(window, 1);
    ASSERT_TRUE(tab_connected()) << instance_->err();
    EXPECT_EQ(ssh_connections(), 1u) << "the tunnel's own session";
    std::this_thread::sleep_for(500ms);
    screenshot("db_tab_tunnel_1_opened.png");
    key(window, "ctrl+shift+l");
    std::this_thread::sleep_for(300ms);
    console_text(window, "insert into " + table + "(name) values ('through the host');");
    key(window, "ctrl+Return");
    EXPECT_TRUE(eventually([&] {
        return psql(port, "select count(*) from " + table + " where name = 'through the host'")
            == "1";
    })) << "the console's statement went through the forward";
    std::this_thread::sleep_for(500ms);
    screenshot("db_tab_tunnel_2_written.png");
    key(window, "ctrl+shift+w");
    EXPECT_TRUE(eventually([&] { return ssh_connections() == 0; }))
        << "closing the last user ends the tunnel's session";
    expect_exit_by(window, "ctrl+shift+q");
}

// One short journey per further engine: the connection opens from the Databases page, a console
// runs a statement that writes, the engine's own client reads the write back, and a second
// statement shows its rows.
class EngineWindow : public DbTabWindow {
protected:
    /// Opens the only saved connection, runs the write and then the read in a console.
    void journey(const Database& d, const std::string& write, const std::function<bool()>& wrote,
        const std::string& read, const std::string& shot)
    {
        auto window = start_with({ d });
        ASSERT_FALSE(window.empty());
        open_connection(window, 1);
        ASSERT_TRUE(tab_connected()) << instance_->err();
        std::this_thread::sleep_for(500ms);
        screenshot(shot + "_1_opened.png");
        key(window, "ctrl+shift+l");
        std::this_thread::sleep_for(500ms);
        console_text(window, write);
        key(window, "ctrl+Return");
        EXPECT_TRUE(eventually(wrote)) << "the console's statement reached the server";
        console_text(window, read);
        key(window, "ctrl+Return");
        std::this_thread::sleep_for(1000ms);
        screenshot(shot + "_2_rows.png");
        expect_exit_by(window, "ctrl+shift+q");
    }
};

TEST_F(EngineWindow, Mariadb)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    TORVANE_SERVER_ENV(port, "TEST_MARIADB_PORT");
    display_ = display;
    auto reads = [&](const std::string& sql) { return mariadb(port, sql); };
    const std::string table = "window_maria_" + std::to_string(::getpid());
    reads("create table " + table + " (id int primary key, name varchar(20))");
    struct Drop {
        std::function<std::string(const std::string&)> reads;
        std::string table;
        ~Drop() { reads("drop table if exists " + table); }
    } drop { reads, table };
    auto d = mariadb_connection(port);
    journey(
        d, "insert into " + table + " values (1, 'one'), (2, 'two');",
        [&] { return reads("select count(*) from " + table) == "2"; },
        "select * from " + table + ";", "db_tab_engine_mariadb");
}

// MariaDB over TLS with Verify: its label is "MariaDB " and the version up to its first "-"; the
// same server saved as MySQL is labelled "MySQL " and the whole version. A sleeping statement is
// cancelled from the toolbar and ends on the server at once, and the console goes on working.
TEST_F(EngineWindow, MariadbLabelsItsVersionAndCancelsASleep)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    TORVANE_SERVER_ENV(port, "TEST_MARIADB_PORT");
    TORVANE_SERVER_ENV(ca, "TEST_MARIADB_CA");
    display_ = display;
    // Verify checks the server's chain against the system's store, here the test CA.
    extra_env_["SSL_CERT_FILE"] = ca;
    auto reads = [&](const std::string& sql) { return mariadb(port, sql); };
    const std::string version = reads("select version()");
    ASSERT_FALSE(version.empty());
    const std::string mark = "sleep_mark_" + std::to_string(::getpid());
    const std::string sleeping = "select count(*) from information_schema.processlist where info "
                                 "like '%"
        + mark + "%' and id <> connection_id()";
    auto d = mariadb_connection(port);
    d.ssl = tarvo_core::model::DbSsl::Verify;
    Database as_mysql = d;
    as_mysql.id = tarvo_core::model::DatabaseId::new_v4();
    as_mysql.name = "Shop Maria as MySQL";
    as_mysql.engine = DbEngine::Mysql;
    auto window = start_with({ d, as_mysql });
    ASSERT_FALSE(window.empty());
    open_connection(window, 1);
    ASSERT_TRUE(tab_connected()) << instance_->err();
    EXPECT_NE(instance_->err().find(
                  "database tab connected: MariaDB " + version.substr(0, version.find('-')) + "\n"),
        std::string::npos)
        << instance_->err();
    key(window, "ctrl+shift+l");
    std::this_thread::sleep_for(500ms);
    console_text(window, "select sleep(30) as " + mark + ";");
    key(window, "ctrl+Return");
    ASSERT_TRUE(eventually([&] { return reads(sleeping) == "1"; }, 5s)) << reads(sleeping);
    std::this_thread::sleep_for(300ms);
    screenshot("db_tab_maria_sleep_1_running.png");
    const auto cancelled_at = std::chrono::steady_clock::now();
    click(window, 463, 140);
    EXPECT_TRUE(eventually([&] { return reads(sleeping) == "0"; }, 3s))
        << "Cancel ended the statement on the server";
    EXPECT_LT(std::chrono::steady_clock::now() - cancelled_at, 3s);
    std::this_thread::sleep_for(500ms);
    screenshot("db_tab_maria_sleep_2_cancelled.png");
    console_text(window, "select 41 + 1 as after_cancel;");
    key(window, "ctrl+Return");
    std::this_thread::sleep_for(1000ms);
    screenshot("db_tab_maria_sleep_3_after.png");
    EXPECT_EQ(instance_->err().find("server has gone away"), std::string::npos);

    click(window, 26, 21);
    std::this_thread::sleep_for(300ms);
    // The cards stand side by side: the second is to the right of the first.
    key(window, "ctrl+2");
    std::this_thread::sleep_for(300ms);
    key(window, "Right");
    key(window, "Return");
    ASSERT_TRUE(tab_connected(2)) << instance_->err();
    EXPECT_NE(
        instance_->err().find("database tab connected: MySQL " + version + "\n"), std::string::npos)
        << instance_->err();
    std::this_thread::sleep_for(500ms);
    screenshot("db_tab_maria_as_mysql.png");
    expect_exit_by(window, "ctrl+shift+q");
}

TEST_F(EngineWindow, Redis)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    TORVANE_SERVER_ENV(port, "TEST_REDIS_PORT");
    display_ = display;
    const std::string pw = std::getenv("TEST_PASSWORD") ? std::getenv("TEST_PASSWORD") : "";
    const std::string name = "window:" + std::to_string(::getpid());
    auto cli = [&](const std::string& args) {
        return sh("redis-cli --no-auth-warning -h 127.0.0.1 -p " + port + " -a " + quoted(pw) + " "
            + args)
            .second;
    };
    Database d;
    d.id = tarvo_core::model::DatabaseId::new_v4();
    d.name = "Cache";
    d.engine = DbEngine::Redis;
    d.host = "127.0.0.1";
    d.port = static_cast<std::uint16_t>(std::stoi(port));
    d.database = "0";
    d.password = pw;
    d.ssl = tarvo_core::model::DbSsl::Disable;
    journey(
        d, "SET " + name + " seen", [&] { return cli("GET " + name) == "seen"; },
        "SCAN 0 MATCH window:* COUNT 50", "db_tab_engine_redis");
    cli("DEL " + name);
}

// Redis: the sixteen databases with key counts, db0 as a key grid narrowed by a pattern, console
// answers as grids and texts, a read-only entry refusing a write before sending, and a cluster
// node whose db0 lists the keys of every master.
TEST_F(EngineWindow, RedisKeysConsoleAndAReadOnlyEntry)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    TORVANE_SERVER_ENV(port, "TEST_REDIS_PORT");
    display_ = display;
    const std::string pw = std::getenv("TEST_PASSWORD") ? std::getenv("TEST_PASSWORD") : "";
    const std::string mark = "win" + std::to_string(::getpid());
    auto cli = [&](const std::string& args) {
        return sh("redis-cli --no-auth-warning -h 127.0.0.1 -p " + port + " -a " + quoted(pw)
            + " -n 5 " + args)
            .second;
    };
    // db5 holds the test's keys, so that other tests' keys in db0 do not move the rows.
    cli("FLUSHDB");
    cli("HSET " + mark + ":user:1 name ada age 36");
    cli("SET " + mark + ":user:2 plain");
    cli("SET " + mark + ":other seen");
    std::string items;
    for (int i = 0; i < 700; ++i)
        items += " " + std::to_string(i);
    cli("RPUSH " + mark + ":list" + items);
    // Bytes that are no UTF-8 text: a NUL, 0xFF and 0xC3 without its second byte.
    sh("printf 'a\\000\\377\\303z' | redis-cli --no-auth-warning -h 127.0.0.1 -p " + port + " -a "
        + quoted(pw) + " -n 5 -x SET " + mark + ":binary");
    struct Clean {
        std::function<std::string(const std::string&)> cli;
        ~Clean() { cli("FLUSHDB"); }
    } clean { cli };

    Database d;
    d.id = tarvo_core::model::DatabaseId::new_v4();
    d.name = "Cache";
    d.engine = DbEngine::Redis;
    d.host = "127.0.0.1";
    d.port = static_cast<std::uint16_t>(std::stoi(port));
    d.database = "5";
    d.password = pw;
    d.ssl = tarvo_core::model::DbSsl::Disable;
    Database ro = d;
    ro.id = tarvo_core::model::DatabaseId::new_v4();
    ro.name = "Cache read-only";
    ro.read_only = true;
    auto window = start_with({ d, ro });
    ASSERT_FALSE(window.empty());
    open_connection(window, 1);
    ASSERT_TRUE(tab_connected()) << instance_->err();
    std::this_thread::sleep_for(1000ms);
    open_tables_folder(window);
    screenshot("db_tab_redis_1_databases.png");
    // The key grid of the entry's database (db5 in the tree), narrowed by a pattern.
    click(window, 90, 412);
    std::this_thread::sleep_for(1000ms);
    click(window, 450, 179);
    type_text(window, mark + ":user:*");
    key(window, "Return");
    std::this_thread::sleep_for(1000ms);
    screenshot("db_tab_redis_2_pattern.png");

    key(window, "ctrl+shift+l");
    std::this_thread::sleep_for(500ms);
    for (const auto& [command, shot] : std::vector<std::pair<std::string, std::string>> {
             { "HGETALL " + mark + ":user:1", "db_tab_redis_3_hgetall.png" },
             { "GET " + mark + ":missing", "db_tab_redis_4_nil.png" },
             { "LRANGE " + mark + ":list 0 -1", "db_tab_redis_5_lrange.png" },
             { "GET " + mark + ":binary", "db_tab_redis_5b_binary.png" } }) {
        console_text(window, command);
        key(window, "ctrl+Return");
        std::this_thread::sleep_for(1000ms);
        screenshot(shot);
    }

    // The read-only entry refuses a write before it is sent.
    click(window, 26, 21);
    std::this_thread::sleep_for(300ms);
    key(window, "ctrl+2");
    std::this_thread::sleep_for(300ms);
    key(window, "Right");
    key(window, "Return");
    ASSERT_TRUE(tab_connected(2)) << instance_->err();
    key(window, "ctrl+shift+l");
    std::this_thread::sleep_for(500ms);
    console_text(window, "SET " + mark + ":other changed");
    key(window, "ctrl+Return");
    std::this_thread::sleep_for(1000ms);
    screenshot("db_tab_redis_6_read_only.png");
    EXPECT_EQ(cli("GET " + mark + ":other"), "seen");

    expect_exit_by(window, "ctrl+shift+q");
}

// A cluster node: db0 lists the keys of every master.
TEST_F(EngineWindow, RedisClusterNodeListsTheKeysOfEveryMaster)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    TORVANE_SERVER_ENV(cluster_ports, "TEST_REDIS_CLUSTER_PORTS");
    display_ = display;
    const std::string mark = "win" + std::to_string(::getpid());
    const std::string cluster_port = cluster_ports.substr(0, cluster_ports.find(','));
    auto cluster_cli = [&](const std::string& args) {
        return sh("redis-cli -c -h 127.0.0.1 -p " + cluster_port + " " + args).second;
    };
    const std::vector<std::string> keys
        = { mark + "{a}one", mark + "{b}two", mark + "{c}three", mark + "{d}four" };
    for (const auto& k : keys)
        cluster_cli("SET " + k + " v");
    struct Clean {
        std::function<std::string(const std::string&)> cluster_cli;
        std::vector<std::string> keys;
        ~Clean()
        {
            for (const auto& k : keys)
                cluster_cli("DEL " + k);
        }
    } clean { cluster_cli, keys };
    Database cluster;
    cluster.id = tarvo_core::model::DatabaseId::new_v4();
    cluster.name = "Cluster";
    cluster.engine = DbEngine::Redis;
    cluster.host = "127.0.0.1";
    cluster.port = static_cast<std::uint16_t>(std::stoi(cluster_port));
    cluster.database = "0";
    cluster.ssl = tarvo_core::model::DbSsl::Disable;
    auto window = start_with({ cluster });
    ASSERT_FALSE(window.empty());
    open_connection(window, 1);
    ASSERT_TRUE(tab_connected()) << instance_->err();
    std::this_thread::sleep_for(1000ms);
    click(window, 450, 179);
    type_text(window, mark + "*");
    key(window, "Return");
    std::this_thread::sleep_for(1500ms);
    screenshot("db_tab_redis_7_cluster.png");
    expect_exit_by(window, "ctrl+shift+q");
}

// A sentinel's port saved as a plain Redis entry: the tab says what to set instead of connecting.
TEST_F(EngineWindow, ARedisSentinelPortSaysHowToConnectThroughIt)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    TORVANE_SERVER_ENV(port, "TEST_REDIS_SENTINEL_PORT");
    display_ = display;
    Database d;
    d.id = tarvo_core::model::DatabaseId::new_v4();
    d.name = "Sentinel";
    d.engine = DbEngine::Redis;
    d.host = "127.0.0.1";
    d.port = static_cast<std::uint16_t>(std::stoi(port));
    d.database = "0";
    d.ssl = tarvo_core::model::DbSsl::Disable;
    auto window = start_with({ d });
    ASSERT_FALSE(window.empty());
    open_connection(window, 1);
    std::this_thread::sleep_for(3000ms);
    screenshot("db_tab_redis_8_sentinel.png");
    EXPECT_EQ(instance_->err().find("database tab connected"), std::string::npos)
        << instance_->err();
    expect_exit_by(window, "ctrl+shift+q");
}

TEST_F(EngineWindow, Clickhouse)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    TORVANE_SERVER_ENV(port, "TEST_CLICKHOUSE_SHIM_PORT");
    TORVANE_SERVER_ENV(http, "TEST_CLICKHOUSE_HTTP_PORT");
    display_ = display;
    const std::string table = "window_ch_" + std::to_string(::getpid());
    auto query = [&](const std::string& sql) {
        return sh("curl -s --data-binary " + quoted(sql) + " 'http://127.0.0.1:" + http + "/'")
            .second;
    };
    query("create table default." + table
        + " (id UInt32, name String) engine = MergeTree order by id");
    struct Drop {
        std::function<std::string(const std::string&)> query;
        std::string table;
        ~Drop() { query("drop table if exists default." + table); }
    } drop { query, table };
    Database d;
    d.id = tarvo_core::model::DatabaseId::new_v4();
    d.name = "Events";
    d.engine = DbEngine::Clickhouse;
    d.host = "127.0.0.1";
    d.port = static_cast<std::uint16_t>(std::stoi(port));
    d.user = "default";
    d.database = "default";
    d.ssl = tarvo_core::model::DbSsl::Disable;
    journey(
        d, "insert into " + table + " values (1, 'one'), (2, 'two')",
        [&] { return query("select count() from default." + table) == "2"; },
        "select * from " + table + " order by id", "db_tab_engine_clickhouse");
}

// Redshift on its PostgreSQL stand-in: the tree shows the schemas, a SELECT runs, a DELETE is
// refused before it reaches the server, and a sleeping statement is cancelled from the toolbar.
TEST_F(EngineWindow, RedshiftReadsRefusesWritesAndCancelsASleep)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    TORVANE_SERVER_ENV(port, "TEST_PG_PORT");
    display_ = display;
    const std::string table = "window_rs_" + std::to_string(::getpid());
    psql(port,
        "drop table if exists " + table + "; create table " + table
            + "(id int, name text); insert into " + table + " values (1, 'kept')");
    struct Drop {
        std::string port, table;
        ~Drop() { psql(port, "drop table if exists " + table); }
    } drop { port, table };
    auto d = postgres_connection(port);
    d.name = "Warehouse";
    d.engine = DbEngine::Redshift;
    d.color = tarvo_core::model::ConnColor::None;
    auto window = start_with({ d });
    ASSERT_FALSE(window.empty());
    open_connection(window, 1);
    ASSERT_TRUE(tab_connected()) << instance_->err();
    std::this_thread::sleep_for(800ms);
    screenshot("db_tab_redshift_1_opened.png");
    key(window, "ctrl+shift+l");
    std::this_thread::sleep_for(500ms);
    console_text(window, "select id, name from " + table + ";");
    key(window, "ctrl+Return");
    std::this_thread::sleep_for(1000ms);
    screenshot("db_tab_redshift_2_select.png");
    console_text(window, "delete from " + table + ";");
    key(window, "ctrl+Return");
    std::this_thread::sleep_for(1000ms);
    screenshot("db_tab_redshift_3_refused.png");
    EXPECT_EQ(psql(port, "select count(*) from " + table), "1") << "nothing was deleted";

    console_text(window, "select pg_sleep(60) from " + table + ";");
    key(window, "ctrl+Return");
    const std::string sleeping = statements_holding(table);
    ASSERT_TRUE(eventually([&] { return psql(port, sleeping) == "1"; }, 5s))
        << psql(port, "select pid, usename, state, query from pg_stat_activity");
    std::this_thread::sleep_for(300ms);
    click(window, 463, 140);
    EXPECT_TRUE(eventually([&] { return psql(port, sleeping) == "0"; }, 3s))
        << "Cancel ended the statement on the server";
    std::this_thread::sleep_for(500ms);
    screenshot("db_tab_redshift_4_cancelled.png");
    expect_exit_by(window, "ctrl+shift+q");
}

// ClickHouse through the native-protocol shim: a MergeTree table with nullable, array, tuple,
// decimal, UUID, enum, low-cardinality and fixed-string columns shows each cell as the server
// prints it.
TEST_F(EngineWindow, ClickhouseShowsEveryColumnTypeAsTheServerPrintsIt)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    TORVANE_SERVER_ENV(port, "TEST_CLICKHOUSE_SHIM_PORT");
    TORVANE_SERVER_ENV(http, "TEST_CLICKHOUSE_HTTP_PORT");
    display_ = display;
    const std::string table = "window_types_" + std::to_string(::getpid());
    auto query = [&](const std::string& sql, const std::string& settings = "") {
        return sh("curl -s --data-binary " + quoted(sql) + " 'http://127.0.0.1:" + http + "/"
            + settings + "'")
            .second;
    };
    // The test server's release still calls LowCardinality experimental.
    query("create table default." + table
            + " (id UInt32, maybe Nullable(Int32), tags Array(String), pair Tuple(String, UInt8),"
              " price Decimal(18, 4), uid UUID, state Enum8('on' = 1, 'off' = 2),"
              " city LowCardinality(String), code FixedString(3)) engine = MergeTree order by id",
        "?allow_experimental_low_cardinality_type=1");
    struct Drop {
        std::function<std::string(const std::string&, const std::string&)> query;
        std::string table;
        ~Drop() { query("drop table if exists default." + table, ""); }
    } drop { query, table };
    query("insert into default." + table
        + " values (1, NULL, ['a', 'b'], ('x', 7), 12.3456, "
          "'61f0c404-5cb3-11e7-907b-a6006ad3dba0', 'off', 'Oslo', 'abc'),"
          " (2, -5, [], ('', 0), -0.0001, '00000000-0000-0000-0000-000000000000', 'on', '', "
          "'xyz')");
    ASSERT_EQ(query("select count() from default." + table), "2");
    Database d;
    d.id = tarvo_core::model::DatabaseId::new_v4();
    d.name = "Events";
    d.engine = DbEngine::Clickhouse;
    d.host = "127.0.0.1";
    d.port = static_cast<std::uint16_t>(std::stoi(port));
    d.user = "default";
    d.database = "default";
    d.ssl = tarvo_core::model::DbSsl::Disable;
    auto window = start_with({ d });
    ASSERT_FALSE(window.empty());
    open_connection(window, 1);
    ASSERT_TRUE(tab_connected()) << instance_->err();
    key(window, "ctrl+shift+l");
    std::this_thread::sleep_for(500ms);
    console_text(window, "select * from " + table + " order by id");
    key(window, "ctrl+Return");
    std::this_thread::sleep_for(1500ms);
    screenshot("db_tab_clickhouse_types_1.png");
    // The columns past the right edge, by moving the selection along the first row.
    click(window, 400, 465);
    for (const char* shot : { "db_tab_clickhouse_types_2.png", "db_tab_clickhouse_types_3.png" }) {
        for (int i = 0; i < 4; ++i)
            key(window, "Right");
        std::this_thread::sleep_for(500ms);
        screenshot(shot);
    }
    expect_exit_by(window, "ctrl+shift+q");
}

// The activity panel's Sessions table: a database tab whose connect failed is listed with the
// danger colour's dot and title, not as a connected session; the rows are read from the screen.
TEST_F(DbTabWindow, TheSessionsTableShowsADatabaseTabThatFailedToConnect)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    display_ = display;
    auto lost = sqlite_connection(dir_ / "missing" / "gone" / "lost.db");
    lost.name = "Lost file";
    auto window = start_with({ lost });
    ASSERT_FALSE(window.empty());
    open_connection(window, 1);
    ASSERT_TRUE(instance_->wait_for_err("database tab did not connect", 10s)) << instance_->err();
    std::this_thread::sleep_for(800ms);

    key(window, "ctrl+shift+j");
    std::this_thread::sleep_for(500ms);
    constexpr int SESSIONS_TAB_X = 224, SESSIONS_TAB_Y = 556;
    click(window, SESSIONS_TAB_X, SESSIONS_TAB_Y);
    std::this_thread::sleep_for(500ms);
    screenshot("activity_sessions_failed_tab.png");
    // The row's status dot (its centre at 22, 626) takes the danger colour; the table holds
    // no dot of a connected session.
    constexpr std::uint32_t DANGER = 0xf0a4aa, SUCCESS = 0x5fd0a0;
    const auto screen = grab_screen();
    ASSERT_GT(screen.height, 700);
    EXPECT_EQ(screen.at(22, 626), DANGER);
    EXPECT_FALSE(screen.box_where([](std::uint32_t c) { return c == SUCCESS; }, 1, 600, 700));
    expect_exit_by(window, "ctrl+shift+q");
}

} // namespace
