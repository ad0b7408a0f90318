// The object tree's context menu and the Drop dialog in the torvane program, driven through the
// X server: a right click opens the menu over a table, Shift+Down and Delete put three tables with
// hostile names up for dropping, the Drop button drops them, and sqlite3 reads what is left.
// Screenshots of the menu and the dialog in the dark and the light window theme are saved for
// inspection. A CSV import keeps its ticked box drawn ticked while it runs. Skipped without
// TEST_DISPLAY.

#include "torvane/tests/x11/db_window.hpp"

namespace {

using namespace torvane_x11;
using namespace torvane_x11_db;

class DbAdminWindow : public DbTabWindow {
protected:
    void theme(const std::string& name)
    {
        std::ofstream(data_ / "session.json")
            << R"({"window_width": 1280, "window_height": 800, "last_profile": "Personal",)"
            << R"( "window_theme": ")" << name << R"("})";
    }
    void journey(const std::string& look);
    std::string tables(const fs::path& file)
    {
        return sqlite(file,
            "select group_concat(name, '|') from (select name from sqlite_master "
            "where type = 'table' order by name)");
    }
};

// At 1280 × 800 the tree's first table row is at y 266, 30 px a row; the Drop dialog is centred,
// its Drop button at the right end of the footer.
constexpr int TREE_X = 96, FIRST_ROW_Y = 266, ROW_H = 30, DROP_X = 866, DROP_Y = 602;

void DbAdminWindow::journey(const std::string& look)
{
    theme(look);
    auto file = dir_ / "hostile.db";
    sqlite(file,
        "create table \"a b\"(id integer primary key, v text);"
        "create table \"b we\"\"ird\"(id integer); create table \"c x`y\"(id integer);"
        "create table \"d s;--\"(id integer); create table \"e -d\"(id integer);"
        "create table \"f 🐘\"(id integer); insert into \"a b\" values (1, 'one');");
    auto window = start_with({ sqlite_connection(file) });
    ASSERT_FALSE(window.empty());
    open_connection(window, 1);
    ASSERT_TRUE(tab_connected()) << instance_->err();
    std::this_thread::sleep_for(1000ms);
    open_tables_folder(window);
    screenshot("db_admin_" + look + "_0_tree.png");

    right_click(window, TREE_X, FIRST_ROW_Y + ROW_H);
    screenshot("db_admin_" + look + "_1_menu.png");
    key(window, "Escape");
    std::this_thread::sleep_for(200ms);

    click(window, TREE_X, FIRST_ROW_Y + ROW_H);
    key(window, "shift+Down");
    key(window, "shift+Down");
    key(window, "Delete");
    std::this_thread::sleep_for(300ms);
    screenshot("db_admin_" + look + "_2_drop.png");
    EXPECT_EQ(tables(file), "a b|b we\"ird|c x`y|d s;--|e -d|f 🐘") << "nothing before Drop";

    click(window, DROP_X, DROP_Y);
    EXPECT_TRUE(eventually([&] { return tables(file) == "a b|e -d|f 🐘"; }, 10s)) << tables(file);
    std::this_thread::sleep_for(500ms);
    screenshot("db_admin_" + look + "_3_dropped.png");
}

TEST_F(DbAdminWindow, ThreeHostileTablesAreDroppedFromTheTreeInTheDarkTheme)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    display_ = display;
    journey("dark");
}

TEST_F(DbAdminWindow, ThreeHostileTablesAreDroppedFromTheTreeInTheLightTheme)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    display_ = display;
    journey("light");
}

// The Drop dialog worked by the keyboard alone: Tab goes from its close button through the
// IF EXISTS box and Cancel to Drop, each drawn with its focus ring (the screenshots), and Enter
// on Drop drops the table.
TEST_F(DbAdminWindow, TheDropDialogIsWorkedByTabAndEnter)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    display_ = display;
    theme("dark");
    auto file = dir_ / "keys.db";
    sqlite(file, "create table a(id integer); create table b(id integer);");
    auto window = start_with({ sqlite_connection(file) });
    ASSERT_FALSE(window.empty());
    open_connection(window, 1);
    ASSERT_TRUE(tab_connected()) << instance_->err();
    std::this_thread::sleep_for(1000ms);
    open_tables_folder(window);
    click(window, TREE_X, FIRST_ROW_Y);
    key(window, "Delete");
    std::this_thread::sleep_for(300ms);
    for (int i = 1; i <= 4; ++i) {
        key(window, "Tab");
        std::this_thread::sleep_for(200ms);
        screenshot("db_drop_keys_" + std::to_string(i) + ".png");
    }
    EXPECT_EQ(tables(file), "a|b") << "nothing before Enter";
    key(window, "Return");
    EXPECT_TRUE(eventually([&] { return tables(file) == "b"; }, 10s)) << tables(file);
}

// The toolbar's Import/Export button, the rows of its menu, and the tool dialog's Run button.
constexpr int TRANSFER_X = 133, TOOLBAR_Y = 104, MENU_X = 180, DUMP_ROW_Y = 209, RUN_X = 899,
              RUN_Y = 552;

TEST_F(DbAdminWindow, PgDumpRunsFromTheTransferMenuInATerminalTab)
{
    TORVANE_SERVER_ENV(port, "TEST_PG_PORT");
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    display_ = display;
    theme("dark");
    auto window = start_with({ postgres_connection(port) });
    ASSERT_FALSE(window.empty());
    open_connection(window, 1);
    ASSERT_TRUE(tab_connected()) << instance_->err();
    std::this_thread::sleep_for(1000ms);
    click(window, TRANSFER_X, TOOLBAR_Y);
    std::this_thread::sleep_for(300ms);
    screenshot("db_admin_dump_0_menu.png");
    click(window, MENU_X, DUMP_ROW_Y);
    std::this_thread::sleep_for(300ms);
    const auto dump = dir_ / "x11 dump.sql";
    key(window, "ctrl+a");
    type_text(window, dump.string());
    std::this_thread::sleep_for(300ms);
    screenshot("db_admin_dump_1_dialog.png");
    click(window, RUN_X, RUN_Y);
    EXPECT_TRUE(eventually(
        [&] {
            std::ifstream in(dump);
            const std::string text((std::istreambuf_iterator<char>(in)), {});
            return text.find("PostgreSQL database dump complete") != std::string::npos;
        },
        20s));
    std::this_thread::sleep_for(500ms);
    screenshot("db_admin_dump_2_terminal.png");
    EXPECT_EQ(
        instance_->err().find(std::getenv("TEST_PASSWORD") ? std::getenv("TEST_PASSWORD") : "\x01"),
        std::string::npos)
        << "the password reached the log";
}

// An import of a CSV file long enough to be seen running: the ticked box of "The first row names
// the columns" stays ticked while the rows go in (its tick is drawn, not an empty box), and
// sqlite3 counts the rows written.
TEST_F(DbAdminWindow, TheHeaderBoxStaysTickedWhileAnImportRuns)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    display_ = display;
    theme("dark");
    auto file = dir_ / "import.db";
    sqlite(file, "create table rows_in (id integer, note text);");
    const auto csv = dir_ / "rows.csv";
    {
        std::ofstream out(csv);
        out << "id,note\n";
        for (int i = 0; i < 1000000; ++i)
            out << i << ",note number " << i << " of the long file\n";
    }
    auto window = start_with({ sqlite_connection(file) });
    ASSERT_FALSE(window.empty());
    open_connection(window, 1);
    ASSERT_TRUE(tab_connected()) << instance_->err();
    std::this_thread::sleep_for(1000ms);
    click(window, TRANSFER_X, TOOLBAR_Y);
    std::this_thread::sleep_for(300ms);
    click(window, 250, 140); // "Import data from file…"
    std::this_thread::sleep_for(300ms);
    type_text(window, csv.string());
    std::this_thread::sleep_for(1500ms);
    // The middle of the header row's box (the tick crosses it) and a spot of the Import
    // button's fill, at 1280 × 800.
    constexpr int BOX_X = 490, BOX_Y = 364, BOX_SIDE = 10, IMPORT_X = 867, IMPORT_Y = 561;
    // How far apart the tick and the fill are: the spread of luminance in the box's middle.
    const auto ticked = [&](const Screen& s) {
        double low = 255, high = 0;
        for (int y = BOX_Y; y < BOX_Y + BOX_SIDE; ++y)
            for (int x = BOX_X; x < BOX_X + BOX_SIDE; ++x) {
                const std::uint32_t c = s.at(x, y);
                const double lum
                    = 0.299 * ((c >> 16) & 0xFF) + 0.587 * ((c >> 8) & 0xFF) + 0.114 * (c & 0xFF);
                low = std::min(low, lum);
                high = std::max(high, lum);
            }
        return static_cast<int>(high - low);
    };
    const Screen idle = grab_screen();
    ASSERT_GT(idle.width, 0);
    screenshot("db_import_1_dialog.png");
    const int idle_tick = ticked(idle);
    ASSERT_GT(idle_tick, 80) << "the tick drawn before the import";
    click(window, IMPORT_X, IMPORT_Y);
    const Screen running = grab_screen();
    screenshot("db_import_2_running.png");
    EXPECT_NE(running.at(IMPORT_X - 25, IMPORT_Y - 9), idle.at(IMPORT_X - 25, IMPORT_Y - 9))
        << "the screen was grabbed while the import ran (its button dimmed)";
    EXPECT_GE(ticked(running) * 5, idle_tick * 4)
        << "the tick stands out as before while the import runs: a spread of " << ticked(running)
        << ", " << idle_tick << " before";
    EXPECT_TRUE(eventually(
        [&] { return sqlite(file, "select count(*) from rows_in") == "1000000"; }, 120s));
}

} // namespace
