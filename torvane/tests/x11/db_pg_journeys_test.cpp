// PostgreSQL journeys of the database tab in the torvane program, as a new user makes them: a
// fresh data folder, the vault created in the window, the connection typed into the Databases
// page's form. Tables of one name in two schemas stand under their schemas in the tree, and the
// structure panel and Modify table of each show and change that table alone, as psql reads.
// Each journey runs in the dark and the light theme. Skipped without TEST_DISPLAY.

#include "testing/private_pg.hpp"
#include "testing/server_env.hpp"

#include "torvane/tests/x11/db_journey.hpp"

namespace {

using namespace torvane_x11_db;

// The object tree's rows (under the sidebar's filter), one row apart; "Modify table…" in a
// table row's context menu, below the press.
constexpr int TABLE_X = 100, ODD_T_Y = 296, PUBLIC_T_Y = 354, MODIFY_ENTRY_DY = 156;
// The structure editor's add button and OK.
constexpr int ADD_COLUMN_X = 133, ADD_COLUMN_Y = 105, OK_X = 1131, OK_Y = 731;

class DbPgJourney : public DbJourneyWindow { };

TEST_P(DbPgJourney, TablesOfOneNameInTwoSchemasShowAndChangeTheirOwnColumns)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    TORVANE_SERVER_ENV(port, "TEST_PG_PORT");
    TORVANE_SERVER_ENV(password, "TEST_PASSWORD");
    display_ = display;
    name_ = "schemas";
    OwnPgDatabase db(port, std::string("schemas_") + GetParam());
    db.sql("create schema \"odd.schema\"; create table \"odd.schema\".t (a int, b text);"
           " create table public.t (z int);");
    auto columns = [&](const std::string& schema) {
        return db.sql("select string_agg(column_name, ',' order by ordinal_position) from "
                      "information_schema.columns where table_schema = '"
            + schema + "' and table_name = 't'");
    };
    auto window = create_vault();
    add_connection(window, "postg", { "Schemas", "127.0.0.1", port, db.name, "app", password });
    open_connection(window, 1);
    ASSERT_TRUE(tab_connected()) << instance_->err();
    std::this_thread::sleep_for(1000ms);
    // The tree holds "odd.schema" with its t, then "public" with its own; the tab browses the
    // first, whose columns the structure panel lists.
    auto read = [&](const std::string& schema) {
        return eventually([&] {
            return db.sql("select coalesce(seq_scan, 0) > 0 from pg_stat_user_tables where "
                          "schemaname = '"
                       + schema + "' and relname = 't'")
                == "t";
        });
    };
    EXPECT_TRUE(read("odd.schema"));
    open_tables_folder(window);
    shot("2_tree");
    // public's t, picked in the tree and opened with Enter, is browsed and listed in its place.
    click(window, TABLE_X, PUBLIC_T_Y);
    key(window, "Return");
    EXPECT_TRUE(read("public"));
    std::this_thread::sleep_for(800ms);
    shot("3_public_t");
    // Modify table on odd.schema's t adds a column to that table alone.
    right_click(window, TABLE_X, ODD_T_Y, 400ms);
    shot("4_menu");
    click(window, TABLE_X + 40, ODD_T_Y + MODIFY_ENTRY_DY);
    std::this_thread::sleep_for(1000ms);
    shot("5_modify_odd");
    click(window, ADD_COLUMN_X, ADD_COLUMN_Y);
    key(window, "ctrl+a"); // the new column's name input has the keys
    type_text(window, "c");
    shot("6_added");
    click(window, OK_X, OK_Y);
    ASSERT_TRUE(instance_->wait_for_err("table structure applied: 1 statements", 10s))
        << instance_->err();
    EXPECT_EQ(columns("odd.schema"), "a,b,c");
    EXPECT_EQ(columns("public"), "z");
    std::this_thread::sleep_for(800ms);
    shot("7_applied");
    // And Modify table on public's t shows its one column and changes it alone.
    right_click(window, TABLE_X, PUBLIC_T_Y, 400ms);
    click(window, TABLE_X + 40, PUBLIC_T_Y + MODIFY_ENTRY_DY);
    std::this_thread::sleep_for(1000ms);
    shot("8_modify_public");
    click(window, ADD_COLUMN_X, ADD_COLUMN_Y);
    key(window, "ctrl+a"); // the new column's name input has the keys
    type_text(window, "y");
    click(window, OK_X, OK_Y);
    EXPECT_TRUE(eventually([&] { return columns("public") == "z,y"; })) << columns("public");
    EXPECT_EQ(columns("odd.schema"), "a,b,c");
    std::this_thread::sleep_for(800ms);
    shot("9_applied");
    expect_exit_by(window, "ctrl+shift+q");
}

// The tree's filter field; a point of the grid's rows; the tree's rows under the filter.
constexpr int TREE_FILTER_X = 140, TREE_FILTER_Y = 140, GRID_X = 700, GRID_Y = 338, TREE_LEFT = 10,
              TREE_RIGHT = 250, TREE_TOP = 158, TREE_BOTTOM = 438;

// The Refresh shortcut with the tree's filter field focused reads the tree again (a table made
// since shows) and leaves the rows alone; with the grid focused it reads the rows again.
TEST_P(DbPgJourney, RefreshReadsTheTreeFromTheTreeAndTheRowsFromTheGrid)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    TORVANE_SERVER_ENV(port, "TEST_PG_PORT");
    TORVANE_SERVER_ENV(password, "TEST_PASSWORD");
    display_ = display;
    name_ = "refresh";
    OwnPgDatabase db(port, std::string("refresh_") + GetParam());
    db.sql("create table a (x int); insert into a values (1)");
    auto window = create_vault();
    add_connection(window, "postg", { "Refresh", "127.0.0.1", port, db.name, "app", password });
    open_connection(window, 1);
    ASSERT_TRUE(tab_connected()) << instance_->err();
    ASSERT_TRUE(db.read_by_window("a"));
    const auto scans
        = [&] { return db.sql("select seq_scan from pg_stat_user_tables where relname = 'a'"); };
    std::this_thread::sleep_for(1500ms);
    open_tables_folder(window);
    const std::string browsed = scans();
    db.sql("create table b (y int)");
    click(window, TREE_FILTER_X, TREE_FILTER_Y);
    std::this_thread::sleep_for(300ms);
    const Screen before = grab_screen();
    key(window, "ctrl+r");
    // The tree gains a row for b.
    const auto tree_changed = [&] {
        const Screen now = grab_screen();
        for (int y = TREE_TOP; y < TREE_BOTTOM; ++y)
            for (int x = TREE_LEFT; x < TREE_RIGHT; ++x)
                if (now.at(x, y) != before.at(x, y))
                    return true;
        return false;
    };
    EXPECT_TRUE(eventually(tree_changed, 10s)) << "the tree shows the new table";
    std::this_thread::sleep_for(1500ms);
    shot("2_tree_refreshed");
    EXPECT_EQ(scans(), browsed) << "the rows were not read again";
    click(window, GRID_X, GRID_Y);
    key(window, "ctrl+r");
    EXPECT_TRUE(eventually([&] { return scans() != browsed; }, 10s)) << "the rows were read again";
    std::this_thread::sleep_for(800ms);
    shot("3_rows_refreshed");
    expect_exit_by(window, "ctrl+shift+q");
}

// The colours the journeys below look for: the danger ground of the strip that says the
// connection is lost and the success and danger dots (the status bar's sessions, a connected
// Databases card).
struct StatusColours {
    std::uint32_t danger_ground, danger, success;
};
StatusColours status_colours(const std::string& theme)
{
    return theme == "light" ? StatusColours { 0xfbe5e7, 0xca4756, 0x008c5a }
                            : StatusColours { 0x2a1518, 0xf0a4aa, 0x5fd0a0 };
}

// The status bar's rows; the Databases page's list of cards (above the status bar); the title
// strip's entry of the first tab.
constexpr int STATUS_BAR_TOP = 776, SESSIONS_DOT_RIGHT = 30, LIST_TOP = 140, TAB_X = 195,
              STRIP_Y = 21;
// The rows of the strip that says the connection is lost, and its Reconnect button; the
// console's editor; the tab's transaction mode button.
constexpr int LOST_STRIP_TOP = 82, LOST_STRIP_BOTTOM = 116, RECONNECT_X = 1224, RECONNECT_Y = 98;
constexpr int CONSOLE_X = 600, CONSOLE_Y = 238;
constexpr int TX_X = 485, TX_Y = 140;
// The question's buttons, Cancel, Roll back and close and Commit and close, in the row of the
// last, which is found by its danger ground; the close mark of the console beside the browsed
// table in the tab's strip of views.
constexpr int CANCEL_X = 560, ROLL_BACK_X = 667, COMMIT_X = 805, BUTTON_HALF = 12;
constexpr int CONSOLE_CLOSE_X = 528, CONSOLE_CLOSE_Y = 100;

/// A journey over a PostgreSQL server of its own (PrivatePg), which it may restart; its
/// connection is typed into the form as the postgres user, without TLS.
class DbPrivatePgJourney : public DbPgJourney {
protected:
    /// Starts the server with `setup` run in it, makes the vault and the connection, and opens
    /// its tab; empty when the tab did not connect.
    std::string open_private(const std::string& setup)
    {
        pg_.start();
        if (!pg_.up) {
            ADD_FAILURE() << "the private server did not start";
            return {};
        }
        pg_.sql(setup);
        auto window = create_vault();
        add_connection(window, "postg",
            { "Private PG", "127.0.0.1", std::to_string(pg_.port), "postgres", "postgres", "" },
            [&] { click(window, TLS_OFF_X, TLS_Y); });
        open_connection(window, 1);
        if (!tab_connected()) {
            ADD_FAILURE() << "the tab did not connect: " << instance_->err();
            return {};
        }
        std::this_thread::sleep_for(1000ms);
        return window;
    }
    /// A new console with this statement in it, run with Ctrl+Enter.
    void run_in_new_console(const std::string& window, const std::string& statement)
    {
        key(window, "ctrl+shift+l");
        std::this_thread::sleep_for(500ms);
        console_text(window, statement);
        key(window, "ctrl+Return");
    }
    /// The statement replaces the focused console's text and runs.
    void run_again(const std::string& window, const std::string& statement)
    {
        click(window, CONSOLE_X, CONSOLE_Y);
        console_text(window, statement);
        key(window, "ctrl+Return");
    }
    /// Whether at least `least` pixels of the colour show between the rows.
    bool shows_colour(std::uint32_t colour, int least, int top = 0, int bottom = -1)
    {
        return screen_box_of(colour, least, top, bottom).has_value();
    }
    /// Whether the strip that says the connection is lost stands over the tab (the error box
    /// of a failed statement has the same ground, lower down).
    bool lost_strip(const StatusColours& colours)
    {
        return shows_colour(colours.danger_ground, 20000, LOST_STRIP_TOP, LOST_STRIP_BOTTOM);
    }
    /// Whether the dot before the status bar's count of sessions has this colour.
    bool sessions_dot(std::uint32_t colour)
    {
        const auto box = screen_box_of(colour, 8, STATUS_BAR_TOP);
        return box && (*box)[0] < SESSIONS_DOT_RIGHT;
    }
    std::string value(const std::string& query) { return pg_.sql(query); }
    /// Waits for the question over the open transaction and presses its button at `x`.
    void answer(const std::string& window, const StatusColours& colours, int x)
    {
        std::optional<std::array<int, 4>> commit;
        ASSERT_TRUE(eventually([&] {
            return (commit = screen_box_of(colours.danger_ground, 500)).has_value();
        })) << "the question's Commit and close";
        // The question's icon has the same ground, above: the button is the box's lower end.
        click(window, x, (*commit)[3] - BUTTON_HALF);
    }

    torvane_testing::PrivatePg pg_;
};

// The server restarts under the open tab: the next statement fails, the tab says that its
// connection is lost and offers Reconnect, the status bar counts the lost connection and the
// Databases card no longer shows it connected; Reconnect makes a new session, whose statement
// psql sees.
TEST_P(DbPrivatePgJourney, ARestartedServerShowsTheConnectionLostUntilReconnect)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    TORVANE_SERVER_ENV(shared_port, "TEST_PG_PORT");
    (void)shared_port;
    display_ = display;
    name_ = "restart";
    const auto colours = status_colours(GetParam());
    auto window = open_private("create table visits (n int); insert into visits values (1);");
    ASSERT_FALSE(window.empty());
    const std::string bump = "update visits set n = n + 1;";
    run_in_new_console(window, bump);
    EXPECT_TRUE(eventually([&] { return value("select n from visits") == "2"; }));
    shot("2_ran");
    EXPECT_TRUE(sessions_dot(colours.success));
    EXPECT_FALSE(lost_strip(colours));

    const std::string restarted = pg_.ctl("-m fast restart");
    ASSERT_EQ(value("select 1"), "1") << restarted;
    key(window, "ctrl+Return");
    EXPECT_TRUE(eventually([&] { return lost_strip(colours); }))
        << "the strip that says the connection is lost";
    shot("3_lost");
    EXPECT_EQ(value("select n from visits"), "2");
    // The status bar counts the tab, lost or not, by the same dot; the strip says it is lost.
    EXPECT_TRUE(sessions_dot(colours.success)) << "the status bar still counts the lost tab";
    EXPECT_FALSE(sessions_dot(colours.danger));
    key(window, "ctrl+2");
    std::this_thread::sleep_for(600ms);
    shot("4_card_lost");
    EXPECT_FALSE(shows_colour(colours.success, 8, LIST_TOP, STATUS_BAR_TOP))
        << "the card's connected dot";
    click(window, TAB_X, STRIP_Y);
    std::this_thread::sleep_for(600ms);

    click(window, RECONNECT_X, RECONNECT_Y);
    ASSERT_TRUE(tab_connected(2)) << instance_->err();
    std::this_thread::sleep_for(800ms);
    shot("5_reconnected");
    EXPECT_FALSE(lost_strip(colours));
    EXPECT_TRUE(sessions_dot(colours.success));
    run_again(window, bump);
    EXPECT_TRUE(eventually([&] { return value("select n from visits") == "3"; }))
        << "the statement ran on the new session";
    shot("6_ran_again");
    key(window, "ctrl+2");
    std::this_thread::sleep_for(600ms);
    EXPECT_TRUE(shows_colour(colours.success, 8, LIST_TOP, STATUS_BAR_TOP));
    shot("7_card_connected");
    expect_exit_by(window, "ctrl+shift+q");
}

// In manual commit mode an UPDATE leaves the transaction open: closing the tab asks whether to
// commit it or roll it back. Cancel keeps the tab and the transaction; Roll back and close ends
// both, the old value stays; closing the last console asks the same, and Commit and close keeps
// the new value, as psql reads.
TEST_P(DbPrivatePgJourney, ClosingOverAnOpenTransactionAsksToCommitOrRollBack)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    TORVANE_SERVER_ENV(shared_port, "TEST_PG_PORT");
    (void)shared_port;
    display_ = display;
    name_ = "transaction";
    const auto colours = status_colours(GetParam());
    auto window = open_private("create table accounts (id int, balance int);"
                               " insert into accounts values (1, 100);");
    ASSERT_FALSE(window.empty());
    auto balance = [&] { return value("select balance from accounts"); };
    // A new console, the tab switched to manual commit unless it is so already, an UPDATE and
    // a read of the table in it.
    auto manual_update = [&](int to, bool switch_mode) {
        run_in_new_console(window, "select 1;");
        std::this_thread::sleep_for(500ms);
        if (switch_mode)
            click(window, TX_X, TX_Y);
        std::this_thread::sleep_for(300ms);
        run_again(window, "update accounts set balance = " + std::to_string(to) + ";");
        std::this_thread::sleep_for(800ms);
        run_again(window, "select balance from accounts;");
        std::this_thread::sleep_for(800ms);
    };
    manual_update(50, true);
    shot("2_uncommitted");
    EXPECT_EQ(balance(), "100");

    // Cancel keeps the tab and its open transaction.
    key(window, "ctrl+shift+w");
    std::this_thread::sleep_for(500ms);
    shot("3_asked");
    answer(window, colours, CANCEL_X);
    std::this_thread::sleep_for(500ms);
    shot("4_cancelled");
    EXPECT_FALSE(shows_colour(colours.danger_ground, 500)) << "the question is gone";
    EXPECT_EQ(balance(), "100");
    EXPECT_EQ(
        value("select count(*) from pg_stat_activity where state = 'idle in transaction'"), "1");

    // Roll back and close: the tab goes, the old value stays.
    key(window, "ctrl+shift+w");
    std::this_thread::sleep_for(500ms);
    answer(window, colours, ROLL_BACK_X);
    EXPECT_TRUE(eventually([&] {
        return value("select count(*) from pg_stat_activity where application_name like "
                     "'torvane/%'")
            == "0";
    })) << "the tab's connection ended";
    shot("5_rolled_back");
    EXPECT_EQ(balance(), "100");

    // Closing the last console asks nothing: the transaction stays open on the tab's
    // connection.
    reopen_first_connection(window);
    ASSERT_TRUE(tab_connected(2)) << instance_->err();
    std::this_thread::sleep_for(1000ms);
    manual_update(70, true);
    click(window, CONSOLE_CLOSE_X, CONSOLE_CLOSE_Y);
    std::this_thread::sleep_for(800ms);
    shot("6_console_closed");
    EXPECT_FALSE(shows_colour(colours.danger_ground, 500)) << "no question for the console";
    EXPECT_EQ(balance(), "100");
    EXPECT_EQ(
        value("select count(*) from pg_stat_activity where state = 'idle in transaction'"), "1");

    // The transaction goes on in a new console; closing the tab asks, and Commit and close
    // keeps the new value.
    manual_update(90, false);
    key(window, "ctrl+shift+w");
    std::this_thread::sleep_for(500ms);
    answer(window, colours, COMMIT_X);
    EXPECT_TRUE(eventually([&] { return balance() == "90"; }));
    shot("8_tab_committed");
    expect_exit_by(window, "ctrl+shift+q");
}

INSTANTIATE_TEST_SUITE_P(Themes, DbPrivatePgJourney, ::testing::Values("dark", "light"),
    [](const auto& theme) { return std::string(theme.param); });

INSTANTIATE_TEST_SUITE_P(Themes, DbPgJourney, ::testing::Values("dark", "light"),
    [](const auto& theme) { return std::string(theme.param); });

} // namespace
