// A CSV import of 30,000 rows into PostgreSQL in the torvane program, driven through the X
// server: while its rows are written the user presses Ctrl+R (Refresh database and tables),
// clicks the tree's Refresh and clicks outside the dialog. The refreshes wait their turn behind
// the import instead of cancelling it, the click outside closes the dialog while the import goes
// on, and psql counts every row. The program's memory is read with ps on the way. An import whose
// fifth row the server refuses says why that row was refused. Skipped without TEST_DISPLAY.

#include "torvane/tests/x11/db_window.hpp"

namespace {

using namespace torvane_x11;
using namespace torvane_x11_db;

// At 1280 × 800: the tree toolbar's Refresh and Transfer menu, the menu's "Import data from
// file…", a point of the tree outside the dialog, and a point of the dialog's own ground.
constexpr int TREE_REFRESH_X = 63, TREE_TOOLBAR_Y = 104, TRANSFER_X = 133, IMPORT_X = 250,
              IMPORT_Y = 139, OUTSIDE_X = 90, OUTSIDE_Y = 600, DIALOG_X = 640, DIALOG_Y = 250;

class DbImportTurns : public DbTabWindow {
protected:
    /// Opens the import dialog from the tree's Transfer menu and starts the import of `file`.
    void import_file(const std::string& window, const std::string& file, const std::string& shot)
    {
        click(window, TRANSFER_X, TREE_TOOLBAR_Y);
        std::this_thread::sleep_for(300ms);
        click(window, IMPORT_X, IMPORT_Y);
        std::this_thread::sleep_for(400ms);
        type_text(window, file);
        std::this_thread::sleep_for(1000ms);
        screenshot(shot);
        idle_ = grab_screen();
        key(window, "Return");
    }
    Screen idle_;
    long rss_kib()
    {
        const auto out = sh("ps -o rss= -p " + std::to_string(instance_->pid())).second;
        return out.empty() ? 0 : std::stol(out);
    }
};

TEST_F(DbImportTurns, RefreshesAndAClickOutsideDuringAnImportLeaveItToWriteEveryRow)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    TORVANE_SERVER_ENV(port, "TEST_PG_PORT");
    display_ = display;
    OwnPgDatabase db(port, "turns");
    // Each statement of the import takes the server 50 ms, as a busy server would: the import
    // of its 300 statements then runs for about 15 s.
    db.sql("create table imp(id int primary key, note text); create function slow() returns "
           "trigger language plpgsql as $$ begin perform pg_sleep(0.05); return null; end $$; "
           "create trigger slow after insert on imp for each statement execute function slow()");
    fs::create_directories(dir_ / "Downloads");
    {
        std::ofstream out(dir_ / "Downloads" / "rows.csv", std::ios::binary);
        out << "id,note\n";
        for (int i = 1; i <= 30000; ++i)
            out << i << ",row " << i << " with a note long enough to take its time\n";
    }
    auto window = start_with({ db.connection() });
    ASSERT_FALSE(window.empty());
    open_connection(window, 1);
    ASSERT_TRUE(tab_connected()) << instance_->err();
    ASSERT_TRUE(db.read_by_window("imp"));
    std::this_thread::sleep_for(800ms);
    const long before = rss_kib();

    import_file(window, "~/Downloads/rows.csv", "db_import_turns_1_dialog.png");
    // The import runs: the server has its rows coming in one statement after another.
    ASSERT_TRUE(eventually(
        [&] {
            return db.sql("select count(*) from pg_stat_activity where datname = current_database()"
                          " and query ilike 'insert into%'")
                != "0";
        },
        20s));
    key(window, "ctrl+r");
    std::this_thread::sleep_for(300ms);
    click(window, TREE_REFRESH_X, TREE_TOOLBAR_Y);
    std::this_thread::sleep_for(300ms);
    click(window, OUTSIDE_X, OUTSIDE_Y);
    std::this_thread::sleep_for(500ms);
    const Screen running = grab_screen();
    screenshot("db_import_turns_2_refreshed.png");
    const long during = rss_kib();
    EXPECT_NE(running.at(DIALOG_X, DIALOG_Y), idle_.at(DIALOG_X, DIALOG_Y))
        << "the click outside left the dialog open";
    EXPECT_NE(db.sql("select count(*) from imp"), "30000") << "the shot came after the import";
    EXPECT_TRUE(eventually([&] { return db.sql("select count(*) from imp") == "30000"; }, 120s))
        << db.sql("select count(*) from imp") << "\n"
        << instance_->err();
    EXPECT_EQ(db.sql("select count(distinct note) || ' ' || max(id) from imp"), "30000 30000");
    std::this_thread::sleep_for(1500ms);
    screenshot("db_import_turns_3_imported.png");
    EXPECT_EQ(instance_->err().find("Query cancelled"), std::string::npos) << instance_->err();
    std::cout << "RSS before the import " << before / 1024 << " MiB, during it " << during / 1024
              << " MiB, after it " << rss_kib() / 1024 << " MiB\n";
}

TEST_F(DbImportTurns, AnImportWhoseFifthRowIsRefusedNamesThatRowsError)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    TORVANE_SERVER_ENV(port, "TEST_PG_PORT");
    display_ = display;
    OwnPgDatabase db(port, "first_error");
    db.sql("create table imp(id int primary key check (id <> 5), note text)");
    fs::create_directories(dir_ / "Downloads");
    {
        std::ofstream out(dir_ / "Downloads" / "rows.csv", std::ios::binary);
        out << "id,note\n";
        for (int i = 1; i <= 8; ++i)
            out << i << ",note " << i << "\n";
    }
    auto window = start_with({ db.connection() });
    ASSERT_FALSE(window.empty());
    open_connection(window, 1);
    ASSERT_TRUE(tab_connected()) << instance_->err();
    ASSERT_TRUE(db.read_by_window("imp"));
    std::this_thread::sleep_for(800ms);
    import_file(window, "~/Downloads/rows.csv", "db_import_first_error_1_dialog.png");
    // The driver logs each refusal's SQLSTATE: the check's (23514), and never the aborted
    // transaction's (25P02) that a statement sent after it would get; the dialog shows the first.
    EXPECT_TRUE(instance_->wait_for_err("code 23514", 20s)) << instance_->err();
    std::this_thread::sleep_for(800ms);
    screenshot("db_import_first_error_2_failed.png");
    EXPECT_EQ(instance_->err().find("code 25P02"), std::string::npos) << instance_->err();
    EXPECT_EQ(db.sql("select count(*) from imp"), "0");
}

} // namespace
