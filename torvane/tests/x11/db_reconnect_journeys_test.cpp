// Journeys over a PostgreSQL and a MariaDB server of the test's own, which it restarts under an
// open tab, in the torvane program as a new user makes them: a fresh data folder, the vault
// created in the window, the connection typed into the Databases page's form. Cells edited in the
// grid are pending when the server restarts; Submit then says that the connection is lost (the
// strip with Reconnect over the tab) and keeps them; after Reconnect they are still pending and
// Submit writes them, as psql and the mariadb client read. On MariaDB the session uses TLS, as
// the form's default has it, and a procedure that returns three result sets shows its first.
// Each journey runs in the dark and the light theme. Skipped without TEST_DISPLAY.

#include "testing/private_maria.hpp"
#include "testing/private_pg.hpp"
#include "testing/server_env.hpp"

#include "torvane/tests/x11/db_journey.hpp"

namespace {

using namespace torvane_x11_db;

// The grid's first row, its name column, the new row's place below the two rows; the
// toolbar's add-row button and Submit (while no strip stands over the tab).
constexpr int NAME_X = 540, ROW1_Y = 244, ID_X = 400, NEW_ROW_Y = 304, ADD_ROW_X = 334,
              SUBMIT_X = 627, TOOLBAR_Y = 140;
// The Reconnect button of the strip that says the connection is lost.
constexpr int RECONNECT_X = 1224, RECONNECT_Y = 98;

/// The danger ground of the strip that says the connection is lost.
std::uint32_t danger_ground(const std::string& theme)
{
    return theme == "light" ? 0xfbe5e7 : 0x2a1518;
}

class DbReconnectJourney : public DbJourneyWindow {
protected:
    bool lost_strip() { return lost_strip_of(danger_ground(GetParam())); }
    /// Restarts the server with the grid's edits pending; Submit finds the connection lost and
    /// keeps the edits, Reconnect opens a new session and Submit writes them there.
    void restart_reconnect_and_submit(
        const std::string& window, const std::function<bool()>& restart, int pending)
    {
        shot("3_edited");
        ASSERT_TRUE(restart());
        click(window, SUBMIT_X, TOOLBAR_Y);
        EXPECT_TRUE(eventually([&] { return lost_strip(); })) << instance_->err();
        shot("4_lost");
        EXPECT_TRUE(instance_->wait_for_err("grid: the database refused the changes", 5s));
        // A refresh on the lost connection keeps the edits as well.
        key(window, "ctrl+r");
        std::this_thread::sleep_for(800ms);
        shot("5_refresh_lost");
        click(window, RECONNECT_X, RECONNECT_Y);
        ASSERT_TRUE(tab_connected(2)) << instance_->err();
        EXPECT_TRUE(eventually([&] { return !lost_strip(); }));
        std::this_thread::sleep_for(800ms);
        shot("6_reconnected");
        click(window, SUBMIT_X, TOOLBAR_Y);
        const std::string written = "grid: " + std::to_string(pending) + " change"
            + (pending == 1 ? "" : "s") + " written";
        EXPECT_TRUE(instance_->wait_for_err(written, 10s)) << instance_->err();
        std::this_thread::sleep_for(600ms);
        shot("7_written");
    }
};

TEST_P(DbReconnectJourney, PostgresEditsPendingOverARestartAreWrittenAfterReconnect)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    TORVANE_SERVER_ENV(shared_port, "TEST_PG_PORT");
    (void)shared_port;
    display_ = display;
    name_ = "pg_reconnect";
    torvane_testing::PrivatePg pg;
    pg.start();
    ASSERT_TRUE(pg.up) << "the private server did not start";
    pg.sql("create table items (id int primary key, name text, qty int);"
           " insert into items values (1, 'cup', 2), (2, 'lid', 5);");
    auto window = create_vault();
    add_connection(window, "postg",
        { "Private PG", "127.0.0.1", std::to_string(pg.port), "postgres", "postgres", "" },
        [&] { click(window, TLS_OFF_X, TLS_Y); });
    open_connection(window, 1);
    ASSERT_TRUE(tab_connected()) << instance_->err();
    std::this_thread::sleep_for(1000ms);
    shot("2_browsed");
    type_into_cell(window, NAME_X, ROW1_Y, "pen");
    restart_reconnect_and_submit(
        window,
        [&] {
            pg.ctl("-m fast restart");
            return pg.sql("select 1") == "1";
        },
        1);
    EXPECT_EQ(pg.sql("select id, name from items order by id"), "1|pen\n2|lid");
    expect_exit_by(window, "ctrl+shift+q");
}

TEST_P(DbReconnectJourney, MariadbEditsPendingOverARestartAreWrittenAndAProcedureShowsItsFirstSet)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    TORVANE_SERVER_ENV(shared_port, "TEST_PG_PORT");
    (void)shared_port;
    display_ = display;
    name_ = "maria_reconnect";
    torvane_testing::PrivateMaria maria;
    maria.start();
    ASSERT_TRUE(maria.up) << "the private server did not start";
    auto sql = [&](const std::string& q) { return maria.sql("use appdb; " + q); };
    sql("create table items (id int primary key, name varchar(20), qty int); insert into items "
        "values (1, 'cup', 2), (2, 'lid', 5);");
    auto window = create_vault();
    add_connection(window, "maria",
        { "Private Maria", "127.0.0.1", std::to_string(maria.port), "appdb", "app",
            torvane_testing::PrivateMaria::PASSWORD });
    open_connection(window, 1);
    ASSERT_TRUE(tab_connected()) << instance_->err();
    std::this_thread::sleep_for(1000ms);
    shot("2_browsed");
    // An edited name and a new row.
    type_into_cell(window, NAME_X, ROW1_Y, "mug");
    click(window, ADD_ROW_X, TOOLBAR_Y);
    type_into_cell(window, ID_X, NEW_ROW_Y, "3");
    type_into_cell(window, NAME_X, NEW_ROW_Y, "new");
    restart_reconnect_and_submit(
        window, [&] { return maria.restart(); }, 2);
    EXPECT_EQ(sql("select id, name, coalesce(qty, '-') from items order by id"),
        "1\tmug\t2\n2\tlid\t5\n3\tnew\t-");

    // The procedure's first result set, as the run of its statement.
    maria.sql("use appdb// create procedure three() begin select id, name from items order by "
              "id; select 'x' as b, 'y' as c; select seq from seq_1_to_3; end",
        "//");
    key(window, "ctrl+shift+l");
    std::this_thread::sleep_for(500ms);
    console_text(window, "call three();");
    key(window, "ctrl+Return");
    std::this_thread::sleep_for(1200ms);
    shot("8_procedure_first_set");
    expect_exit_by(window, "ctrl+shift+q");
}

INSTANTIATE_TEST_SUITE_P(Themes, DbReconnectJourney, ::testing::Values("dark", "light"),
    [](const auto& theme) { return std::string(theme.param); });

} // namespace
