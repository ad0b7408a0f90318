// The Files view's transfers in the real torvane window: a folder upload holding links sends
// its files only and names the links it skipped, a cancelled folder upload and a finished one
// keep their rows after the copy's listing until a change refreshes the folder, and an S3 folder
// download that cannot write one of its items brings the rest and ends partly done. Judged by the
// files on both sides, the program's log and the colours of the transfers panel; screenshots of
// each step are saved. Skipped without TEST_DISPLAY.

#include "torvane/tests/x11/files_window.hpp"

#include <set>

namespace {

using namespace torvane_x11_files;

/// The colours of the transfers panel: a row's progress track, a done row's bar and a partly
/// done row's bar.
struct PanelColours {
    std::uint32_t track, done, partly;
};
PanelColours panel_colours(const std::string& theme)
{
    return theme == "light" ? PanelColours { 0xc9ced6, 0x008c5a, 0x8f5200 }
                            : PanelColours { 0x323a48, 0x5fd0a0, 0xe0b552 };
}

/// The transfers panel lies under the panes, in the window's last rows.
constexpr int PANEL_TOP = 600;
/// A whole bar or track is 140 by 4 pixels, of which about 3 rows take the colour exactly.
constexpr int BAR_PIXELS = 300;

class FilesTransfersTest : public FilesWindowTest {
protected:
    /// The bounds of the panel's pixels of `colour`, if a whole bar's worth is drawn.
    std::optional<std::array<int, 4>> panel_box(std::uint32_t colour)
    {
        return screen_box_of(colour, BAR_PIXELS, PANEL_TOP);
    }
};

TEST_P(FilesTransfersTest, AFolderUploadSkipsItsLinksAndEachFolderRowEndsWithItsWord)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    display_ = display;
    make_vault(GetParam());
    if (HasFatalFailure() || IsSkipped())
        return;
    hosts_->add_host("test-sshd", ssh_port_);
    const auto colours = panel_colours(theme_);
    // ~/work: many/ (small files, enough that their upload still runs when it is cancelled)
    // and site/ (a file, a link to "/" and a link to a file).
    constexpr std::size_t files = 20000;
    for (std::size_t i = 0; i < files; ++i)
        home_file("work/many/f" + std::to_string(i), std::string(1024, 'm'));
    home_file("work/site/normal.txt", "normal");
    fs::create_symlink("/", dir_ / "work" / "site" / "root");
    fs::create_symlink("/etc/hostname", dir_ / "work" / "site" / "hostlink");
    const auto remote = dir_ / "remote";
    const auto window = host_pane_set_up("test-s", remote);
    if (HasFailure())
        return;

    // Rows: "..", many, site. The upload of many/ is cancelled from its row's button.
    click(window, LEFT_ROWS_X, row_y(1));
    key(window, "F5");
    ASSERT_TRUE(eventually(
        [&] {
            std::error_code ec;
            return fs::exists(remote / "many", ec)
                && std::distance(fs::directory_iterator(remote / "many", ec), {}) > 10;
        },
        30s))
        << instance_->err();
    shot("transfers_1_many_running");
    step();
    click(window, CANCEL_X, LAST_TRANSFER_Y);
    // The batch ends and lists the host's folder again; the row stays, saying Cancelled.
    ASSERT_TRUE(since("pane 1 lists " + remote.string() + " (")) << instance_->err();
    std::this_thread::sleep_for(1500ms);
    shot("transfers_2_many_cancelled");
    EXPECT_TRUE(panel_box(colours.track)) << "the cancelled row is still in the list";
    std::size_t landed = 0;
    for (const auto& e : fs::directory_iterator(remote / "many")) {
        const auto name = e.path().filename().string();
        EXPECT_FALSE(name.ends_with(".part")) << name;
        EXPECT_EQ(fs::file_size(e.path()), 1024u) << name;
        ++landed;
    }
    EXPECT_LT(landed, files) << "the cancel came before the end";

    // site/ goes up with its file only; its row says Done and names the two links.
    click(window, LEFT_ROWS_X, row_y(2));
    step();
    key(window, "F5");
    ASSERT_TRUE(
        eventually([&] { return read_file(remote / "site" / "normal.txt") == "normal"; }, 20s))
        << instance_->err();
    ASSERT_TRUE(since("pane 1 lists " + remote.string() + " (")) << instance_->err();
    std::this_thread::sleep_for(1500ms);
    shot("transfers_3_site_done");
    std::set<std::string> sent;
    for (const auto& e : fs::recursive_directory_iterator(remote / "site"))
        sent.insert(fs::relative(e.path(), remote / "site").string());
    EXPECT_EQ(sent, (std::set<std::string> { "normal.txt" })) << "no link was followed or sent";
    const auto done_bar = panel_box(colours.done);
    ASSERT_TRUE(done_bar) << "the finished folder's row is in the list";
    // A done row's bar covers its whole track: the track still seen is the cancelled row's,
    // above it.
    const auto track = panel_box(colours.track);
    ASSERT_TRUE(track) << "the cancelled row is still in the list";
    EXPECT_LT((*track)[1], (*done_bar)[1]);

    // A change of the folder (a new folder from the pane's menu) refreshes it as the user's
    // refresh does, and lets the ended rows go: the panel is gone.
    click(window, RIGHT_ROWS_X, 500, "3");
    click(window, RIGHT_ROWS_X + 60, menu_row_y(500, NEW_FOLDER));
    type(window, "made");
    step();
    key(window, "Return");
    ASSERT_TRUE(eventually([&] { return fs::is_directory(remote / "made"); })) << instance_->err();
    ASSERT_TRUE(since("pane 1 lists " + remote.string() + " (")) << instance_->err();
    std::this_thread::sleep_for(1500ms);
    shot("transfers_4_refreshed");
    EXPECT_FALSE(panel_box(colours.done));
    EXPECT_FALSE(panel_box(colours.track));
    EXPECT_FALSE(visible_window().empty()) << instance_->err();
}

TEST_P(FilesTransfersTest, AnS3FolderDownloadThatCannotWriteOneItemBringsTheRestPartlyDone)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    TORVANE_SERVER_ENV(s3_port, "TEST_S3_PORT");
    display_ = display;
    make_vault(GetParam());
    if (HasFatalFailure() || IsSkipped())
        return;
    const auto colours = panel_colours(theme_);
    const std::string bucket = "partly-" + theme_ + "-" + std::to_string(::getpid());
    auto* store = s3_bucket(s3rver_record("s3rver store", s3_port, false), bucket);
    ASSERT_TRUE(store);
    for (const auto& [key, body] : std::vector<std::pair<std::string, std::string>> {
             { "dl/a.txt", "aaaa" }, { "dl/blocked/inner.txt", "in" }, { "dl/ok.txt", "ok" },
             { "dl/sub/deep.txt", "deep" } })
        ASSERT_TRUE(store->put_object(
            bucket, key, std::vector<std::uint8_t>(body.begin(), body.end()), std::nullopt));
    // This computer already holds a file where the bucket has the folder blocked/.
    home_file("dl/blocked", "mine");
    auto window = unlock();
    click(window, FILES_TAB_X, FILES_TAB_Y);
    key(window, "ctrl+l");
    key(window, "ctrl+a");
    type(window, dir_.string());
    key(window, "Return");
    ASSERT_TRUE(instance_->wait_for_err("pane 0 lists " + dir_.string(), 10s)) << instance_->err();
    open_bucket(window, "s3rver", bucket, "(1 entries");
    if (HasFatalFailure())
        return;
    // dl/ is dragged onto the left pane, which shows the home folder.
    const int s3_row0 = FIRST_ROW_Y + 2;
    step();
    drag(window, RIGHT_ROWS_X, s3_row0 + ROW_H, LEFT_ROWS_X, 400);
    ASSERT_TRUE(since("s3 transfer \"dl/\" ends 4")) << instance_->err();
    std::this_thread::sleep_for(1500ms);
    shot("transfers_s3_partly_done");
    // The line under the row shows its whole text on hover.
    ASSERT_EQ(
        sh(x("xdotool mousemove --window " + window + " 300 " + std::to_string(LAST_TRANSFER_Y)))
            .first,
        0);
    std::this_thread::sleep_for(1500ms);
    shot("transfers_s3_note_tooltip");
    for (const auto& [name, body] :
        std::vector<std::pair<std::string, std::string>> { { "a.txt", "aaaa" }, { "ok.txt", "ok" },
            { "sub/deep.txt", "deep" }, { "blocked", "mine" } })
        EXPECT_EQ(read_file(dir_ / "dl" / name), body) << name;
    EXPECT_TRUE(panel_box(colours.partly)) << "the row's bar is in the warning colour";
    EXPECT_NE(instance_->err().find("1 item couldn't be copied (blocked/inner.txt): ", mark_),
        std::string::npos)
        << instance_->err();
    EXPECT_FALSE(visible_window().empty()) << instance_->err();
}

INSTANTIATE_TEST_SUITE_P(Themes, FilesTransfersTest, ::testing::Values("dark", "light"));

} // namespace
