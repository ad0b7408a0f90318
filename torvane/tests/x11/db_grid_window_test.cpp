// The results grid in the torvane program, driven through the X server: a table browse of a
// SQLite file and of PostgreSQL is edited as a user edits it (a double click and typing, a new
// row, a row marked for delete, Submit), and the engines' own clients read back exactly what was
// written. Header clicks, the pager, the page-size menu, the value filter and the column menu are
// used with the mouse and keys; screenshots of the four grid looks are saved for inspection.
// Skipped without TEST_DISPLAY.

#include "torvane/tests/x11/db_window.hpp"

namespace {

using namespace torvane_x11;
using namespace torvane_x11_db;

class DbGridWindow : public DbTabWindow {
protected:
    void double_click(const std::string& window, int x0, int y0)
    {
        ASSERT_EQ(sh(x("xdotool windowfocus --sync " + window)).first, 0);
        ASSERT_EQ(sh(x("xdotool mousemove --window " + window + " " + std::to_string(x0) + " "
                         + std::to_string(y0) + " click --repeat 2 --delay 80 1"))
                      .first,
            0);
        std::this_thread::sleep_for(250ms);
    }
    /// Types into the first row's cell of the visible column `column` from the keyboard: a click
    /// on the row (over the n column, past the last double click's reach) gives the grid the
    /// keyboard, Home and Right go to the cell, Enter opens the editor and Enter commits it.
    void type_into_first_row(const std::string& window, std::size_t column, const char* text)
    {
        std::this_thread::sleep_for(600ms);
        click(window, 530, 244);
        key(window, "Home");
        for (std::size_t i = 0; i < column; ++i)
            key(window, "Right");
        std::this_thread::sleep_for(150ms);
        key(window, "Return");
        std::this_thread::sleep_for(150ms);
        type_text(window, text);
        key(window, "Return");
        std::this_thread::sleep_for(150ms);
    }
    void look(const std::string& theme)
    {
        std::ofstream(data_ / "session.json")
            << R"({"window_width": 1280, "window_height": 800, "last_profile": "Personal",)"
            << R"( "grid_look": {"theme": ")" << theme << R"(", "zebra": true}})";
    }
};

// Cells of the first table browse at 1280 × 800, the sidebar and side panel open: the row
// numbers, then id, name, qty and flag; the first row's middle is at y 244, 30 px a row.
constexpr int NAME_X = 560, QTY_X = 710, ROWNUM_X = 310, ROW1_Y = 244, ROW_H = 30;
constexpr int ADD_ROW_X = 334, DELETE_ROW_X = 366, SUBMIT_X = 628, REVERT_X = 692, TX_X = 437,
              TOOLBAR_Y = 140;
// While a page loads: its Cancel, then Reload; once it ended, Reload alone.
constexpr int CANCEL_PAGE_X = 325, RELOAD_X = 302;
// The header of the second column (v) of a table keyed by an integer id: its name, filter and
// menu buttons; and the pager's page-size button.
constexpr int HEAD_Y = 213, V_HEAD_X = 510, V_FILTER_X = 575, V_MENU_X = 617, ID_MENU_X = 476,
              PAGE_SIZE_X = 600, PAGER_Y = 712;

// A user's table whose name merely begins like the engine's own (SQLiteData) is in the tree and
// opens first; the engine's own sqlite_sequence is not listed.
TEST_F(DbGridWindow, ASqliteUserTableNamedLikeTheEnginesOwnIsListedAndEdited)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    display_ = display;
    auto file = dir_ / "data.db";
    sqlite(file,
        "create table SQLiteData(id integer primary key, body text);"
        "insert into SQLiteData(body) values ('first'), ('second');"
        "create table users(id integer primary key autoincrement, name text);"
        "insert into users(name) values ('ann');");
    ASSERT_EQ(sqlite(file, "select name from sqlite_master where type = 'table' order by name"),
        "SQLiteData\nsqlite_sequence\nusers");
    auto window = start_with({ sqlite_connection(file) });
    ASSERT_FALSE(window.empty());
    open_connection(window, 1);
    ASSERT_TRUE(tab_connected()) << instance_->err();
    std::this_thread::sleep_for(1000ms);
    screenshot("db_grid_sqlitedata_1_tree.png");

    // The page that opened is SQLiteData's: an edit of its first row lands in that table.
    double_click(window, NAME_X, ROW1_Y);
    type_text(window, "edited in the window");
    key(window, "Return");
    click(window, SUBMIT_X, TOOLBAR_Y);
    EXPECT_TRUE(eventually([&] {
        return sqlite(file, "select body from SQLiteData where id = 1") == "edited in the window";
    })) << sqlite(file, "select * from SQLiteData");
    EXPECT_EQ(sqlite(file, "select name from users"), "ann");
    std::this_thread::sleep_for(500ms);
    screenshot("db_grid_sqlitedata_2_written.png");
    expect_exit_by(window, "ctrl+shift+q");
}

TEST_F(DbGridWindow, ASqliteTableIsEditedAddedToAndDeletedFromInOneSubmit)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    display_ = display;
    look("marro");
    auto file = dir_ / "shop.db";
    sqlite(file,
        "create table items(id integer primary key, name text, qty integer, flag boolean);"
        "insert into items(name, qty, flag) values ('ann', 1, 1), ('bo', -2, 0), ('cy', 3, null);"
        "create table notes(body text); insert into notes values ('n1');");
    auto window = start_with({ sqlite_connection(file) });
    ASSERT_FALSE(window.empty());
    open_connection(window, 1);
    ASSERT_TRUE(tab_connected()) << instance_->err();
    std::this_thread::sleep_for(1000ms);

    // 1. A double click opens the editor on the cell with its text selected; typing replaces it.
    double_click(window, NAME_X, ROW1_Y);
    type_text(window, "anna");
    key(window, "Return");
    std::this_thread::sleep_for(300ms);
    screenshot("db_grid_1_edited.png");

    // 2. A new row, filled, and the second row marked for delete.
    click(window, ADD_ROW_X, TOOLBAR_Y);
    std::this_thread::sleep_for(300ms);
    double_click(window, NAME_X, ROW1_Y + 3 * ROW_H);
    type_text(window, "dee");
    key(window, "Return");
    double_click(window, QTY_X, ROW1_Y + 3 * ROW_H);
    type_text(window, "7");
    key(window, "Return");
    click(window, ROWNUM_X, ROW1_Y + ROW_H);
    click(window, DELETE_ROW_X, TOOLBAR_Y);
    std::this_thread::sleep_for(300ms);
    screenshot("db_grid_2_pending.png");
    EXPECT_EQ(sqlite(file, "select count(*) from items"), "3") << "nothing written before Submit";

    // 3. Submit writes the update, the delete and the insert in one transaction.
    click(window, SUBMIT_X, TOOLBAR_Y);
    EXPECT_TRUE(eventually([&] {
        return sqlite(file, "select id, name, qty, quote(flag) from items order by id")
            == "1|anna|1|1\n3|cy|3|NULL\n4|dee|7|NULL";
    })) << sqlite(file, "select * from items");
    EXPECT_TRUE(instance_->wait_for_err("grid: 3 changes written", 5s)) << instance_->err();
    std::this_thread::sleep_for(500ms);
    screenshot("db_grid_3_written.png");

    // Revert drops every pending change; nothing reaches the file.
    double_click(window, NAME_X, ROW1_Y);
    type_text(window, "gone");
    key(window, "Return");
    click(window, ADD_ROW_X, TOOLBAR_Y);
    click(window, REVERT_X, TOOLBAR_Y);
    std::this_thread::sleep_for(300ms);
    screenshot("db_grid_4_reverted.png");

    // A table without a key refuses with an error toast and keeps the changes.
    open_tables_folder(window);
    click(window, 96, 296); // the tree row of notes, opened with Enter
    key(window, "Return");
    std::this_thread::sleep_for(800ms);
    double_click(window, 400, ROW1_Y);
    type_text(window, "changed");
    key(window, "Return");
    click(window, SUBMIT_X, TOOLBAR_Y);
    EXPECT_TRUE(instance_->wait_for_err("notes has no primary key", 5s)) << instance_->err();
    std::this_thread::sleep_for(300ms);
    screenshot("db_grid_5_keyless.png");
    EXPECT_EQ(sqlite(file, "select body from notes"), "n1");
    EXPECT_EQ(sqlite(file, "select name from items where id = 1"), "anna");
}

// A drag down over the rows, and one up over them, selects to the cell it ends on; Shift+Enter
// then edits that cell, and sqlite3 reads which row that was. Held past the rows' edge the grid
// does not scroll: the drag still ends on the last cell it passed.
TEST_F(DbGridWindow, ADragOverTheRowsSelectsToTheCellItEndsOn)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    display_ = display;
    look("midnight");
    auto file = dir_ / "many.db";
    sqlite(file,
        "create table items(id integer primary key, name text, qty integer, flag boolean);"
        "with recursive n(i) as (select 1 union all select i + 1 from n where i < 200)"
        " insert into items select i, 'item ' || i, i, i % 2 from n;");
    auto window = start_with({ sqlite_connection(file) });
    ASSERT_FALSE(window.empty());
    open_connection(window, 1);
    ASSERT_TRUE(tab_connected()) << instance_->err();
    std::this_thread::sleep_for(1000ms);
    const std::string w = " --window " + window + " ";
    // Pressed at the first y, then moved to each of the others in turn (a pause after each, so
    // that no move is folded into the next) and held at the last.
    auto hold = [&](int x0, std::vector<int> ys, const std::string& shot) {
        ASSERT_EQ(sh(x("xdotool windowfocus --sync " + window)).first, 0);
        std::string moves = "xdotool mousemove" + w + std::to_string(x0) + " "
            + std::to_string(ys.front()) + " mousedown 1";
        for (std::size_t i = 1; i < ys.size(); ++i)
            moves += " mousemove" + w + std::to_string(x0) + " " + std::to_string(ys[i])
                + " sleep 0.3";
        ASSERT_EQ(sh(x(moves)).first, 0);
        std::this_thread::sleep_for(1500ms);
        screenshot(shot);
        ASSERT_EQ(sh(x("xdotool mouseup 1")).first, 0);
        std::this_thread::sleep_for(200ms);
    };
    auto edit_head = [&](const std::string& text) {
        key(window, "shift+Return");
        std::this_thread::sleep_for(200ms);
        type_text(window, text);
        key(window, "Return");
        click(window, SUBMIT_X, TOOLBAR_Y);
    };

    // Down from row 1 to row 5, then on past the rows (the status line under the grid).
    hold(NAME_X, { ROW1_Y, ROW1_Y + 2 * ROW_H, ROW1_Y + 4 * ROW_H, 785 }, "db_grid_drag_down.png");
    edit_head("last seen");
    EXPECT_TRUE(eventually([&] {
        return sqlite(file, "select id from items where name = 'last seen'") == "5";
    })) << sqlite(file, "select id, name from items where name not like 'item %'");

    // Up from row 6 to row 2, then on over the toolbar.
    hold(QTY_X, { ROW1_Y + 5 * ROW_H, ROW1_Y + 3 * ROW_H, ROW1_Y + ROW_H, TOOLBAR_Y },
        "db_grid_drag_up.png");
    edit_head("0");
    EXPECT_TRUE(eventually([&] {
        return sqlite(file, "select qty from items where id = 2") == "0";
    })) << sqlite(file, "select id, qty from items where qty = 0");
    EXPECT_EQ(
        sqlite(file, "select count(*) from items where name like 'item %' and qty = id"), "198")
        << "no other row was written";
}

// A submit that waits on a row another session holds, and its tab closed meanwhile: the write
// ends on its own once the row is free, the program goes on working (a new tab browses the
// table) and quits cleanly.
TEST_F(DbGridWindow, ATabClosedWhileItsSubmitWaitsLeavesTheProgramWorking)
{
    TORVANE_SERVER_ENV(port, "TEST_PG_PORT");
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    display_ = display;
    const OwnPgDatabase db(port, "closed");
    const std::string table = "\"aaa closed\"";
    db.sql("create table " + table + "(id serial primary key, name text); insert into " + table
        + "(name) values ('one')");
    auto window = start_with({ db.connection() });
    ASSERT_FALSE(window.empty());
    open_connection(window, 1);
    ASSERT_TRUE(tab_connected()) << instance_->err();
    ASSERT_TRUE(db.read_by_window("aaa closed")) << "the tab browses the table";
    std::this_thread::sleep_for(500ms);

    std::thread holder([&] {
        db.sql("begin; select id from " + table
            + " where id = 1 for update; select pg_sleep(4);"
              " commit;");
    });
    std::this_thread::sleep_for(500ms);
    double_click(window, 530, ROW1_Y);
    type_text(window, "two");
    key(window, "Return");
    click(window, SUBMIT_X, TOOLBAR_Y);
    const std::string waiting = "select count(*) from pg_stat_activity where wait_event_type ="
                                " 'Lock' and datname = current_database()";
    EXPECT_TRUE(eventually([&] { return db.sql(waiting) == "1"; }, 5s))
        << "the update waits on the held row";
    key(window, "ctrl+shift+w");
    std::this_thread::sleep_for(500ms);
    screenshot("db_grid_closed_during_submit.png");
    holder.join();
    EXPECT_TRUE(eventually([&] { return db.sql(waiting) == "0"; }, 10s))
        << "the write ended once the row was free";
    const std::string name = db.sql("select name from " + table + " where id = 1");
    EXPECT_TRUE(name == "one" || name == "two") << name;

    reopen_first_connection(window);
    EXPECT_TRUE(tab_connected(2)) << instance_->err();
    std::this_thread::sleep_for(1000ms);
    screenshot("db_grid_closed_reopened.png");
    expect_exit_by(window, "ctrl+shift+q");
}

TEST_F(DbGridWindow, APostgresTableTakesTypedTextsAndHoldsThemInAManualTransaction)
{
    TORVANE_SERVER_ENV(port, "TEST_PG_PORT");
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    display_ = display;
    look("graphite");
    // A name that needs quoting, the database's only table so that the tab opens it.
    const OwnPgDatabase db(port, "grid");
    const std::string quoted_table = "\"aaa grid \"\"it's\"\"\"";
    db.sql("create table " + quoted_table
        + "(id serial primary key, n integer, ok boolean, price numeric(10,2), doc jsonb,"
          " at timestamp, name text);"
          "insert into "
        + quoted_table
        + "(n, ok, price, doc, at, name) values"
          " (1, true, 1.50, '{}', '2020-01-01 00:00:00', 'one'),"
          " (2, false, 2.00, '[]', '2021-01-01 00:00:00', 'two')");
    auto window = start_with({ db.connection() });
    ASSERT_FALSE(window.empty());
    open_connection(window, 1);
    ASSERT_TRUE(tab_connected()) << instance_->err();
    ASSERT_TRUE(db.read_by_window("aaa grid \"it's\"")) << "the tab browses the table";
    std::this_thread::sleep_for(500ms);

    // From the keyboard, one cell after another from n on: a click on the first row gives the
    // grid the keyboard, Home and Right go to the cell (scrolling the columns past the right edge
    // into view), Enter edits and Enter commits.
    const char* typed[]
        = { "43", "false", "12.5", "{\"a\": [1, 2]}", "2024-05-06 07:08:09", "it's \"x\"" };
    for (std::size_t i = 0; i < std::size(typed); ++i)
        type_into_first_row(window, i + 1, typed[i]);
    std::this_thread::sleep_for(300ms);
    screenshot("db_grid_pg_2_typed.png");

    // In manual mode the write waits in the open transaction: another session sees it only
    // after Commit.
    click(window, TX_X, TOOLBAR_Y);
    std::this_thread::sleep_for(500ms);
    click(window, 786, TOOLBAR_Y);
    // The six edits of one row go out as one row write.
    EXPECT_TRUE(instance_->wait_for_err("grid: 1 change written, transaction still open", 10s))
        << instance_->err();
    const std::string row1
        = "select n, ok, price, doc::text, at, name from " + quoted_table + " where id = 1";
    EXPECT_EQ(db.sql(row1), "1|t|1.50|{}|2020-01-01 00:00:00|one");
    std::this_thread::sleep_for(500ms);
    screenshot("db_grid_pg_3_manual.png");
    click(window, 531, TOOLBAR_Y);
    EXPECT_TRUE(eventually([&] {
        return db.sql(row1) == "43|f|12.50|{\"a\": [1, 2]}|2024-05-06 07:08:09|it's \"x\"";
    })) << db.sql(row1);

    // Back in automatic mode: a row deleted meanwhile by another session makes the batch fail
    // whole, and the changes stay for another try.
    click(window, TX_X, TOOLBAR_Y);
    std::this_thread::sleep_for(800ms);
    double_click(window, 900, ROW1_Y);
    type_text(window, "first");
    key(window, "Return");
    double_click(window, 900, ROW1_Y + ROW_H);
    type_text(window, "second");
    key(window, "Return");
    db.sql("delete from " + quoted_table + " where id = 2");
    click(window, SUBMIT_X, TOOLBAR_Y);
    EXPECT_TRUE(instance_->wait_for_err("matched 0 rows", 10s)) << instance_->err();
    EXPECT_EQ(db.sql("select name from " + quoted_table + " where id = 1"), "it's \"x\"");
    std::this_thread::sleep_for(300ms);
    screenshot("db_grid_pg_4_matched_none.png");
}

// MariaDB: the tab opens the first table as a browse; two cells typed from the keyboard are
// written by Submit and read back by the mariadb client.
// A page whose read the server takes long over (a view whose first row sleeps): the toolbar's
// Cancel, beside Reload while the page loads, stops the read on the server within a second or
// two, the grid says the page was cancelled, and Reload reads it again.
TEST_F(DbGridWindow, CancelStopsAPageBeingReadAndReloadReadsItAgain)
{
    TORVANE_SERVER_ENV(port, "TEST_PG_PORT");
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    display_ = display;
    look("graphite");
    const OwnPgDatabase db(port, "pagecancel");
    const std::string view = "create or replace view slow as select x, case when x = 1 then "
                             "(select 1 from pg_sleep(60)) end as napped from "
                             "generate_series(1, 3) x";
    db.sql(view);
    db.log_every_statement();
    // The page reads of the view the server logged.
    TORVANE_SERVER_ENV(pg_log, "TEST_PG_LOG");
    const auto pages_read = [&] {
        std::size_t n = 0;
        std::istringstream lines(read_file(pg_log));
        for (std::string line; std::getline(lines, line);)
            n += line.find("FROM \"public\".\"slow\" LIMIT") != std::string::npos;
        return n;
    };
    // The other sessions of the database: the tab's.
    const auto others = [&] {
        return db.sql("select count(*) from pg_stat_activity where datname = current_database()"
                      " and pid <> pg_backend_pid()");
    };
    const auto sleeping = [&] {
        return db.sql("select count(*) from pg_stat_activity where wait_event = 'PgSleep' and "
                      "datname = current_database() and pid <> pg_backend_pid()");
    };
    auto window = start_with({ db.connection() });
    ASSERT_FALSE(window.empty());
    open_connection(window, 1);
    ASSERT_TRUE(tab_connected()) << instance_->err();
    // The database's only object opens by itself; its read sleeps on the server.
    ASSERT_TRUE(eventually([&] { return sleeping() == "1"; }, 20s)) << instance_->err();
    std::this_thread::sleep_for(700ms);
    screenshot("db_page_cancel_1_loading.png");
    click(window, CANCEL_PAGE_X, TOOLBAR_Y);
    const auto pressed = std::chrono::steady_clock::now();
    EXPECT_TRUE(eventually([&] { return sleeping() == "0"; }, 10s)) << "the read goes on";
    EXPECT_LT(std::chrono::steady_clock::now() - pressed, 3s);
    std::this_thread::sleep_for(700ms);
    screenshot("db_page_cancel_2_cancelled.png");
    // The tab keeps its connection.
    EXPECT_EQ(others(), "1");

    // The view answers at once now: Reload reads the page again.
    std::string quick = view;
    quick.replace(quick.find("pg_sleep(60)"), 12, "pg_sleep(0)");
    db.sql(quick);
    const std::size_t before = pages_read();
    click(window, RELOAD_X, TOOLBAR_Y);
    EXPECT_TRUE(eventually([&] { return pages_read() > before; }, 10s)) << "no page was read";
    std::this_thread::sleep_for(1500ms);
    screenshot("db_page_cancel_3_reloaded.png");
    expect_exit_by(window, "ctrl+shift+q");
}

TEST_F(DbGridWindow, AMariadbTableIsEditedFromTheKeyboardAndReadBackByItsClient)
{
    TORVANE_SERVER_ENV(port, "TEST_MARIADB_PORT");
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    display_ = display;
    look("graphite");
    auto reads = [&](const std::string& sql) { return mariadb(port, sql); };
    // First in the object list, so that the tab opens it.
    const std::string table = "aaa_grid_" + std::to_string(::getpid());
    reads("drop table if exists " + table + "; create table " + table
        + " (id int primary key, n int, name varchar(40)); insert into " + table
        + " values (1, 1, 'one'), (2, 2, 'two')");
    struct Drop {
        std::function<std::string(const std::string&)> reads;
        std::string table;
        ~Drop() { reads("drop table if exists " + table); }
    } drop { reads, table };
    auto d = mariadb_connection(port);
    auto window = start_with({ d });
    ASSERT_FALSE(window.empty());
    open_connection(window, 1);
    ASSERT_TRUE(tab_connected()) << instance_->err();
    std::this_thread::sleep_for(1500ms);
    screenshot("db_grid_maria_1_opened.png");
    type_into_first_row(window, 1, "43");
    type_into_first_row(window, 2, "it's \"x\"");
    std::this_thread::sleep_for(300ms);
    screenshot("db_grid_maria_2_typed.png");
    click(window, SUBMIT_X, TOOLBAR_Y);
    EXPECT_TRUE(instance_->wait_for_err("grid: 1 change written", 10s)) << instance_->err();
    EXPECT_EQ(reads("select n, name from " + table + " where id = 1"), "43\tit's \"x\"");
    EXPECT_EQ(reads("select n, name from " + table + " where id = 2"), "2\ttwo");
    std::this_thread::sleep_for(300ms);
    screenshot("db_grid_maria_3_written.png");
    // A WHERE filter fetches only the matching row.
    click(window, 450, 179);
    type_text(window, "n > 10");
    key(window, "Return");
    std::this_thread::sleep_for(1000ms);
    screenshot("db_grid_maria_4_where.png");
}

TEST_F(DbGridWindow, HeadersSortFiltersNarrowAndTheMenusHideColumnsAndSetThePageSize)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    display_ = display;
    look("midnight");
    auto file = dir_ / "values.db";
    sqlite(file,
        "create table big(id integer primary key, v text);"
        "with recursive n(i) as (select 0 union all select i + 1 from n where i < 1233)"
        " insert into big(v) select case i % 6 when 0 then 'b' when 1 then 'a' when 2 then 'B'"
        " when 3 then 'ab' when 4 then '' else null end from n;");
    auto window = start_with({ sqlite_connection(file) });
    ASSERT_FALSE(window.empty());
    open_connection(window, 1);
    ASSERT_TRUE(tab_connected()) << instance_->err();
    std::this_thread::sleep_for(1000ms);
    screenshot("db_grid_f_1_pager.png");

    // The header of v cycles through ascending, descending and no order.
    click(window, V_HEAD_X, HEAD_Y);
    std::this_thread::sleep_for(600ms);
    screenshot("db_grid_f_2_sorted.png");
    click(window, V_HEAD_X, HEAD_Y);
    std::this_thread::sleep_for(600ms);
    screenshot("db_grid_f_3_sorted_desc.png");
    click(window, V_HEAD_X, HEAD_Y);
    std::this_thread::sleep_for(600ms);

    // The value filter lists the page's values; keys move and tick, a search narrows the list.
    click(window, V_FILTER_X, HEAD_Y);
    std::this_thread::sleep_for(400ms);
    screenshot("db_grid_f_4_filter_popup.png");
    for (int i = 0; i < 4; ++i)
        key(window, "Down");
    key(window, "Return");
    key(window, "Down");
    key(window, "Return");
    std::this_thread::sleep_for(300ms);
    screenshot("db_grid_f_5_ticked.png");
    type_text(window, "nu");
    std::this_thread::sleep_for(300ms);
    key(window, "Return");
    std::this_thread::sleep_for(300ms);
    screenshot("db_grid_f_6_search.png");
    key(window, "Escape");
    std::this_thread::sleep_for(300ms);
    screenshot("db_grid_f_7_filtered.png");

    // The column menu copies the name, hides the column and shows it again.
    click(window, V_MENU_X, HEAD_Y);
    std::this_thread::sleep_for(400ms);
    screenshot("db_grid_f_8_column_menu.png");
    click(window, 680, 259);
    EXPECT_TRUE(eventually([&] { return sh(x("xclip -o -selection clipboard")).second == "v"; }))
        << "Copy column name";
    click(window, V_MENU_X, HEAD_Y);
    click(window, 680, 298);
    std::this_thread::sleep_for(300ms);
    screenshot("db_grid_f_9_hidden.png");
    click(window, ID_MENU_X, HEAD_Y);
    std::this_thread::sleep_for(300ms);
    screenshot("db_grid_f_10_show_all.png");
    click(window, 540, 362);
    std::this_thread::sleep_for(300ms);

    // The page-size menu opens upward from the pager; 250 rows, then made the default.
    click(window, PAGE_SIZE_X, PAGER_Y);
    std::this_thread::sleep_for(400ms);
    screenshot("db_grid_f_11_page_menu.png");
    click(window, 650, 525);
    std::this_thread::sleep_for(800ms);
    screenshot("db_grid_f_12_250_rows.png");
    click(window, PAGE_SIZE_X, PAGER_Y);
    std::this_thread::sleep_for(300ms);
    click(window, 650, 692);
    EXPECT_TRUE(eventually([&] {
        std::ifstream in(data_ / "session.json");
        std::string text((std::istreambuf_iterator<char>(in)), {});
        return text.find("\"db_page_size\":250") != std::string::npos
            || text.find("\"db_page_size\": 250") != std::string::npos;
    })) << "Set as default";
    std::this_thread::sleep_for(300ms);
    screenshot("db_grid_f_13_default.png");

    // Custom… takes a number written with a thousands separator.
    click(window, PAGE_SIZE_X, PAGER_Y);
    std::this_thread::sleep_for(300ms);
    click(window, 650, 653);
    std::this_thread::sleep_for(500ms);
    type_text(window, "2,500");
    key(window, "Return");
    std::this_thread::sleep_for(1000ms);
    screenshot("db_grid_f_14_custom.png");
}

TEST_F(DbGridWindow, AReadOnlyConnectionRefusesEditingWithAWarning)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    display_ = display;
    look("marro");
    auto file = dir_ / "kept.db";
    sqlite(file,
        "create table items(id integer primary key, name text);"
        "insert into items(name) values ('ann');");
    auto saved = sqlite_connection(file);
    saved.read_only = true;
    auto window = start_with({ saved });
    ASSERT_FALSE(window.empty());
    open_connection(window, 1);
    ASSERT_TRUE(tab_connected()) << instance_->err();
    std::this_thread::sleep_for(1000ms);
    double_click(window, NAME_X, ROW1_Y);
    type_text(window, "changed");
    key(window, "Return");
    click(window, ADD_ROW_X, TOOLBAR_Y);
    std::this_thread::sleep_for(300ms);
    screenshot("db_grid_read_only.png");
    // No editor opened and no row was added: nothing is pending, so Submit is not shown.
    click(window, SUBMIT_X, TOOLBAR_Y);
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(sqlite(file, "select group_concat(name) from items"), "ann");
    EXPECT_EQ(instance_->err().find("grid: "), std::string::npos) << instance_->err();
}

class DbGridLook : public DbGridWindow, public ::testing::WithParamInterface<const char*> { };

// Each look with an edit, a new row, a row marked for delete and a block selected with
// Shift and the arrow keys, roomy and without types in paper.
TEST_P(DbGridLook, ShowsPendingChangesAndASelection)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    display_ = display;
    look(GetParam());
    auto file = dir_ / "look.db";
    sqlite(file,
        "create table items(id integer primary key, name text, qty integer, flag boolean);"
        "insert into items(name, qty, flag) values ('ann', 1, 1), ('bo', -2, 0), ('cy', 3, null),"
        " ('dot', 4, 1);");
    auto window = start_with({ sqlite_connection(file) });
    ASSERT_FALSE(window.empty());
    open_connection(window, 1);
    ASSERT_TRUE(tab_connected()) << instance_->err();
    std::this_thread::sleep_for(1000ms);
    double_click(window, NAME_X, ROW1_Y);
    type_text(window, "edited");
    key(window, "Return");
    click(window, ROWNUM_X, ROW1_Y + ROW_H);
    click(window, DELETE_ROW_X, TOOLBAR_Y);
    click(window, ADD_ROW_X, TOOLBAR_Y);
    click(window, NAME_X, ROW1_Y + 2 * ROW_H);
    key(window, "shift+Down");
    key(window, "shift+Right");
    std::this_thread::sleep_for(400ms);
    screenshot(std::string("db_grid_look_") + GetParam() + ".png");
}

INSTANTIATE_TEST_SUITE_P(
    GridLooks, DbGridLook, ::testing::Values("marro", "midnight", "graphite", "paper"));

} // namespace
