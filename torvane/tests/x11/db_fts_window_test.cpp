// The full-text search dialog in the torvane program, driven through the X server: the object
// tree's search button opens it over a SQLite file with hostile table names, the term is typed,
// Enter searches, a hit opens its table filtered by the search predicate (read back from the
// filter box with xclip), and "Open SQL in console" hands the statements to a new console (read
// back the same way). Screenshots of each step in the dark and the light window theme are saved
// for inspection. Skipped without TEST_DISPLAY.

#include "torvane/tests/x11/db_window.hpp"

namespace {

using namespace torvane_x11;
using namespace torvane_x11_db;

class DbFtsWindow : public DbTabWindow {
protected:
    void theme(const std::string& name)
    {
        std::ofstream(data_ / "session.json")
            << R"({"window_width": 1280, "window_height": 800, "last_profile": "Personal",)"
            << R"( "window_theme": ")" << name << R"("})";
    }
    std::string clipboard_after_copy(const std::string& window)
    {
        sh(x("printf '' | xclip -selection clipboard -i"));
        key(window, "ctrl+a");
        key(window, "ctrl+c");
        std::string text;
        eventually(
            [&] {
                text = sh(x("xclip -o -selection clipboard")).second;
                return !text.empty();
            },
            5s);
        return text;
    }
    /// Moves the pointer off the toolbar, so that its tooltip does not cover the screenshots.
    void park_pointer(const std::string& window)
    {
        sh(x("xdotool mousemove --window " + window + " 640 790"));
        std::this_thread::sleep_for(150ms);
    }
    void journey(const std::string& look);
};

// At 1280 × 800: the tree toolbar's search button; the dialog's panel spans x 80-1200 and
// y 70-730, its footer buttons on y 702, the first hit row under the first card's header, and the
// browse tab's filter box after a result opened.
constexpr int FTS_BUTTON_X = 103, TOOLBAR_Y = 104, FIRST_HIT_X = 760, FIRST_HIT_Y = 330,
              CONSOLE_X = 952, FOOTER_Y = 702, FILTER_X = 450, FILTER_Y = 179;

void DbFtsWindow::journey(const std::string& look)
{
    theme(look);
    auto file = dir_ / "hostile.db";
    sqlite(file,
        "create table \"a b\"(id integer primary key, \"we\"\"ird\" text, n integer);"
        "insert into \"a b\" values (1, 'plain', 1), (2, '50%_off', 2), (3, 'percent 50% sign', "
        "3), (4, '50 off', 4);"
        "create table \"c x`y\"(k integer primary key, note text);"
        "insert into \"c x`y\" values (7, 'no match here'), (8, 'also 50%');"
        "create table \"nums\"(k integer primary key, n integer);");
    auto window = start_with({ sqlite_connection(file) });
    ASSERT_FALSE(window.empty());
    open_connection(window, 1);
    ASSERT_TRUE(tab_connected()) << instance_->err();
    std::this_thread::sleep_for(1000ms);

    click(window, FTS_BUTTON_X, TOOLBAR_Y);
    park_pointer(window);
    std::this_thread::sleep_for(600ms);
    screenshot("db_fts_" + look + "_0_open.png");
    // The term box has the keyboard: typing goes there and the preview follows.
    type_text(window, "50%");
    std::this_thread::sleep_for(300ms);
    screenshot("db_fts_" + look + "_1_preview.png");
    key(window, "Return");
    std::this_thread::sleep_for(1000ms);
    screenshot("db_fts_" + look + "_2_results.png");

    click(window, FIRST_HIT_X, FIRST_HIT_Y);
    std::this_thread::sleep_for(800ms);
    screenshot("db_fts_" + look + "_3_filtered.png");
    click(window, FILTER_X, FILTER_Y);
    EXPECT_EQ(clipboard_after_copy(window), "\"we\"\"ird\" LIKE '%50\\%%' ESCAPE '\\'");

    // Open again: the console hand-over gives the statements with quoted names.
    click(window, FTS_BUTTON_X, TOOLBAR_Y);
    std::this_thread::sleep_for(600ms);
    type_text(window, "it's");
    std::this_thread::sleep_for(300ms);
    click(window, CONSOLE_X, FOOTER_Y);
    std::this_thread::sleep_for(800ms);
    screenshot("db_fts_" + look + "_4_console.png");
    EXPECT_EQ(clipboard_after_copy(window),
        "SELECT t.* FROM \"a b\" t WHERE \"we\"\"ird\" LIKE '%it''s%' ESCAPE '\\' LIMIT 10;\n\n"
        "SELECT t.* FROM \"c x`y\" t WHERE \"note\" LIKE '%it''s%' ESCAPE '\\' LIMIT 10;");
    key(window, "ctrl+Return");
    std::this_thread::sleep_for(800ms);
    screenshot("db_fts_" + look + "_5_console_run.png");
}

TEST_F(DbFtsWindow, SearchOpensAHitFilteredAndHandsTheStatementsToAConsoleInTheDarkTheme)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    display_ = display;
    journey("dark");
}

TEST_F(DbFtsWindow, SearchOpensAHitFilteredAndHandsTheStatementsToAConsoleInTheLightTheme)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    display_ = display;
    journey("light");
}

} // namespace
