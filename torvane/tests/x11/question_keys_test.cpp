// Two servers in the torvane program, as the user has them saved: "alpha" (the test sshd, key
// login) and "beta" (an sshd of the test's own behind a relay that makes it answer 3 s late,
// whose password is not saved). With alpha's shell shown, the user asks for beta through the
// program's socket (`torvane connect beta`) while typing a long command into alpha; beta's
// password question arrives in the middle of it. Judged outside the program: the file alpha's
// shell writes holds the whole command's words, beta's sshd log shows no password at all until
// the user answers (then the right one), Ctrl+Shift+W pressed behind the question leaves both
// connections up (`ss`), and once the typing rests the question has the keys without a click.
// A question shown while nobody types takes the password typed as soon as it is seen. Screenshots
// of each step are saved. Skipped without the test servers.

#include "testing/own_sshd.hpp"
#include "testing/server_env.hpp"
#include "testing/ssh_hosts_vault.hpp"
#include "testing/tcp_peers.hpp"

#include "tarvo-core/model/host_rows.hpp"
#include "tarvo-core/vault/open.hpp"
#include "torvane/tests/x11/keyboard_window.hpp"

#include <thread>

namespace {

using namespace torvane_x11;
namespace model = tarvo_core::model;

constexpr const char* PASSWORD = "question keys vault";

class QuestionKeys : public KeyboardWindow {
protected:
    QuestionKeys()
        : KeyboardWindow("question_keys")
    {
    }
    /// The program's established TCP connections to 127.0.0.1:`port`.
    std::size_t connections(std::uint16_t port)
    {
        auto [status, out] = sh("ss -Htnp state established dst 127.0.0.1:" + std::to_string(port)
            + " | grep -c 'pid=" + std::to_string(instance_->pid()) + ",'");
        return out.empty() ? 0 : std::size_t(std::stoul(out));
    }
    /// Lines of the own sshd's log that hold `text`.
    std::size_t log_lines(const torvane_testing::OwnSshd& sshd, const std::string& text)
    {
        auto [status, out] = sh("grep -c '" + text + "' " + sshd.dir() + "/sshd.log");
        return out.empty() ? 0 : std::size_t(std::stoul(out));
    }
    bool connect(const std::string& target)
    {
        return torvane_test::run({ TORVANE_BINARY, "connect", target }, env(), 20s).status == 0;
    }
};

TEST_P(QuestionKeys, AQuestionArrivingWhileTheUserTypesTakesNoKeyAndHoldsTheChords)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    TORVANE_SERVER_ENV(port_text, "TEST_SSH_PORT");
    TORVANE_SERVER_ENV(client_key, "TEST_SSH_KEY");
    TORVANE_SERVER_ENV(password, "TEST_PASSWORD");
    display_ = display;
    const auto alpha_port = static_cast<std::uint16_t>(std::stoi(port_text));
    torvane_testing::OwnSshd sshd(
        client_key + ".pub", "PasswordAuthentication yes\nLogLevel VERBOSE\n");
    ASSERT_TRUE(sshd.listening());
    torvane_testing::LateRelay late(sshd.port(), 3s);
    {
        auto path = tarvo_core::vault::profile_path(data_, "Personal");
        ASSERT_TRUE(path.has_value());
        fs::create_directories(path->parent_path());
        auto vault = tarvo_core::vault::create(*path, PASSWORD, "test-node");
        ASSERT_TRUE(vault.has_value()) << vault.error().message();
        torvane_testing::SshHostsVault hosts(**vault);
        hosts.add_host("alpha", alpha_port);
        const auto beta = hosts.insert_host("beta", late.port(), std::nullopt, "sshtest");
        auto saved = model::host(**vault, beta);
        ASSERT_TRUE(saved.has_value() && saved->has_value());
        model::Host host = **saved;
        host.auth.value = model::HostAuth::Password {};
        ASSERT_TRUE(model::update_host(**vault, host).has_value());
        model::KnownHost known { "127.0.0.1", late.port(), "ssh-ed25519", sshd.fingerprint(), 0 };
        ASSERT_TRUE(model::insert_known_host(**vault, known).has_value());
    }
    start();
    auto window = wait_for_window();
    ASSERT_FALSE(window.empty()) << instance_->err();
    settle(500ms);
    type(window, PASSWORD);
    key(window, "Return");
    settle(1500ms);

    // Alpha's shell, shown and taking keys.
    ASSERT_TRUE(connect("alpha")) << instance_->err();
    ASSERT_TRUE(eventually([&] { return connections(alpha_port) == 1; }, 20s)) << instance_->err();
    settle(1500ms);
    const auto ready = dir_ / "alpha_ready";
    type(window, "echo up > " + ready.string());
    key(window, "Return");
    ASSERT_TRUE(eventually([&] { return read_file(ready).find("up") != std::string::npos; }, 10s))
        << instance_->err();
    settle(1200ms);

    // A long command typed into alpha; beta is asked for through the socket while it is typed,
    // and its password question arrives about 3 s later, in the middle of the typing.
    std::string words;
    for (int i = 0; i < 24; ++i)
        words += "stepword" + std::to_string(i) + " alpha beta gamma ";
    const auto out = dir_ / "alpha_out";
    const std::string command = "echo " + words + "end > " + out.string();
    std::thread typist([&] { type(window, command); });
    settle(800ms);
    const bool asked = connect("beta");
    typist.join();
    ASSERT_TRUE(asked) << instance_->err();
    shot("1_question_behind_typing");
    EXPECT_TRUE(primary_box(1s)) << "the password question shows";
    key(window, "Return");
    ASSERT_TRUE(eventually([&] { return read_file(out).find(" end") != std::string::npos; }, 10s))
        << "alpha ran the command\n"
        << read_file(out);
    EXPECT_EQ(read_file(out), words + "end\n") << "alpha got every key of the command";
    EXPECT_EQ(log_lines(sshd, "password"), 0U) << "no typed text reached beta as a password";
    EXPECT_EQ(connections(alpha_port), 1U);
    EXPECT_EQ(connections(late.port()), 1U) << "beta is connected and asking";

    // Ctrl+Shift+W and Ctrl+Tab behind the question close and switch nothing.
    key(window, "ctrl+shift+w");
    key(window, "ctrl+Tab");
    settle(500ms);
    EXPECT_EQ(connections(alpha_port), 1U) << "alpha's tab is still open";
    EXPECT_EQ(connections(late.port()), 1U);

    // Once the typing rests the question has the keys, without a click: the password typed now
    // logs beta in.
    settle(1200ms);
    shot("2_question_has_the_keys");
    type(window, password);
    key(window, "Return");
    ASSERT_TRUE(
        eventually([&] { return log_lines(sshd, "Accepted password for sshtest") == 1; }, 15s))
        << instance_->err();
    EXPECT_EQ(log_lines(sshd, "Failed password"), 0U);

    // The keys are back in alpha, the tab the user was in.
    settle(800ms);
    const auto after = dir_ / "alpha_after";
    type(window, "echo back > " + after.string());
    key(window, "Return");
    EXPECT_TRUE(eventually([&] { return read_file(after).find("back") != std::string::npos; }, 10s))
        << instance_->err();
    shot("3_keys_back_in_alpha");
}

// Nobody has typed for five seconds when beta's password question shows (its sshd answers 3 s
// late): the password typed 0.3 s after the question is seen, and Return, log beta in, as the
// sshd's log shows; nothing typed reached the tab behind.
TEST_P(QuestionKeys, AQuestionShownWhileNobodyTypesTakesThePasswordTypedAtOnce)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    TORVANE_SERVER_ENV(client_key, "TEST_SSH_KEY");
    TORVANE_SERVER_ENV(password, "TEST_PASSWORD");
    display_ = display;
    torvane_testing::OwnSshd sshd(
        client_key + ".pub", "PasswordAuthentication yes\nLogLevel VERBOSE\n");
    ASSERT_TRUE(sshd.listening());
    torvane_testing::LateRelay late(sshd.port(), 3s);
    {
        auto path = tarvo_core::vault::profile_path(data_, "Personal");
        ASSERT_TRUE(path.has_value());
        fs::create_directories(path->parent_path());
        auto vault = tarvo_core::vault::create(*path, PASSWORD, "test-node");
        ASSERT_TRUE(vault.has_value()) << vault.error().message();
        torvane_testing::SshHostsVault hosts(**vault);
        const auto beta = hosts.insert_host("beta", late.port(), std::nullopt, "sshtest");
        auto saved = model::host(**vault, beta);
        ASSERT_TRUE(saved.has_value() && saved->has_value());
        model::Host host = **saved;
        host.auth.value = model::HostAuth::Password {};
        ASSERT_TRUE(model::update_host(**vault, host).has_value());
        model::KnownHost known { "127.0.0.1", late.port(), "ssh-ed25519", sshd.fingerprint(), 0 };
        ASSERT_TRUE(model::insert_known_host(**vault, known).has_value());
    }
    start();
    auto window = wait_for_window();
    ASSERT_FALSE(window.empty()) << instance_->err();
    settle(500ms);
    type(window, PASSWORD);
    key(window, "Return");
    settle(5s);

    ASSERT_TRUE(connect("beta")) << instance_->err();
    // The hosts page's New host button goes as beta's tab shows, connecting.
    ASSERT_TRUE(eventually([&] { return !grab_screen().box_of(primary_fill(), 200); }, 10s));
    shot("4_connecting");
    ASSERT_TRUE(primary_box(20s)) << "the password question shows\n" << instance_->err();
    settle(300ms);
    type(window, password);
    key(window, "Return");
    ASSERT_TRUE(
        eventually([&] { return log_lines(sshd, "Accepted password for sshtest") == 1; }, 15s))
        << "the password typed at once logged beta in\n"
        << instance_->err();
    EXPECT_EQ(log_lines(sshd, "Failed password"), 0U);
    shot("4_logged_in_at_once");
}

INSTANTIATE_TEST_SUITE_P(Themes, QuestionKeys, ::testing::Values("dark"));

} // namespace
