// Journeys of a new user through the database drivers in the torvane program: each starts from
// an empty data folder, creates the vault and types the connection into the Databases page's
// form, and the result is judged with the server's own client. A Redis SET typed in the console
// with the DB index left blank is read back by redis-cli from database 0 after other databases
// were browsed; a PostgreSQL row with a boolean, a float and a timestamptz column is edited in
// the grid and read back by psql; a long ClickHouse query is cancelled from the tab and
// system.processes no longer lists it; a SQL Server connection saved as Verify is refused by the
// TDS fake (no SQL Server runs here) when its certificate comes from an authority the program
// does not trust, and accepted when it does. Each runs in the dark and the light theme. Skipped
// without TEST_DISPLAY.

#include "testing/server_env.hpp"
#include "testing/test_ca.hpp"

#include "db/mssql/tests/tds_fake.hpp"
#include "torvane/tests/x11/db_journey.hpp"

namespace {

using namespace torvane_x11_db;

// The object tree's rows of the Redis key spaces db3 and db5.
constexpr int TREE_X = 92, DB3_Y = 316, DB5_Y = 374;
// The first row of a table page, its second, third and fourth columns, and the grid's Submit.
constexpr int ROW1_Y = 206, SECOND_COLUMN_X = 420, SUBMIT_X = 628, TOOLBAR_Y = 102;
// The console's Cancel while a statement runs.
constexpr int CANCEL_X = 463;

class DriverJourney : public DbJourneyWindow { };

TEST_P(DriverJourney, ARedisSetWithTheIndexBlankLandsInDatabaseZero)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    TORVANE_SERVER_ENV(port, "TEST_REDIS_PORT");
    TORVANE_SERVER_ENV(password, "TEST_PASSWORD");
    display_ = display;
    name_ = "redis";
    auto cli = [&](int database, const std::string& command) {
        return sh("redis-cli --no-auth-warning -h 127.0.0.1 -p " + port + " -a " + quoted(password)
            + " -n " + std::to_string(database) + " " + command)
            .second;
    };
    const std::string key = "journey:" + std::string(GetParam()) + ":" + std::to_string(::getpid());
    struct Clean {
        std::function<std::string(int, const std::string&)> cli;
        std::string key;
        ~Clean()
        {
            for (int db : { 0, 3, 5 })
                cli(db, "DEL " + key);
        }
    } clean { cli, key };

    auto window = create_vault();
    // Label, host, port, the DB index left blank, the user as it is, the password.
    add_connection(window, "redis", { "Cache", "127.0.0.1", port, "", "", password });
    open_connection(window, 1);
    ASSERT_TRUE(tab_connected()) << instance_->err();
    std::this_thread::sleep_for(800ms);
    shot("2_connected");
    // Other databases browsed from the tree select them on the tab's connection.
    click(window, TREE_X, DB3_Y);
    std::this_thread::sleep_for(700ms);
    click(window, TREE_X, DB5_Y);
    std::this_thread::sleep_for(700ms);
    shot("3_browsed_db5");
    key(window, "ctrl+shift+l");
    std::this_thread::sleep_for(500ms);
    console_text(window, "SET " + key + " jval");
    key(window, "ctrl+Return");
    std::this_thread::sleep_for(1000ms);
    shot("4_set");
    EXPECT_TRUE(eventually([&] { return cli(0, "GET " + key) == "jval"; }))
        << "db0 holds: " << cli(0, "GET " + key);
    EXPECT_EQ(cli(3, "EXISTS " + key), "0");
    EXPECT_EQ(cli(5, "EXISTS " + key), "0");
    expect_exit_by(window, "ctrl+shift+q");
}

TEST_P(DriverJourney, APostgresRowEditedInTheGridReadsBackTyped)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    TORVANE_SERVER_ENV(port, "TEST_PG_PORT");
    TORVANE_SERVER_ENV(password, "TEST_PASSWORD");
    display_ = display;
    name_ = "pg_edit";
    // First in the object list, so that the tab opens it.
    const std::string table
        = "aaa_edit_" + std::string(GetParam()) + "_" + std::to_string(::getpid());
    psql(port,
        "drop table if exists " + table + "; create table " + table
            + " (id int primary key, ok boolean, f float8, at timestamptz); insert into " + table
            + " values (1, false, 0, '2020-01-01 00:00:00+00'), (2, true, 2.5, null)");
    struct Drop {
        std::string port, table;
        ~Drop() { psql(port, "drop table if exists " + table); }
    } drop { port, table };

    auto window = create_vault();
    add_connection(window, "postg", { "Shop PG", "127.0.0.1", port, "appdb", "app", password });
    open_connection(window, 1);
    ASSERT_TRUE(tab_connected()) << instance_->err();
    std::this_thread::sleep_for(1500ms);
    shot("2_table");
    // From the keyboard: the first row's ok cell, then Enter edits, Enter commits and Right
    // moves on.
    click(window, SECOND_COLUMN_X, ROW1_Y);
    for (const char* text : { "yes", "1e3", "2024-05-06 07:08:09+02" }) {
        key(window, "Return");
        std::this_thread::sleep_for(150ms);
        type_text(window, text);
        key(window, "Return");
        std::this_thread::sleep_for(150ms);
        key(window, "Right");
    }
    shot("3_typed");
    click(window, SUBMIT_X, TOOLBAR_Y);
    EXPECT_TRUE(instance_->wait_for_err("grid: 1 change written", 10s)) << instance_->err();
    shot("4_submitted");
    EXPECT_EQ(psql(port, "select ok, f, at at time zone 'UTC' from " + table + " where id = 1"),
        "t|1000|2024-05-06 05:08:09");
    EXPECT_EQ(psql(port, "select ok, f from " + table + " where id = 2"), "t|2.5");
    expect_exit_by(window, "ctrl+shift+q");
}

TEST_P(DriverJourney, ALongClickhouseQueryIsCancelledOnTheServer)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    TORVANE_SERVER_ENV(port, "TEST_CLICKHOUSE_SHIM_PORT");
    TORVANE_SERVER_ENV(tcp, "TEST_CLICKHOUSE_TCP_PORT");
    display_ = display;
    name_ = "clickhouse_cancel";
    const std::string mark
        = "journey_" + std::string(GetParam()) + "_" + std::to_string(::getpid());
    auto running = [&] {
        return sh("clickhouse-client --port " + tcp
            + " --query \"SELECT count() FROM system.processes WHERE query LIKE '%" + mark
            + "%' AND query NOT LIKE '%system.processes%'\"")
            .second;
    };
    auto window = create_vault();
    add_connection(window, "clickh", { "Events", "127.0.0.1", port, "", "default", "" });
    open_connection(window, 1);
    ASSERT_TRUE(tab_connected()) << instance_->err();
    std::this_thread::sleep_for(800ms);
    key(window, "ctrl+shift+l");
    std::this_thread::sleep_for(500ms);
    console_text(
        window, "SELECT count() AS " + mark + " FROM numbers(100000000000000) WHERE rand() = 7");
    key(window, "ctrl+Return");
    ASSERT_TRUE(eventually([&] { return running() == "1"; }, 20s)) << "the query runs";
    shot("2_running");
    click(window, CANCEL_X, TOOLBAR_Y);
    EXPECT_TRUE(eventually([&] { return running() == "0"; }, 5s))
        << "Cancel stopped the query on the server";
    EXPECT_TRUE(instance_->wait_for_err("Query cancelled", 5s)) << instance_->err();
    shot("3_cancelled");
    expect_exit_by(window, "ctrl+shift+q");
}

// The TDS fake serves TLS with a certificate of "ours"; the program trusts what SSL_CERT_FILE
// names: first a foreign authority, then ours.
TEST_P(DriverJourney, ASqlServerConnectionSavedAsVerifyChecksTheCertificate)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    display_ = display;
    name_ = "mssql_verify";
    const torvane_testing::TestCa ours({}), foreign({});
    ASSERT_TRUE(ours.ok() && foreign.ok()) << ours.log() << foreign.log();
    tds_fake::TdsFake fake;
    ASSERT_TRUE(fake.set_tls(ours.chain_file(), ours.key_file()));
    fake.on("SELECT @@SPID, DB_NAME()", [](tds_fake::Session& s) {
        return tds_fake::result({ { tds_fake::col::intn("", 2), tds_fake::col::nvarchar("", 256) },
            { tds_fake::val::intn(s.spid, 2) + tds_fake::val::nvarchar(s.database) } });
    });
    extra_env_["SSL_CERT_FILE"] = foreign.ca_file();

    auto window = create_vault();
    add_connection(window, "sql serv",
        { "Orders", "127.0.0.1", std::to_string(fake.port()), "", "sa", "Secret1!" },
        [&] { click(window, TLS_VERIFY_X, TLS_Y); });
    key(window, "ctrl+2");
    std::this_thread::sleep_for(300ms);
    key(window, "Down");
    std::this_thread::sleep_for(300ms);
    click(window, TEST_CONNECTION_X, FOOTER_Y);
    ASSERT_TRUE(instance_->wait_for_err("connection test failed: ", 20s)) << instance_->err();
    EXPECT_NE(instance_->err().find("certificate"), std::string::npos) << instance_->err();
    shot("2_refused");
    const auto refused = fake.logins();
    ASSERT_FALSE(refused.empty());
    EXPECT_FALSE(refused.back().tls) << "the handshake did not finish";
    expect_exit_by(window, "ctrl+shift+q");

    // The same saved connection, with the authority that issued the fake's certificate trusted.
    extra_env_["SSL_CERT_FILE"] = ours.ca_file();
    start();
    window = wait_for_window();
    ASSERT_FALSE(window.empty()) << instance_->err();
    std::this_thread::sleep_for(600ms);
    type_text(window, PASSWORD);
    key(window, "Return");
    std::this_thread::sleep_for(2000ms);
    key(window, "ctrl+2");
    std::this_thread::sleep_for(300ms);
    key(window, "Down");
    std::this_thread::sleep_for(300ms);
    click(window, TEST_CONNECTION_X, FOOTER_Y);
    ASSERT_TRUE(instance_->wait_for_err("connection test passed: ", 20s)) << instance_->err();
    shot("3_accepted");
    EXPECT_TRUE(fake.logins().back().tls);
    expect_exit_by(window, "ctrl+shift+q");
}

INSTANTIATE_TEST_SUITE_P(Themes, DriverJourney, ::testing::Values("dark", "light"),
    [](const auto& theme) { return std::string(theme.param); });

} // namespace
