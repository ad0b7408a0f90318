// Workspaces in the torvane program as a user builds them under the test X server: four local
// shells, each tab dragged with the pointer from the strip onto a side of a pane (the drop zone
// shows under the pointer), giving a 2x2 workspace; a fifth tab is refused; with broadcast on,
// one typed line runs in all four shells; a divider dragged past its end stops at 15 %. The
// workspace row is read back from the vault file; a tab torn off as it leaves its window opens in
// one of its own, and a window's only tab is carried back into the first window's strip, as is a
// tab torn off another window while the button is still held. Ctrl+Shift+D stops at four panes.
// The Workspaces settings drive drops and saving. A pane's find bar edits, pastes and copies
// its query. Dark and light, with screenshots.

#include "testing/server_env.hpp"

#include "tarvo-core/model/workspace.hpp"
#include "tarvo-core/vault/open.hpp"
#include "torvane/tests/x11/x11_session.hpp"

#include <nlohmann/json.hpp>

#include <set>

namespace {

using namespace torvane_x11;
namespace model = tarvo_core::model;

constexpr const char* PASSWORD = "correct horse";

// "Close other tabs" in a tab's menu, from the point the menu was opened at.
constexpr int MENU_DX = 60, CLOSE_OTHERS_DY = 98;

class WorkspacesWindow : public WindowTest, public ::testing::WithParamInterface<std::string> {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        // The shells keep no history: one writing it as the program ends would land in the
        // home being removed.
        extra_env_ = { { "SHELL", "/bin/bash" }, { "PATH", "/usr/bin:/bin" },
            { "HISTFILE", "/dev/null" } };
        std::ofstream(data_ / "session.json")
            << R"({"window_width": 1200, "window_height": 760, "window_theme": ")" << GetParam()
            << R"(", "workspace_layout": "columns", "snippet_panel_open": false})";
    }

    struct Geometry {
        int x = 0, y = 0, width = 0, height = 0;
    };
    Geometry geometry(const std::string& window)
    {
        auto [status, out] = sh(x("xdotool getwindowgeometry --shell " + window));
        Geometry g;
        std::istringstream lines(out);
        for (std::string line; std::getline(lines, line);) {
            auto eq = line.find('=');
            if (eq == std::string::npos)
                continue;
            const int value = std::atoi(line.c_str() + eq + 1);
            const auto key = line.substr(0, eq);
            if (key == "X")
                g.x = value;
            else if (key == "Y")
                g.y = value;
            else if (key == "WIDTH")
                g.width = value;
            else if (key == "HEIGHT")
                g.height = value;
        }
        return g;
    }
    /// Presses at (x0, y0), moves in steps to (x1, y1) and releases there.
    void drag(int x0, int y0, int x1, int y1)
    {
        std::string cmd
            = "xdotool mousemove " + std::to_string(x0) + " " + std::to_string(y0) + " mousedown 1";
        for (int i = 1; i <= 12; ++i)
            cmd += " mousemove " + std::to_string(x0 + (x1 - x0) * i / 12) + " "
                + std::to_string(y0 + (y1 - y0) * i / 12) + " sleep 0.03";
        ASSERT_EQ(sh(x(cmd)).first, 0);
    }
    /// With the button held, moves in `steps` steps from (x0, y0) to (x1, y1).
    void move_held(int x0, int y0, int x1, int y1, int steps = 12)
    {
        std::string cmd = "xdotool";
        for (int i = 1; i <= steps; ++i)
            cmd += " mousemove " + std::to_string(x0 + (x1 - x0) * i / steps) + " "
                + std::to_string(y0 + (y1 - y0) * i / steps) + " sleep 0.03";
        ASSERT_EQ(sh(x(cmd)).first, 0);
    }
    /// Rests the pointer at (x, y) past the tooltips' delay.
    void hover(int px, int py)
    {
        ASSERT_EQ(sh(x("xdotool mousemove " + std::to_string(px - 3) + " " + std::to_string(py)
                         + " sleep 0.1 mousemove " + std::to_string(px) + " " + std::to_string(py)
                         + " sleep 1.2"))
                      .first,
            0);
    }
    void release()
    {
        ASSERT_EQ(sh(x("xdotool sleep 0.2 mouseup 1 sleep 0.2 mousemove 0 0")).first, 0);
    }

    std::vector<model::Workspace> saved()
    {
        auto path = tarvo_core::vault::profile_path(data_, "Personal");
        if (!path)
            return {};
        auto vault = tarvo_core::vault::open_inner(*path, PASSWORD, "test-node", false);
        if (!vault)
            return {};
        auto list = model::workspaces(**vault);
        return list ? *list : std::vector<model::Workspace> {};
    }
};

TEST_P(WorkspacesWindow, FourShellsDraggedIntoPanesTypeTogether)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    display_ = display;
    start();
    auto window = wait_for_window();
    ASSERT_FALSE(window.empty()) << instance_->err();
    type(window, PASSWORD);
    key(window, "Tab");
    type(window, PASSWORD);
    key(window, "Return");
    ASSERT_TRUE(torvane_test::wait_for_file(data_ / "profiles" / "Personal.torvane", 20s))
        << instance_->err();
    std::this_thread::sleep_for(500ms);
    for (int i = 0; i < 4; ++i) {
        key(window, "ctrl+shift+t");
        std::this_thread::sleep_for(400ms);
    }
    const auto g = geometry(window);
    ASSERT_GT(g.width, 1000);
    // Where the strip's entries stand at 100 % in a 1200 px window: "SFTP", then each "bash"
    // tab 77 px on from the last; a workspace slot takes the place of its first tab and pushes
    // the tabs after it to +360.
    const int strip_y = g.y + 21;
    auto tab_x = [&](int n) { return g.x + 182 + 77 * (n - 1); };
    const int after_workspace = g.x + 360;
    screenshot("workspaces_0_tabs_" + GetParam() + ".png");

    // Tab 2 onto the right half of tab 1's session: a workspace of two columns.
    ASSERT_EQ(sh(x("xdotool mousemove " + std::to_string(tab_x(1)) + " " + std::to_string(strip_y)
                     + " click 1"))
                  .first,
        0);
    std::this_thread::sleep_for(300ms);
    const int mid_x = g.x + g.width / 2, mid_y = g.y + g.height / 2;
    drag(tab_x(2), strip_y, g.x + g.width * 3 / 4, mid_y);
    screenshot("workspaces_1_drag_" + GetParam() + ".png");
    release();
    std::vector<model::Workspace> rows;
    ASSERT_TRUE(eventually([&] { return (rows = saved()).size() == 1; }, 10s)) << instance_->err();
    EXPECT_EQ(rows[0].name, "Workspace 1");
    EXPECT_EQ(rows[0].color, "#e0b552");
    EXPECT_EQ(rows[0].layout, model::WorkspaceLayout::cols);
    EXPECT_TRUE(rows[0].panes.empty()) << "local shells stand behind no saved host";

    // Tabs 3 and 4 under the left and the right pane: four panes, two by two.
    drag(after_workspace, strip_y, g.x + g.width / 4, g.y + g.height * 4 / 5);
    release();
    drag(after_workspace, strip_y, g.x + g.width * 3 / 4, g.y + g.height * 4 / 5);
    release();
    std::this_thread::sleep_for(300ms);
    screenshot("workspaces_2_four_panes_" + GetParam() + ".png");
    // The top-left pane's zoom button held under the pointer names itself with its keys.
    hover(g.x + 518, g.y + 106);
    screenshot("workspaces_2_tooltip_maximise_" + GetParam() + ".png");
    ASSERT_TRUE(eventually([&] {
        rows = saved();
        return rows.size() == 1 && rows[0].layout == model::WorkspaceLayout::grid;
    })) << "a 2x2 tree is the grid preset";

    // Broadcast on: one typed line runs in every shell, each writing its own terminal name.
    const auto out = dir_ / "ttys";
    key(window, "ctrl+b");
    type(window, "tty >> " + out.string());
    key(window, "Return");
    std::set<std::string> ttys;
    ASSERT_TRUE(eventually([&] {
        std::istringstream lines(read_file(out));
        ttys.clear();
        for (std::string line; std::getline(lines, line);)
            ttys.insert(line);
        return ttys.size() == 4;
    })) << read_file(out);

    // The upright divider dragged far left stops at 15 % of the pane area; the left panes'
    // right border then stands near there.
    drag(mid_x, g.y + g.height / 3, g.x + 20, g.y + g.height / 3);
    release();
    std::this_thread::sleep_for(300ms);
    screenshot("workspaces_3_divider_" + GetParam() + ".png");

    // A fifth tab dropped on a pane of the full workspace is refused.
    key(window, "ctrl+shift+t");
    std::this_thread::sleep_for(500ms);
    ASSERT_EQ(sh(x("xdotool mousemove " + std::to_string(g.x + 230) + " " + std::to_string(strip_y)
                     + " click 1"))
                  .first,
        0);
    std::this_thread::sleep_for(300ms);
    drag(after_workspace, strip_y, mid_x + 100, mid_y - 100);
    screenshot("workspaces_4_full_" + GetParam() + ".png");
    release();
    rows = saved();
    ASSERT_EQ(rows.size(), 1U);
    EXPECT_EQ(rows[0].layout, model::WorkspaceLayout::grid) << "the workspace keeps four panes";

    // Maximised: one pane and the pane list; the same keys split the view again.
    key(window, "ctrl+shift+m");
    std::this_thread::sleep_for(400ms);
    hover(g.x + 1114, g.y + 106); // the maximised pane's zoom button: "Split view"
    screenshot("workspaces_5_maximised_" + GetParam() + ".png");
    key(window, "ctrl+shift+m");

    // The editor renames the workspace; Enter closes it and the row follows.
    key(window, "ctrl+shift+r");
    std::this_thread::sleep_for(400ms);
    screenshot("workspaces_6_editor_" + GetParam() + ".png");
    key(window, "ctrl+a");
    type(window, "Four shells");
    key(window, "Return");
    ASSERT_TRUE(eventually([&] {
        rows = saved();
        return rows.size() == 1 && rows[0].name == "Four shells";
    })) << instance_->err();

    // The fifth tab dragged out of the window opens in a window of its own under the pointer
    // as it leaves, the button still held; its shell keeps running.
    const int out_x = 1270, out_y = g.y + 300;
    drag(after_workspace, strip_y, out_x, out_y);
    std::vector<std::string> both;
    EXPECT_TRUE(eventually([&] { return (both = visible_windows()).size() == 2; }, 15s))
        << instance_->err();
    release();
    ASSERT_TRUE(eventually([&] { return (both = visible_windows()).size() == 2; }, 15s))
        << instance_->err();
    const auto torn = both[0] == window ? both[1] : both[0];
    const auto t = geometry(torn);
    // 190 left of and 22 above the pointer, kept on the 1280 by 800 screen.
    EXPECT_EQ(t.x, std::min(out_x - 190, 1280 - t.width));
    EXPECT_EQ(t.y, std::min(out_y - 22, 800 - t.height));
    const auto moved = dir_ / "moved";
    type(torn, "echo alive > " + moved.string());
    key(torn, "Return");
    EXPECT_TRUE(eventually([&] { return read_file(moved) == "alive\n"; })) << read_file(moved);
    screenshot("workspaces_7_torn_off_" + GetParam() + ".png");

    // The torn-off window's only tab dragged up out of it into the first window's strip is
    // carried there: the strip shows it while the button is held, the emptied window closes on
    // the release, and the shell answers in the first window.
    drag(t.x + 182, t.y + 21, g.x + 420, g.y + 12);
    std::this_thread::sleep_for(300ms);
    screenshot("workspaces_8_carried_" + GetParam() + ".png");
    release();
    ASSERT_TRUE(eventually([&] { return visible_windows().size() == 1; }, 15s)) << instance_->err();
    const auto carried = dir_ / "carried";
    type(window, "echo carried > " + carried.string());
    key(window, "Return");
    EXPECT_TRUE(eventually([&] { return read_file(carried) == "carried\n"; }))
        << read_file(carried);
    screenshot("workspaces_9_carried_in_" + GetParam() + ".png");
    expect_exit_by(window, "ctrl+shift+q");
}

// Two windows of the smallest size (960 by 600) on the 1280 by 800 screen: a shell torn off the
// first window makes the second (it opens under the pointer as the pointer leaves, the button
// held), which the user moves down so that its strip stands clear; then one of the first
// window's two shells, dragged out with the button held, opens in a window of its own as it
// leaves and is carried on into the second window's strip; the release leaves it there and the
// window it passed through closes. The carried shell answers in the second window.
// Ctrl+Shift+D splits a shell into a workspace of copies up to four panes; a fifth press opens
// no shell and the workspace stays at four, as the program's child shells show.
TEST_P(WorkspacesWindow, CtrlShiftDStopsAtFourPanesAndOpensNoFifthShell)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    display_ = display;
    start();
    auto window = wait_for_window();
    ASSERT_FALSE(window.empty()) << instance_->err();
    type(window, PASSWORD);
    key(window, "Tab");
    type(window, PASSWORD);
    key(window, "Return");
    ASSERT_TRUE(torvane_test::wait_for_file(data_ / "profiles" / "Personal.torvane", 20s))
        << instance_->err();
    std::this_thread::sleep_for(500ms);
    const auto shells = [&] {
        auto [status, out] = sh("pgrep -c -P " + std::to_string(instance_->pid()) + " bash");
        return out.empty() ? 0 : std::stoi(out);
    };
    key(window, "ctrl+shift+t");
    ASSERT_TRUE(eventually([&] { return shells() == 1; })) << instance_->err();
    for (int n = 2; n <= 4; ++n) {
        key(window, "ctrl+shift+d");
        EXPECT_TRUE(eventually([&] { return shells() == n; })) << n << " panes";
    }
    key(window, "ctrl+shift+d");
    std::this_thread::sleep_for(1500ms);
    screenshot("workspaces_full_" + GetParam() + ".png");
    EXPECT_EQ(shells(), 4) << "a fifth shell was opened";
    // The keys still reach the newest pane's shell, which the window shows focused.
    const auto marker = dir_ / "typed";
    type(window, "echo typed > " + marker.string());
    key(window, "Return");
    EXPECT_TRUE(eventually([&] { return read_file(marker) == "typed\n"; }));
    expect_exit_by(window, "ctrl+shift+q");
}

// "Close other tabs" from a tab's menu, confirmed, ends the other shells and leaves the program
// running with the one tab.
TEST_P(WorkspacesWindow, CloseOtherTabsFromATabsMenuEndsTheOtherShells)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    display_ = display;
    start();
    auto window = wait_for_window();
    ASSERT_FALSE(window.empty()) << instance_->err();
    type(window, PASSWORD);
    key(window, "Tab");
    type(window, PASSWORD);
    key(window, "Return");
    ASSERT_TRUE(torvane_test::wait_for_file(data_ / "profiles" / "Personal.torvane", 20s))
        << instance_->err();
    std::this_thread::sleep_for(500ms);
    const auto shells = [&] {
        auto [status, out] = sh("pgrep -c -P " + std::to_string(instance_->pid()) + " bash");
        return out.empty() ? 0 : std::stoi(out);
    };
    for (int i = 1; i <= 3; ++i) {
        key(window, "ctrl+shift+t");
        ASSERT_TRUE(eventually([&] { return shells() == i; })) << instance_->err();
    }
    const auto g = geometry(window);
    // The first "bash" tab of the strip, as the drag test places it.
    const int tab_x = g.x + 182, strip_y = g.y + 21;
    ASSERT_EQ(sh(x("xdotool mousemove " + std::to_string(tab_x) + " " + std::to_string(strip_y)
                     + " click 3"))
                  .first,
        0);
    std::this_thread::sleep_for(500ms);
    screenshot("workspaces_close_others_1_menu_" + GetParam() + ".png");
    ASSERT_EQ(sh(x("xdotool mousemove " + std::to_string(tab_x + MENU_DX) + " "
                     + std::to_string(strip_y + CLOSE_OTHERS_DY) + " click 1"))
                  .first,
        0);
    std::this_thread::sleep_for(500ms);
    screenshot("workspaces_close_others_2_question_" + GetParam() + ".png");
    key(window, "Return");
    EXPECT_TRUE(eventually([&] { return shells() == 1; })) << instance_->err();
    std::this_thread::sleep_for(500ms);
    screenshot("workspaces_close_others_3_one_tab_" + GetParam() + ".png");
    expect_exit_by(window, "ctrl+shift+q");
}

// The find bar of a pane (Ctrl+Shift+F in a workspace) edits its query as every text field does:
// the caret moves with Home, End and the arrows, Backspace deletes before it, Ctrl+V pastes where
// it stands, and Ctrl+A Ctrl+C copies the query, as the X clipboard shows.
TEST_P(WorkspacesWindow, APanesFindBarQueryIsEditedPastedAndCopiedLikeAnyField)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    display_ = display;
    start();
    auto window = wait_for_window();
    ASSERT_FALSE(window.empty()) << instance_->err();
    type(window, PASSWORD);
    key(window, "Tab");
    type(window, PASSWORD);
    key(window, "Return");
    ASSERT_TRUE(torvane_test::wait_for_file(data_ / "profiles" / "Personal.torvane", 20s))
        << instance_->err();
    std::this_thread::sleep_for(500ms);
    const auto shells = [&] {
        auto [status, out] = sh("pgrep -c -P " + std::to_string(instance_->pid()) + " bash");
        return out.empty() ? 0 : std::stoi(out);
    };
    key(window, "ctrl+shift+t");
    ASSERT_TRUE(eventually([&] { return shells() == 1; })) << instance_->err();
    key(window, "ctrl+shift+d");
    ASSERT_TRUE(eventually([&] { return shells() == 2; })) << instance_->err();
    std::this_thread::sleep_for(800ms);
    const auto marker = dir_ / "echoed";
    type(window, "echo needle-$((40+2)) | tee " + marker.string());
    key(window, "Return");
    ASSERT_TRUE(eventually([&] { return read_file(marker) == "needle-42\n"; }));

    sh("printf 'needle-' | DISPLAY=" + display_ + " xclip -selection clipboard -i >/dev/null");
    key(window, "ctrl+shift+f");
    std::this_thread::sleep_for(300ms);
    type(window, "4x2");
    key(window, "Home");
    key(window, "ctrl+v");
    std::this_thread::sleep_for(300ms);
    key(window, "End");
    key(window, "Left");
    key(window, "BackSpace");
    std::this_thread::sleep_for(500ms);
    screenshot("workspaces_find_bar_" + GetParam() + ".png");
    key(window, "ctrl+a");
    key(window, "ctrl+c");
    EXPECT_TRUE(eventually([&] {
        return sh(x("timeout 5 xclip -o -selection clipboard")).second == "needle-42";
    })) << sh(x("timeout 5 xclip -o -selection clipboard")).second;
    key(window, "Escape");
    expect_exit_by(window, "ctrl+shift+q");
}

TEST_P(WorkspacesWindow, ATornOffTabIsCarriedOnIntoAnotherWindowsStrip)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    display_ = display;
    std::ofstream(data_ / "session.json")
        << R"({"window_width": 960, "window_height": 600, "window_theme": ")" << GetParam()
        << R"(", "snippet_panel_open": false})";
    start();
    auto window = wait_for_window();
    ASSERT_FALSE(window.empty()) << instance_->err();
    type(window, PASSWORD);
    key(window, "Tab");
    type(window, PASSWORD);
    key(window, "Return");
    ASSERT_TRUE(torvane_test::wait_for_file(data_ / "profiles" / "Personal.torvane", 20s))
        << instance_->err();
    std::this_thread::sleep_for(500ms);
    for (int i = 0; i < 3; ++i) {
        key(window, "ctrl+shift+t");
        std::this_thread::sleep_for(400ms);
    }
    const auto g = geometry(window);
    ASSERT_EQ(g.width, 960);
    ASSERT_EQ(g.height, 600);
    const int strip_y = g.y + 21;
    auto tab_x = [&](int n) { return g.x + 182 + 77 * (n - 1); };

    // The third shell torn off to the lower right (the pointer leaves in one move): its window
    // is kept on the screen.
    const int right = g.x + g.width + 80;
    ASSERT_LT(right, 1280);
    drag(tab_x(3), strip_y, tab_x(3) + 12, strip_y);
    move_held(tab_x(3) + 12, strip_y, right, 750, 1);
    EXPECT_TRUE(eventually([&] { return visible_windows().size() == 2; }, 15s))
        << "torn off before the release";
    release();
    std::vector<std::string> both;
    ASSERT_TRUE(eventually([&] { return (both = visible_windows()).size() == 2; }, 15s))
        << instance_->err();
    const auto second = both[0] == window ? both[1] : both[0];
    auto s = geometry(second);
    EXPECT_EQ(s.x, std::min(right - 190, 1280 - s.width));
    EXPECT_EQ(s.y, std::min(750 - 22, 800 - s.height));
    ASSERT_EQ(
        sh(x("xdotool windowmove --sync " + second + " " + std::to_string(s.x) + " 620")).first, 0);
    ASSERT_TRUE(eventually([&] { return (s = geometry(second)).y == 620; }));

    // The second shell, shown once the third left, is marked; then it is dragged out of the
    // first window (right of it and above it, clear of both strips): a window of its own opens.
    type(window, "export MARK=two");
    key(window, "Return");
    const int held_y = std::max(0, g.y - 60);
    ASSERT_LT(held_y, 42) << "the window opened there stays above the second window's strip";
    drag(tab_x(2), strip_y, tab_x(2) + 12, strip_y);
    move_held(tab_x(2) + 12, strip_y, right, held_y, 1);
    EXPECT_TRUE(eventually([&] { return visible_windows().size() == 3; }, 15s))
        << "the tab left a window of two: it opens in one of its own as it leaves";
    std::this_thread::sleep_for(500ms);
    screenshot("workspaces_carry_0_torn_" + GetParam() + ".png");

    // On into the second window's strip, right of its tab: it shows there while held.
    move_held(right, held_y, right, s.y + 21);
    std::this_thread::sleep_for(500ms);
    screenshot("workspaces_carry_1_over_strip_" + GetParam() + ".png");
    release();
    ASSERT_TRUE(eventually([&] { return visible_windows().size() == 2; }, 15s))
        << "the window it passed through closes once it is empty";
    const auto marked = dir_ / "marked";
    type(second, "echo $MARK > " + marked.string());
    key(second, "Return");
    EXPECT_TRUE(eventually([&] { return read_file(marked) == "two\n"; })) << read_file(marked);
    screenshot("workspaces_carry_2_carried_" + GetParam() + ".png");
    expect_exit_by(window, "ctrl+shift+q");
}

// The Workspaces page of Settings: "Rows" shapes the next workspace, "Drag to build" off leaves
// a tab dropped on a session where it was (no drop zones), and "Restore on launch" off keeps
// later changes out of the vault.
TEST_P(WorkspacesWindow, TheWorkspacePreferencesShapeDropsAndSaving)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    display_ = display;
    start();
    auto window = wait_for_window();
    ASSERT_FALSE(window.empty()) << instance_->err();
    type(window, PASSWORD);
    key(window, "Tab");
    type(window, PASSWORD);
    key(window, "Return");
    ASSERT_TRUE(torvane_test::wait_for_file(data_ / "profiles" / "Personal.torvane", 20s))
        << instance_->err();
    std::this_thread::sleep_for(500ms);
    const auto g = geometry(window);
    auto click_at = [&](int px, int py) {
        ASSERT_EQ(sh(x("xdotool mousemove " + std::to_string(g.x + px) + " "
                         + std::to_string(g.y + py) + " click 1"))
                      .first,
            0);
        std::this_thread::sleep_for(400ms);
    };
    // Settings, then its Workspaces page; the page's rows at 100 % in a 1200 by 760 window.
    auto open_page = [&] {
        key(window, "ctrl+comma");
        std::this_thread::sleep_for(600ms);
        click_at(271, 174);
    };
    const int drag_toggle_x = 1047, drag_toggle_y = 190, rows_x = 994, rows_y = 260;
    const int restore_toggle_x = 1047, restore_toggle_y = 391;
    auto preference = [&](const char* name) {
        auto json = nlohmann::json::parse(read_file(data_ / "session.json"), nullptr, false);
        return json.is_object() && json.contains(name) ? json[name] : nlohmann::json();
    };

    open_page();
    click_at(rows_x, rows_y);
    click_at(drag_toggle_x, drag_toggle_y);
    ASSERT_TRUE(eventually([&] {
        return preference("workspace_layout") == "rows"
            && preference("workspaces_by_drag") == false;
    })) << read_file(data_ / "session.json");
    screenshot("workspaces_settings_" + GetParam() + ".png");

    // Two shells; the second dropped on the first one's session stays a tab of its own.
    for (int i = 0; i < 2; ++i) {
        key(window, "ctrl+shift+t");
        std::this_thread::sleep_for(400ms);
    }
    const int strip_y = 21, first_tab = 182, second_tab = 182 + 77;
    click_at(first_tab, strip_y);
    drag(g.x + second_tab, g.y + strip_y, g.x + g.width * 3 / 4, g.y + g.height / 2);
    screenshot("workspaces_settings_no_zones_" + GetParam() + ".png");
    release();
    std::this_thread::sleep_for(800ms);
    EXPECT_TRUE(saved().empty()) << "no workspace without drag to build";

    // Drag to build on again: the same drop makes a workspace in rows.
    open_page();
    click_at(drag_toggle_x, drag_toggle_y);
    ASSERT_TRUE(eventually([&] { return preference("workspaces_by_drag") == true; }));
    click_at(first_tab, strip_y);
    drag(g.x + second_tab, g.y + strip_y, g.x + g.width / 2, g.y + g.height * 4 / 5);
    release();
    std::vector<model::Workspace> rows;
    ASSERT_TRUE(eventually([&] { return (rows = saved()).size() == 1; }, 10s)) << instance_->err();
    EXPECT_EQ(rows[0].layout, model::WorkspaceLayout::rows);
    std::this_thread::sleep_for(300ms);
    screenshot("workspaces_settings_rows_" + GetParam() + ".png");

    // Restore off: a rename in the editor stays out of the vault.
    open_page();
    click_at(restore_toggle_x, restore_toggle_y);
    ASSERT_TRUE(eventually([&] { return preference("restore_workspaces") == false; }));
    click_at(first_tab, strip_y);
    key(window, "ctrl+shift+r");
    std::this_thread::sleep_for(400ms);
    key(window, "ctrl+a");
    type(window, "Not kept");
    key(window, "Return");
    std::this_thread::sleep_for(1500ms);
    rows = saved();
    ASSERT_EQ(rows.size(), 1U);
    EXPECT_EQ(rows[0].name, "Workspace 1");
    screenshot("workspaces_settings_unsaved_" + GetParam() + ".png");

    // The pane menu from the top pane's header: a colour, then the title renamed inline (the
    // spaces typed around it are dropped).
    const int header_x = 400, header_y = 107;
    auto pane_menu = [&](int px, int py) {
        ASSERT_EQ(sh(x("xdotool mousemove " + std::to_string(g.x + px) + " "
                         + std::to_string(g.y + py) + " click 3"))
                      .first,
            0);
        std::this_thread::sleep_for(500ms);
    };
    pane_menu(header_x, header_y);
    screenshot("workspaces_pane_menu_" + GetParam() + ".png");
    click_at(header_x + 47, header_y + 153); // the second swatch
    pane_menu(header_x, header_y);
    click_at(header_x + 46, header_y + 21); // Rename…
    key(window, "ctrl+a");
    type(window, "  Web logs  ");
    key(window, "Return");
    std::this_thread::sleep_for(400ms);
    screenshot("workspaces_pane_renamed_" + GetParam() + ".png");

    // Maximised: the pane list's rows open the same menu; "Duplicate in a new window" opens a
    // window 40 right of and below this one, as far as the screen holds it whole, with a shell
    // of its own.
    key(window, "ctrl+shift+m");
    std::this_thread::sleep_for(400ms);
    pane_menu(80, 140);
    screenshot("workspaces_pane_list_menu_" + GetParam() + ".png");
    click_at(80 + 94, 140 + 89);
    std::vector<std::string> both;
    ASSERT_TRUE(eventually([&] { return (both = visible_windows()).size() == 2; }, 15s))
        << instance_->err();
    const auto twin = both[0] == window ? both[1] : both[0];
    const auto tg = geometry(twin);
    const auto screen = sh(x("xdotool getdisplaygeometry")).second;
    const int screen_w = std::atoi(screen.c_str()),
              screen_h = std::atoi(screen.c_str() + screen.find(' ') + 1);
    EXPECT_EQ(tg.x, std::min(g.x + 40, screen_w - tg.width));
    EXPECT_EQ(tg.y, std::min(g.y + 40, screen_h - tg.height));
    const auto answered = dir_ / "twin";
    type(twin, "echo twin > " + answered.string());
    key(twin, "Return");
    EXPECT_TRUE(eventually([&] { return read_file(answered) == "twin\n"; })) << read_file(answered);
    screenshot("workspaces_duplicated_" + GetParam() + ".png");
    expect_exit_by(window, "ctrl+shift+q");
}

INSTANTIATE_TEST_SUITE_P(Themes, WorkspacesWindow, ::testing::Values("dark", "light"));

} // namespace
