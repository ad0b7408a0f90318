// Where the keys go in the torvane program after something closes, driven through the X
// server without a click in between: after Ctrl+Shift+W the next command runs in the tab shown
// in its place, and with the last tab gone the Hosts page's search field has the keys and draws
// its focus ring; a pg_dump run from a database tab's Import/Export menu opens its terminal
// tab, and when that tab closes the window shows the database tab it came from (not the tab
// before it in the strip) with its table filter focused and taking the keys. Judged from the
// files the shells write, pg_dump's file and the screen's pixels; screenshots of each step are
// saved. The dump journey is skipped without the test servers.

#include "torvane/tests/x11/db_window.hpp"
#include "torvane/tests/x11/keyboard_window.hpp"

namespace {

using namespace torvane_x11;

/// The pixels of a box of the screen that differ between two screens.
int differing(const Screen& a, const Screen& b, int x0, int y0, int x1, int y1)
{
    int n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            n += a.at(x, y) != b.at(x, y);
    return n;
}

class FocusHome : public KeyboardWindow {
protected:
    FocusHome()
        : KeyboardWindow("focus_home")
    {
    }
    bool shell_writes(const std::string& window, const std::string& name)
    {
        const auto file = dir_ / name;
        type(window, "echo " + name + " > " + file.string());
        key(window, "Return");
        return eventually([&] { return read_file(file).find(name) != std::string::npos; }, 10s);
    }
};

TEST_P(FocusHome, AfterATabClosesTheKeysAreVisiblyInWhatShowsInItsPlace)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    display_ = display;
    start();
    auto window = wait_for_window();
    ASSERT_FALSE(window.empty()) << instance_->err();
    new_vault(window);
    settle(800ms);
    const auto [ox, oy] = window_origin(window);
    // The Hosts page's search field, unfocused, as the vault first shows.
    const int fx0 = ox + 228, fy0 = oy + 44, fx1 = ox + 1080, fy1 = oy + 82;
    const Screen unfocused = grab_screen();

    key(window, "ctrl+shift+t");
    settle(1500ms);
    ASSERT_TRUE(shell_writes(window, "first_tab")) << instance_->err();
    key(window, "ctrl+shift+t");
    settle(1500ms);
    key(window, "ctrl+shift+w");
    settle(800ms);
    shot("1_tab_closed");
    EXPECT_TRUE(shell_writes(window, "after_close")) << "the tab shown in its place has the keys";

    key(window, "ctrl+shift+w");
    settle(800ms);
    shot("2_last_tab_closed");
    const Screen focused = grab_screen();
    EXPECT_GT(differing(unfocused, focused, fx0, fy0, fx1, fy1), 200)
        << "the search field draws its focus ring";
    type(window, "zq");
    settle(500ms);
    shot("3_typed_into_search");
    EXPECT_GT(differing(focused, grab_screen(), fx0, fy0 + 6, fx1, fy1 - 6), 30)
        << "the keys went into the search field";
}

INSTANTIATE_TEST_SUITE_P(Themes, FocusHome, ::testing::Values("dark"));

class ToolTabHome : public torvane_x11_db::DbTabWindow { };

// The toolbar's Import/Export button, the rows of its menu and the tool dialog's Run button,
// the sidebar's tree and its table filter, at 1280 × 800.
constexpr int TRANSFER_X = 133, TOOLBAR_Y = 104, MENU_X = 180, DUMP_ROW_Y = 209, RUN_X = 899,
              RUN_Y = 552, TREE_X0 = 10, TREE_Y0 = 168, TREE_X1 = 270, TREE_Y1 = 368,
              FILTER_X0 = 12, FILTER_Y0 = 126, FILTER_X1 = 270, FILTER_Y1 = 160;

TEST_F(ToolTabHome, ClosingAPgDumpTabShowsTheDatabaseTabItCameFromWithTheKeys)
{
    TORVANE_SERVER_ENV(port, "TEST_PG_PORT");
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    display_ = display;
    auto window = start_with({ postgres_connection(port) });
    ASSERT_FALSE(window.empty());
    open_connection(window, 1);
    ASSERT_TRUE(tab_connected()) << instance_->err();
    std::this_thread::sleep_for(1000ms);
    const Screen database_tab = grab_screen();
    screenshot("tool_home_0_database_tab.png");
    // A local terminal after it in the strip, then back to the database tab.
    key(window, "ctrl+shift+t");
    std::this_thread::sleep_for(1500ms);
    key(window, "ctrl+shift+Tab");
    std::this_thread::sleep_for(500ms);

    click(window, TRANSFER_X, TOOLBAR_Y);
    std::this_thread::sleep_for(300ms);
    click(window, MENU_X, DUMP_ROW_Y);
    std::this_thread::sleep_for(300ms);
    const auto dump = dir_ / "home dump.sql";
    key(window, "ctrl+a");
    type_text(window, dump.string());
    click(window, RUN_X, RUN_Y);
    ASSERT_TRUE(eventually(
        [&] {
            std::ifstream in(dump);
            const std::string text((std::istreambuf_iterator<char>(in)), {});
            return text.find("PostgreSQL database dump complete") != std::string::npos;
        },
        20s))
        << instance_->err();
    std::this_thread::sleep_for(800ms);
    screenshot("tool_home_1_dump_tab.png");
    EXPECT_GT(differing(database_tab, grab_screen(), TREE_X0, TREE_Y0, TREE_X1, TREE_Y1), 2000)
        << "the dump's terminal tab shows";

    // Return ends the dump's tab: the database tab shows again, its table filter focused.
    key(window, "Return");
    std::this_thread::sleep_for(1000ms);
    screenshot("tool_home_2_back.png");
    const Screen back = grab_screen();
    EXPECT_LT(differing(database_tab, back, TREE_X0, TREE_Y0, TREE_X1, TREE_Y1), 400)
        << "the database tab's tree shows again, not the terminal before it";
    EXPECT_GT(differing(database_tab, back, FILTER_X0, FILTER_Y0, FILTER_X1, FILTER_Y1), 100)
        << "the table filter draws its focus ring";
    type_text(window, "zq");
    std::this_thread::sleep_for(500ms);
    screenshot("tool_home_3_typed.png");
    EXPECT_GT(
        differing(back, grab_screen(), FILTER_X0 + 30, FILTER_Y0 + 6, FILTER_X1, FILTER_Y1 - 6), 20)
        << "the keys went into the filter";
}

} // namespace
