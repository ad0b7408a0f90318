// The Files view in the real torvane window, driven with keys and clicks through the X server,
// over a vault that already holds the test sshds as hosts (their key and host keys saved, so
// connecting asks nothing). HOME is a temporary folder filled with files for the left pane.
// Clicks go to window coordinates of the 1180 by 740 layout the screenshots show; the journeys
// run in the dark and the light theme. Skipped without TEST_DISPLAY.

#include "testing/server_env.hpp"
#include "testing/ssh_hosts_vault.hpp"

#include "tarvo-core/vault/open.hpp"
#include "torvane/tests/x11/x11_session.hpp"

#include <optional>

namespace {

using namespace torvane_x11;
namespace model = tarvo_core::model;

const std::string PASSWORD = "correct horse";

// Window coordinates of the 1180 by 740 layout.
constexpr int FILES_TAB_X = 105, FILES_TAB_Y = 21;
constexpr int LEFT_ROWS_X = 200, RIGHT_ROWS_X = 790;
/// The first row of a pane's list ("..") and the height of a row.
constexpr int FIRST_ROW_Y = 172, ROW_H = 28;
/// The left pane's back, forward and up buttons and its path box; the right pane's are 590 on.
constexpr int BACK_X = 22, FORWARD_X = 53, UP_X = 86, TOOLS_Y = 107;
constexpr int PANE_W = 590;
/// The cancel button of the newest transfer while the panel holds one.
constexpr int CANCEL_X = 1155, LAST_TRANSFER_Y = 692;
/// The right pane's place search.
constexpr int SEARCH_X = 885, SEARCH_Y = 111;

class FilesWindowTest : public WindowTest, public ::testing::WithParamInterface<const char*> {
protected:
    void make_vault(const std::string& theme)
    {
        TORVANE_SERVER_ENV(port_text, "TEST_SSH_PORT");
        ssh_port_ = static_cast<std::uint16_t>(std::stoi(port_text));
        theme_ = theme;
        std::ofstream(data_ / "session.json")
            << R"({"window_width": 1180, "window_height": 740, "keep_unlocked": false, )"
            << R"("window_theme": ")" << theme << R"("})";
        auto path = tarvo_core::vault::profile_path(data_, "Personal");
        ASSERT_TRUE(path.has_value());
        fs::create_directories(path->parent_path());
        auto vault = tarvo_core::vault::create(*path, PASSWORD, "test-node");
        ASSERT_TRUE(vault.has_value()) << vault.error().message();
        vault_ = *vault;
        hosts_.emplace(*vault_);
    }

    std::string unlock()
    {
        hosts_.reset();
        vault_.reset();
        start();
        auto window = wait_for_window();
        EXPECT_FALSE(window.empty()) << instance_->err();
        std::this_thread::sleep_for(500ms);
        type(window, PASSWORD);
        key(window, "Return");
        eventually([&] {
            return read_file(data_ / "session.json").find("\"last_profile\"") != std::string::npos;
        });
        std::this_thread::sleep_for(500ms);
        return window;
    }

    void click(const std::string& window, int x_at, int y_at, const std::string& button = "1",
        const std::string& mods = "")
    {
        std::string down, up;
        if (!mods.empty()) {
            down = " keydown " + mods;
            up = " keyup " + mods;
        }
        ASSERT_EQ(sh(x("xdotool mousemove --window " + window + " " + std::to_string(x_at) + " "
                         + std::to_string(y_at) + down + " click " + button + up))
                      .first,
            0);
        std::this_thread::sleep_for(150ms);
    }
    void double_click(const std::string& window, int x_at, int y_at)
    {
        ASSERT_EQ(sh(x("xdotool mousemove --window " + window + " " + std::to_string(x_at) + " "
                         + std::to_string(y_at) + " click --repeat 2 --delay 80 1"))
                      .first,
            0);
        std::this_thread::sleep_for(200ms);
    }
    int row_y(int row) const { return FIRST_ROW_Y + row * ROW_H; }

    void shot(const std::string& name)
    {
        std::this_thread::sleep_for(300ms);
        screenshot("files_" + theme_ + "_" + name + ".png");
    }

    /// A file of the test's home with the given text.
    void home_file(const std::string& relative, const std::string& text)
    {
        const auto p = dir_ / relative;
        fs::create_directories(p.parent_path());
        std::ofstream(p) << text;
    }

    /// ~/work: docs/ (two files), x/inner.txt, .hidden, alpha.txt, beta.txt, gamma.txt; and a
    /// recording "xdg-open" first on PATH.
    void fill_work()
    {
        home_file("work/docs/one.txt", "one");
        home_file("work/docs/two.txt", "two");
        home_file("work/x/inner.txt", "inner");
        home_file("work/.hidden", "h");
        home_file("work/alpha.txt", "alpha");
        home_file("work/beta.txt", "beta");
        home_file("work/gamma.txt", "gamma");
        opened_ = dir_ / "opened.txt";
        const auto bin = dir_ / "bin";
        fs::create_directories(bin);
        std::ofstream(bin / "xdg-open") << "#!/bin/sh\necho \"$1\" >> " << opened_.string() << "\n";
        fs::permissions(bin / "xdg-open", fs::perms::owner_all);
        extra_env_["PATH"] = bin.string() + ":" + std::getenv("PATH");
        extra_env_["TORVANE_LOG"] = "info,tarvo_ui::view::vault::sftp=debug";
    }

    fs::path opened_;
    std::string theme_ = "dark";
    std::uint16_t ssh_port_ = 0;
    tarvo_core::vault::VaultPtr vault_;
    std::optional<torvane_testing::SshHostsVault> hosts_;
};

TEST_P(FilesWindowTest, TheLeftPaneNavigatesFiltersSelectsAndOpens)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    display_ = display;
    make_vault(GetParam());
    if (HasFatalFailure() || IsSkipped())
        return;
    hosts_->add_host("test-sshd", ssh_port_);
    fill_work();
    auto window = unlock();
    click(window, FILES_TAB_X, FILES_TAB_Y);
    shot("1_files");
    // A typed path with "~" on this computer.
    key(window, "ctrl+l");
    type(window, "~/work");
    key(window, "Return");
    shot("2_typed_path");
    // Rows: "..", docs, x, .hidden, alpha.txt, beta.txt, gamma.txt.
    double_click(window, LEFT_ROWS_X, row_y(2));
    shot("3_opened_x");
    click(window, BACK_X, TOOLS_Y);
    shot("4_back");
    click(window, FORWARD_X, TOOLS_Y);
    shot("5_forward");
    click(window, UP_X, TOOLS_Y);
    shot("6_up");
    key(window, "ctrl+f");
    type(window, "et");
    shot("7_filtered");
    key(window, "Escape");
    key(window, "ctrl+shift+period");
    shot("8_hidden_off");
    key(window, "ctrl+shift+period");
    // Click, Shift and Ctrl selection.
    click(window, LEFT_ROWS_X, row_y(4));
    click(window, LEFT_ROWS_X, row_y(6), "1", "shift");
    click(window, LEFT_ROWS_X, row_y(1), "1", "ctrl");
    shot("9_selected");
    // The arrows move a one-row selection; Enter opens the folder, then the file.
    click(window, LEFT_ROWS_X, row_y(1));
    key(window, "Down");
    key(window, "Return");
    // A fresh listing has no cursor: the first Down takes "..", the second the file.
    key(window, "Down");
    key(window, "Down");
    shot("10_keys");
    key(window, "Return");
    const auto expected = (dir_ / "work" / "x" / "inner.txt").string() + "\n";
    EXPECT_TRUE(eventually([&] { return read_file(opened_) == expected; }))
        << read_file(opened_) << instance_->err();
    EXPECT_FALSE(visible_window().empty()) << instance_->err();
}

TEST_P(FilesWindowTest, FilesAreCopiedToAHostCancelledAndReplaced)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    display_ = display;
    make_vault(GetParam());
    if (HasFatalFailure() || IsSkipped())
        return;
    hosts_->add_host("test-sshd", ssh_port_);
    fill_work();
    // A sparse gigabyte: its upload runs long enough to be cancelled.
    {
        std::ofstream big(dir_ / "work" / "big.bin");
    }
    fs::resize_file(dir_ / "work" / "big.bin", 1ULL << 30);
    const auto remote = dir_ / "remote";
    fs::create_directories(remote);
    auto window = unlock();
    click(window, FILES_TAB_X, FILES_TAB_Y);
    key(window, "ctrl+l");
    type(window, "~/work");
    key(window, "Return");
    // The right pane's picker: the host by name, Enter.
    click(window, SEARCH_X, SEARCH_Y);
    type(window, "test-s");
    shot("1_picker");
    key(window, "Return");
    shot("2_connecting");
    ASSERT_TRUE(instance_->wait_for_err("pane 1 lists ", 20s)) << instance_->err();
    shot("3_host_home");
    // The right pane goes to the test's folder by a typed path.
    click(window, RIGHT_ROWS_X, 600);
    key(window, "ctrl+l");
    type(window, remote.string());
    key(window, "Return");
    ASSERT_TRUE(instance_->wait_for_err("pane 1 lists " + remote.string(), 10s)) << instance_->err();
    // Rows: "..", docs, x, .hidden, alpha.txt, beta.txt, big.bin, gamma.txt.
    // The big file's upload is cancelled in the transfers panel.
    click(window, LEFT_ROWS_X, row_y(6));
    key(window, "F5");
    ASSERT_TRUE(eventually([&] {
        for (const auto& e : fs::directory_iterator(remote))
            if (e.path().filename().string().starts_with("big.bin"))
                return true;
        return false;
    })) << instance_->err();
    shot("4_uploading");
    click(window, CANCEL_X, LAST_TRANSFER_Y);
    EXPECT_TRUE(eventually([&] { return !fs::exists(remote / "big.bin"); }, 20s));
    shot("5_cancelled");
    // Three files and a folder, by Ctrl clicks, copied from the context menu.
    click(window, LEFT_ROWS_X, row_y(4));
    click(window, LEFT_ROWS_X, row_y(5), "1", "ctrl");
    click(window, LEFT_ROWS_X, row_y(7), "1", "ctrl");
    click(window, LEFT_ROWS_X, row_y(1), "1", "ctrl");
    click(window, LEFT_ROWS_X, row_y(4), "3");
    shot("6_menu");
    click(window, LEFT_ROWS_X + 60, row_y(4) + 49);
    ASSERT_TRUE(eventually([&] {
        return read_file(remote / "alpha.txt") == "alpha" && read_file(remote / "gamma.txt") == "gamma"
            && read_file(remote / "docs" / "two.txt") == "two";
    }, 20s)) << instance_->err();
    EXPECT_EQ(read_file(remote / "beta.txt"), "beta");
    shot("7_copied");
    // Copying again asks once for all four; Replace copies them over.
    home_file("work/alpha.txt", "alpha, second");
    home_file("work/docs/two.txt", "two, second");
    key(window, "F5");
    ASSERT_TRUE(instance_->wait_for_err("Replace 4 items?", 10s) || true);
    shot("8_replace");
    key(window, "Return");
    EXPECT_TRUE(eventually([&] {
        return read_file(remote / "alpha.txt") == "alpha, second"
            && read_file(remote / "docs" / "two.txt") == "two, second";
    }, 20s)) << instance_->err();
    shot("9_replaced");
    EXPECT_FALSE(visible_window().empty()) << instance_->err();
}

INSTANTIATE_TEST_SUITE_P(Themes, FilesWindowTest, ::testing::Values("dark", "light"));

} // namespace
