// The rows of a Files pane in the real torvane window: what a click, a right click and F2 act
// on, the path field given up when it loses the focus, and the rows' place kept by a refresh.
// Judged on this computer's files and on screenshots. Skipped without TEST_DISPLAY.

#include "torvane/tests/x11/files_window.hpp"

#include <fmt/format.h>

namespace {

using namespace torvane_x11_files;

TEST_F(FilesWindowTest, AClickRightClickAndF2ActOnlyOnTheRowsTheyMayTouch)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    display_ = display;
    make_vault("dark");
    if (HasFatalFailure() || IsSkipped())
        return;
    fill_work();
    auto window = unlock();
    click(window, FILES_TAB_X, FILES_TAB_Y);
    const auto work = dir_ / "work";
    key(window, "ctrl+l");
    type(window, work.string());
    key(window, "Return");
    ASSERT_TRUE(instance_->wait_for_err("pane 0 lists " + work.string() + " (6 items)", 10s))
        << instance_->err();
    // Rows: "..", docs, x, .hidden, alpha.txt, beta.txt, gamma.txt.

    // A plain click on one row of a selection of three leaves that row alone selected: Delete
    // then removes beta.txt only.
    click(window, LEFT_ROWS_X, row_y(4));
    click(window, LEFT_ROWS_X, row_y(6), "1", "shift");
    shot("rows_1_three_selected");
    click(window, LEFT_ROWS_X, row_y(5));
    shot("rows_2_one_of_three_clicked");
    key(window, "Delete");
    key(window, "Return");
    ASSERT_TRUE(eventually([&] { return !fs::exists(work / "beta.txt"); })) << instance_->err();
    ASSERT_TRUE(instance_->wait_for_err("pane 0 lists " + work.string() + " (5 items)", 10s))
        << instance_->err();
    EXPECT_TRUE(fs::exists(work / "alpha.txt"));
    EXPECT_TRUE(fs::exists(work / "gamma.txt"));
    // Rows: "..", docs, x, .hidden, alpha.txt, gamma.txt.

    // ".." with one entry beside it is no single row: F2 opens no Rename, so what is typed
    // next renames nothing.
    click(window, LEFT_ROWS_X, row_y(0));
    click(window, LEFT_ROWS_X, row_y(4), "1", "ctrl");
    key(window, "F2");
    shot("rows_3_f2_parent_and_entry");
    type(window, "renamed");
    key(window, "Return");
    std::this_thread::sleep_for(1s);
    EXPECT_TRUE(fs::exists(work / "alpha.txt")) << instance_->err();
    EXPECT_FALSE(fs::exists(work / "renamed"));
    key(window, "Escape");

    // A right click on ".." opens no menu (the screenshot shows the rows alone).
    click(window, LEFT_ROWS_X, row_y(0), "3");
    shot("rows_4_right_click_parent");
    key(window, "Escape");

    // A path being typed is given up when its field loses the focus: the breadcrumbs come back.
    key(window, "ctrl+l");
    type(window, "/nowhere");
    shot("rows_5_path_typed");
    click(window, LEFT_ROWS_X, row_y(4));
    shot("rows_6_path_given_up");
    EXPECT_EQ(instance_->err().find("/nowhere"), std::string::npos) << "nothing listed it";
    EXPECT_FALSE(visible_window().empty()) << instance_->err();
}

// A refresh of the folder shown keeps the rows where the wheel moved them: a row clicked after
// it is one of those scrolled to, not one of the folder's first.
TEST_F(FilesWindowTest, ARefreshKeepsTheRowsWhereTheyWereScrolledTo)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    display_ = display;
    make_vault("dark");
    if (HasFatalFailure() || IsSkipped())
        return;
    const auto many = dir_ / "many";
    for (int i = 0; i < 60; ++i)
        home_file(fmt::format("many/f{:02}.txt", i), "x");
    auto window = unlock();
    click(window, FILES_TAB_X, FILES_TAB_Y);
    key(window, "ctrl+l");
    type(window, many.string());
    key(window, "Return");
    ASSERT_TRUE(instance_->wait_for_err("pane 0 lists " + many.string() + " (60 items)", 10s))
        << instance_->err();
    for (int i = 0; i < 20; ++i)
        click(window, LEFT_ROWS_X, row_y(4), "5");
    shot("scroll_1_scrolled");
    step();
    key(window, "ctrl+r");
    ASSERT_TRUE(since("pane 0 lists " + many.string() + " (60 items)")) << instance_->err();
    shot("scroll_2_refreshed");
    click(window, LEFT_ROWS_X, row_y(3));
    key(window, "Delete");
    key(window, "Return");
    std::vector<std::string> gone;
    ASSERT_TRUE(eventually([&] {
        gone.clear();
        for (int i = 0; i < 60; ++i)
            if (const auto name = fmt::format("f{:02}.txt", i); !fs::exists(many / name))
                gone.push_back(name);
        return gone.size() == 1;
    })) << instance_->err();
    EXPECT_GE(gone.front(), "f06.txt") << "the clicked row is one scrolled to";
}

} // namespace
