// The rows of a Files pane in the real torvane window: what a click and a right click act on,
// a press that selects nothing, the keys a pane takes and those it leaves alone, the path field
// given up when it loses the focus, and the rows' place kept by a refresh. Judged on this
// computer's files and on screenshots. Skipped without TEST_DISPLAY.

#include "torvane/tests/x11/files_window.hpp"

#include <fmt/format.h>

namespace {

using namespace torvane_x11_files;

TEST_F(FilesWindowTest, AClickAndARightClickActOnlyOnTheRowsTheyMayTouch)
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
    key(window, "ctrl+a");
    type(window, work.string());
    key(window, "Return");
    ASSERT_TRUE(instance_->wait_for_err("pane 0 lists " + work.string() + " (6 items)", 10s))
        << instance_->err();
    // Rows: "..", docs, x, .hidden, alpha.txt, beta.txt, gamma.txt.

    // A plain click on one row of a selection of three leaves that row alone selected: the
    // delete chord then removes beta.txt only.
    click(window, LEFT_ROWS_X, row_y(4));
    click(window, LEFT_ROWS_X, row_y(6), "1", "shift");
    shot("rows_1_three_selected");
    click(window, LEFT_ROWS_X, row_y(5));
    shot("rows_2_one_of_three_clicked");
    key(window, "ctrl+BackSpace");
    key(window, "Return");
    ASSERT_TRUE(eventually([&] { return !fs::exists(work / "beta.txt"); })) << instance_->err();
    ASSERT_TRUE(instance_->wait_for_err("pane 0 lists " + work.string() + " (5 items)", 10s))
        << instance_->err();
    EXPECT_TRUE(fs::exists(work / "alpha.txt"));
    EXPECT_TRUE(fs::exists(work / "gamma.txt"));
    // Rows: "..", docs, x, .hidden, alpha.txt, gamma.txt.

    // A right click on ".." opens no menu (the screenshot shows the rows alone).
    click(window, LEFT_ROWS_X, row_y(0), "3");
    shot("rows_4_right_click_parent");
    key(window, "Escape");

    // A path being typed is given up when its field loses the focus: the breadcrumbs come back.
    key(window, "ctrl+l");
    key(window, "ctrl+a");
    type(window, "/nowhere");
    shot("rows_5_path_typed");
    click(window, LEFT_ROWS_X, row_y(4));
    shot("rows_6_path_given_up");
    EXPECT_EQ(instance_->err().find("/nowhere"), std::string::npos) << "nothing listed it";
    EXPECT_FALSE(visible_window().empty()) << instance_->err();
}

// A pane takes the arrows, Return and the table's chords; Delete, F2, Backspace, the page keys,
// Home and End act on nothing. A press on a row selects nothing: a row dragged away leaves the
// selection as it was.
TEST_F(FilesWindowTest, APaneTakesOnlyItsOwnKeysAndAPressSelectsNothing)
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
    const auto x_dir = work / "x";
    key(window, "ctrl+l");
    key(window, "ctrl+a");
    type(window, work.string());
    key(window, "Return");
    ASSERT_TRUE(instance_->wait_for_err("pane 0 lists " + work.string() + " (6 items)", 10s))
        << instance_->err();
    // Rows: "..", docs, x, .hidden, alpha.txt, beta.txt, gamma.txt.

    // Delete asks nothing, so the Return after it opens the file.
    click(window, LEFT_ROWS_X, row_y(4));
    key(window, "Delete");
    shot("keys_1_delete_ignored");
    key(window, "Return");
    EXPECT_TRUE(eventually([&] {
        return read_file(opened_) == (work / "alpha.txt").string() + "\n";
    })) << read_file(opened_)
        << instance_->err();
    EXPECT_TRUE(fs::exists(work / "alpha.txt"));

    // F2 opens no rename: the letters typed after it go nowhere and Return enters the folder.
    click(window, LEFT_ROWS_X, row_y(2));
    key(window, "F2");
    type(window, "renamed");
    step();
    key(window, "Return");
    ASSERT_TRUE(since("pane 0 lists " + x_dir.string() + " (")) << instance_->err();
    EXPECT_TRUE(fs::is_directory(x_dir));
    EXPECT_FALSE(fs::exists(work / "renamed"));

    // Backspace goes up no folder: the refresh after it lists the same one.
    key(window, "BackSpace");
    step();
    key(window, "ctrl+r");
    ASSERT_TRUE(since("pane 0 lists " + x_dir.string() + " (")) << instance_->err();
    EXPECT_EQ(
        instance_->err().find("pane 0 lists " + work.string() + " (", mark_), std::string::npos);

    // Up a folder by its chord; the fresh listing has no cursor, which Page Down, Home and End
    // leave so: Up then takes the last row, gamma.txt.
    step();
    key(window, "ctrl+Up");
    ASSERT_TRUE(since("pane 0 lists " + work.string() + " (6 items)")) << instance_->err();
    for (const char* ignored : { "Next", "Home", "End" })
        key(window, ignored);
    key(window, "Up");
    shot("keys_2_up_after_page_keys");
    key(window, "ctrl+BackSpace");
    key(window, "Return");
    ASSERT_TRUE(eventually([&] { return !fs::exists(work / "gamma.txt"); })) << instance_->err();
    EXPECT_TRUE(fs::exists(work / "beta.txt"));
    ASSERT_TRUE(instance_->wait_for_err("pane 0 lists " + work.string() + " (5 items)", 10s))
        << instance_->err();
    // Rows: "..", docs, x, .hidden, alpha.txt, beta.txt.

    // alpha.txt is selected; beta.txt is pressed and dragged into the empty room below the
    // rows, where nothing takes it. The selection is still alpha.txt, which the chord deletes.
    click(window, LEFT_ROWS_X, row_y(4));
    drag(window, LEFT_ROWS_X, row_y(5), LEFT_ROWS_X, 600);
    shot("keys_3_after_the_drag");
    key(window, "ctrl+BackSpace");
    key(window, "Return");
    ASSERT_TRUE(eventually([&] { return !fs::exists(work / "alpha.txt"); })) << instance_->err();
    EXPECT_TRUE(fs::exists(work / "beta.txt"));

    // The path field opens with the caret after the folder's path, nothing selected: what is
    // typed goes on from it.
    step();
    key(window, "ctrl+l");
    type(window, "/x");
    shot("keys_4_path_goes_on");
    key(window, "Return");
    EXPECT_TRUE(since("pane 0 lists " + x_dir.string() + " (")) << instance_->err();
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
    key(window, "ctrl+a");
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
    key(window, "ctrl+BackSpace");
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
