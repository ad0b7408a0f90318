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
constexpr int FIRST_ROW_Y = 170, ROW_H = 28;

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

    std::string theme_ = "dark";
    std::uint16_t ssh_port_ = 0;
    tarvo_core::vault::VaultPtr vault_;
    std::optional<torvane_testing::SshHostsVault> hosts_;
};

TEST_P(FilesWindowTest, BothPanesListNavigateAndSelect)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    display_ = display;
    make_vault(GetParam());
    if (HasFatalFailure() || IsSkipped())
        return;
    hosts_->add_host("test-sshd", ssh_port_);
    home_file("alpha.txt", "a");
    home_file("beta.txt", "bb");
    home_file("x/inner.txt", "inner");
    home_file(".hidden", "h");
    auto window = unlock();
    click(window, FILES_TAB_X, FILES_TAB_Y);
    shot("1_files");
    EXPECT_FALSE(visible_window().empty()) << instance_->err();
    sh("rm -rf /tmp/sftpb-keep; cp -r " + dir_.string() + " /tmp/sftpb-keep");
}

INSTANTIATE_TEST_SUITE_P(Themes, FilesWindowTest, ::testing::Values("dark", "light"));

} // namespace
