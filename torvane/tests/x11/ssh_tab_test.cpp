// The main road in the torvane program itself, as a user drives it under the test X server:
// `torvane connect sshtest@127.0.0.1:PORT` opens a tab, the host-key dialog with its
// fingerprint is accepted with a click, the password is typed into its dialog and "Continue"
// clicked, and keys typed then run in the remote shell; the next connection asks no host key.
// In the dark and light themes and at 150 %; screenshots of each dialog are saved. The dialog
// buttons are found on the screen by the primary button's fill. Skipped without the servers.

#include "testing/server_env.hpp"

#include "torvane/tests/x11/question_pause.hpp"
#include "torvane/tests/x11/x11_session.hpp"

#include <csignal>
#include <cstring>
#include <sys/stat.h>

namespace {

using namespace torvane_x11;

class SshTabWindow : public WindowTest,
                     public ::testing::WithParamInterface<std::pair<std::string, int>> {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        extra_env_ = { { "SHELL", "/bin/bash" }, { "PATH", "/usr/bin:/bin" } };
        const auto& [theme, zoom] = GetParam();
        std::ofstream(data_ / "session.json")
            << "{\"window_width\": 1180, \"window_height\": 740, \"window_theme\": \"" << theme
            << "\", \"ui_scale_percent\": " << zoom << "}";
        tag_ = theme + "_" + std::to_string(zoom);
        // The remote shell writes here as the test user.
        ::chmod(dir_.c_str(), 0777);
    }

    std::uint32_t primary_fill() const { return GetParam().first == "light" ? 0x2283e8 : 0x1f5f8b; }
    /// Waits for a dialog's primary button (other than `besides`, a page's own); its box on
    /// the screen.
    std::optional<std::array<int, 4>> wait_for_button(std::chrono::milliseconds bound = 20s,
        std::optional<std::array<int, 4>> besides = std::nullopt)
    {
        std::optional<std::array<int, 4>> box;
        eventually(
            [&] {
                box = grab_screen().box_of(primary_fill(), 200);
                return box.has_value() && box != besides;
            },
            bound);
        return box != besides ? box : std::nullopt;
    }
    /// Asks the running program to connect, as a second launch does.
    void connect(const std::string& target)
    {
        auto ran = torvane_test::run({ TORVANE_BINARY, "connect", target }, env(), 20s);
        ASSERT_EQ(ran.status, 0) << ran.err;
    }

    std::string tag_;
};

TEST_P(SshTabWindow, ConnectAcceptTheHostKeyTypeThePasswordAndUseTheShell)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    TORVANE_SERVER_ENV(port, "TEST_SSH_PORT");
    TORVANE_SERVER_ENV(password, "TEST_PASSWORD");
    display_ = display;
    const float zoom = static_cast<float>(GetParam().second) / 100.0F;
    start();
    auto window = wait_for_window();
    ASSERT_FALSE(window.empty()) << instance_->err();
    type(window, "correct horse");
    key(window, "Tab");
    type(window, "correct horse");
    const auto create_button = grab_screen().box_of(primary_fill(), 200);
    key(window, "Return");
    ASSERT_TRUE(torvane_test::wait_for_file(data_ / "profiles" / "Personal.torvane", 20s))
        << instance_->err();
    // The unlock form's own button has gone once the vault frame shows; the Hosts page may
    // show a primary button of its own, which the dialogs below must not be taken for.
    ASSERT_TRUE(eventually(
        [&] { return grab_screen().box_of(primary_fill(), 200) != create_button; }, 10s));
    std::this_thread::sleep_for(300ms);
    const auto page_button = grab_screen().box_of(primary_fill(), 200);
    screenshot("ssh_tab_0_vault_" + tag_ + ".png");

    // The host-key dialog: its wide primary button is "Accept and connect".
    connect("sshtest@127.0.0.1:" + port);
    auto accept = wait_for_button(20s, page_button);
    ASSERT_TRUE(accept) << instance_->err();
    std::this_thread::sleep_for(300ms);
    screenshot("ssh_tab_1_host_key_" + tag_ + ".png");
    EXPECT_GT((*accept)[2] - (*accept)[0], int(110 * zoom)) << "Accept and connect";
    click_box(*accept);

    // The password dialog: the narrow "Continue".
    ASSERT_TRUE(eventually([&] {
        auto b = grab_screen().box_of(primary_fill(), 200);
        return b && (*b)[2] - (*b)[0] < int(100 * zoom);
    })) << instance_->err();
    let_the_keys_rest();
    type(window, password);
    std::this_thread::sleep_for(200ms);
    screenshot("ssh_tab_2_password_" + tag_ + ".png");
    auto cont = wait_for_button();
    ASSERT_TRUE(cont);
    click_box(*cont);

    // The keys reach the remote shell.
    ASSERT_TRUE(eventually([&] { return !grab_screen().box_of(primary_fill(), 200); }, 20s))
        << "the dialog goes once the password is given";
    std::this_thread::sleep_for(1s);
    const auto out = dir_ / "remote-out";
    type(window, "id > " + out.string() + "; tty >> " + out.string());
    key(window, "Return");
    ASSERT_TRUE(
        eventually([&] { return read_file(out).find("/dev/pts/") != std::string::npos; }, 15s))
        << read_file(out) << instance_->err();
    EXPECT_NE(read_file(out).find("(sshtest)"), std::string::npos) << read_file(out);
    std::this_thread::sleep_for(300ms);
    screenshot("ssh_tab_3_shell_" + tag_ + ".png");

    // Pictures offered on the X clipboard (PNG, then JPEG) go to the server and their path is
    // typed; the test writes each typed line into a file it reads. xclip stays in the foreground
    // (-quiet), so that the test can end it and leave no clipboard owner to the next test.
    if (GetParam() == std::pair { std::string("dark"), 100 }) {
        const std::filesystem::path pasted = "/home/sshtest/.cache/torvane/pasted";
        for (const auto& [mime, ext] :
            { std::pair { "image/png", "png" }, { "image/jpeg", "jpg" } }) {
            const auto picture = dir_ / (std::string("picture.") + ext);
            ASSERT_EQ(sh("convert -size 16x16 xc:orange " + picture.string()).first, 0);
            auto [status, pid] = sh(x("xclip -quiet -selection clipboard -t " + std::string(mime)
                + " -i " + picture.string() + " > /dev/null 2>&1 & echo $!"));
            ASSERT_EQ(status, 0);
            std::this_thread::sleep_for(300ms);
            const auto typed = dir_ / (std::string("typed-") + ext);
            type(window, "read p; echo \"$p\" > " + typed.string());
            key(window, "Return");
            key(window, "ctrl+shift+v");
            ASSERT_TRUE(eventually(
                [&] {
                    std::error_code ec;
                    for (const auto& e : std::filesystem::directory_iterator(pasted, ec))
                        if (e.path().extension() == std::string(".") + ext
                            && read_file(e.path()) == read_file(picture))
                            return true;
                    return false;
                },
                20s))
                << instance_->err();
            std::this_thread::sleep_for(500ms);
            key(window, "Return");
            ASSERT_TRUE(eventually([&] { return !read_file(typed).empty(); }, 10s));
            EXPECT_TRUE(read_file(typed).starts_with(pasted.string() + "/pasted-"))
                << read_file(typed);
            std::string line = read_file(typed);
            line.erase(line.find_last_not_of('\n') + 1);
            EXPECT_EQ(read_file(line), read_file(picture)) << "the typed path is the uploaded file";
            ::kill(std::stoi(pid), SIGTERM);
        }
        screenshot("ssh_tab_4_pasted_" + tag_ + ".png");
        std::filesystem::remove_all(pasted);
    }

    // A second connection knows the host key: the first question is the password.
    connect("sshtest@127.0.0.1:" + port);
    auto next = wait_for_button();
    screenshot("ssh_tab_5_again_" + tag_ + ".png");
    ASSERT_TRUE(next) << instance_->err();
    EXPECT_LT((*next)[2] - (*next)[0], int(100 * zoom)) << "no host-key question";
}

INSTANTIATE_TEST_SUITE_P(Looks, SshTabWindow,
    ::testing::Values(std::pair { std::string("dark"), 100 },
        std::pair { std::string("light"), 100 }, std::pair { std::string("dark"), 150 }),
    [](const auto& param_info) {
        return param_info.param.first + std::to_string(param_info.param.second);
    });

} // namespace
