// PostgreSQL journeys of the database tab in the torvane program, as a new user makes them: a
// fresh data folder, the vault created in the window, the connection typed into the Databases
// page's form. Tables of one name in two schemas stand under their schemas in the tree, and the
// structure panel and Modify table of each show and change that table alone, as psql reads.
// Each journey runs in the dark and the light theme. Skipped without TEST_DISPLAY.

#include "testing/server_env.hpp"

#include "torvane/tests/x11/db_journey.hpp"

namespace {

using namespace torvane_x11_db;

// The object tree's rows (under the sidebar's filter), one row apart; "Modify table…" in a
// table row's context menu, below the press.
constexpr int TABLE_X = 100, ODD_T_Y = 258, PUBLIC_T_Y = 316, MODIFY_ENTRY_DY = 156;
// The structure editor's add button and OK.
constexpr int ADD_COLUMN_X = 133, ADD_COLUMN_Y = 105, OK_X = 1131, OK_Y = 731;

class DbPgJourney : public DbJourneyWindow {
protected:
    void right_click(const std::string& window, int x0, int y0)
    {
        ASSERT_EQ(sh(x("xdotool windowfocus --sync " + window)).first, 0);
        ASSERT_EQ(sh(x("xdotool mousemove --window " + window + " " + std::to_string(x0) + " "
                         + std::to_string(y0) + " click 3"))
                      .first,
            0);
        std::this_thread::sleep_for(400ms);
    }
};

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
    shot("2_tree");
    // public's t, picked in the tree and opened with Enter, is browsed and listed in its place.
    click(window, TABLE_X, PUBLIC_T_Y);
    key(window, "Return");
    EXPECT_TRUE(read("public"));
    std::this_thread::sleep_for(800ms);
    shot("3_public_t");
    // Modify table on odd.schema's t adds a column to that table alone.
    right_click(window, TABLE_X, ODD_T_Y);
    shot("4_menu");
    click(window, TABLE_X + 40, ODD_T_Y + MODIFY_ENTRY_DY);
    std::this_thread::sleep_for(1000ms);
    shot("5_modify_odd");
    click(window, ADD_COLUMN_X, ADD_COLUMN_Y);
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
    right_click(window, TABLE_X, PUBLIC_T_Y);
    click(window, TABLE_X + 40, PUBLIC_T_Y + MODIFY_ENTRY_DY);
    std::this_thread::sleep_for(1000ms);
    shot("8_modify_public");
    click(window, ADD_COLUMN_X, ADD_COLUMN_Y);
    type_text(window, "y");
    click(window, OK_X, OK_Y);
    EXPECT_TRUE(eventually([&] { return columns("public") == "z,y"; })) << columns("public");
    EXPECT_EQ(columns("odd.schema"), "a,b,c");
    std::this_thread::sleep_for(800ms);
    shot("9_applied");
    expect_exit_by(window, "ctrl+shift+q");
}

INSTANTIATE_TEST_SUITE_P(Themes, DbPgJourney, ::testing::Values("dark", "light"),
    [](const auto& theme) { return std::string(theme.param); });

} // namespace
