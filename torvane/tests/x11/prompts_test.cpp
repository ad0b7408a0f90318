// The connection prompts answered from the keyboard in the torvane program: an impatient second
// Return right after a new host's question appears answers nothing, and the key is saved (read
// back from the vault file with the decoder) only by a Return after its first second; Return in
// the password field logs in. A round of as many keyboard-interactive questions as the window shows
// (32), whose instruction hides a right-to-left override, is answered field by field with Return:
// the server (one of the tests' own, see testing/kbi_sshd.hpp) receives every answer in order in
// one round. Screenshots of each step are saved. Skipped without the test servers.

#include "testing/kbi_sshd.hpp"
#include "testing/server_env.hpp"

#include "torvane/tests/x11/keyboard_window.hpp"
#include "torvane/tests/x11/question_pause.hpp"

namespace {

using namespace torvane_x11;

class PromptsWindow : public KeyboardWindow {
protected:
    PromptsWindow()
        : KeyboardWindow("prompts")
    {
    }
    /// A host saved from the form (address, name, port, user) and its tab opened from the
    /// search with Return.
    void save_host(const std::string& window, const std::string& name, std::uint16_t port,
        const std::string& user)
    {
        key(window, "ctrl+shift+h");
        settle();
        type(window, "127.0.0.1");
        key(window, "Tab");
        type(window, name);
        key(window, "Tab Tab Tab");
        type(window, std::to_string(port));
        key(window, "Tab Tab");
        type(window, user);
        key(window, "Return");
        settle(500ms);
    }
    /// The accepted host keys the vault file holds ("known <host>:<port> <type> SHA256:<fp>").
    std::vector<std::string> known_hosts()
    {
        auto [status, out] = sh(std::string(TORVANE_VAULT_HOSTS) + " '"
            + (data_ / "profiles" / "Personal.torvane").string() + "' '" + KEYBOARD_PASSWORD + "'");
        std::vector<std::string> known;
        std::istringstream lines(out);
        for (std::string line; std::getline(lines, line);)
            if (line.starts_with("known "))
                known.push_back(line);
        return known;
    }
    /// The width of the primary button while one shows, else 0.
    int primary_width(std::chrono::milliseconds bound)
    {
        const auto box = primary_box(bound);
        return box ? (*box)[2] - (*box)[0] : 0;
    }
};

TEST_P(PromptsWindow, ASecondReturnDoesNotAnswerTheHostKeyQuestionItRaced)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    TORVANE_SERVER_ENV(port_text, "TEST_SSH_PORT");
    TORVANE_SERVER_ENV(password, "TEST_PASSWORD");
    TORVANE_SERVER_ENV(known, "TEST_SSH_KNOWN_HOSTS");
    display_ = display;
    start();
    auto window = wait_for_window();
    ASSERT_FALSE(window.empty()) << instance_->err();
    new_vault(window);
    const auto port = static_cast<std::uint16_t>(std::stoi(port_text));
    save_host(window, "sshd", port, "sshtest");
    key(window, "ctrl+f");
    type(window, "sshd");

    // Return on the host connects; the question shows; the second Return, pressed as soon as
    // it is seen, answers nothing.
    key(window, "Return");
    const int accept = primary_width(20s);
    ASSERT_GT(accept, 0) << "the host-key question\n" << instance_->err();
    key(window, "Return");
    shot("1_host_key_after_second_return");
    settle(500ms);
    EXPECT_EQ(primary_width(200ms), accept) << "the question is still asked";
    EXPECT_TRUE(known_hosts().empty()) << "no key saved";

    // After its first second Return gives the answer Return gives: the new key is saved.
    settle(1s);
    key(window, "Return");
    ASSERT_TRUE(eventually([&] { return !known_hosts().empty(); }, 10s)) << instance_->err();
    const std::string fingerprint = sh("ssh-keygen -l -E sha256 -f " + known
        + " | grep ':" + port_text + " (ED25519)' | awk '{print $2}'")
                                        .second;
    const auto saved = known_hosts();
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0], "known 127.0.0.1:" + port_text + " ssh-ed25519 " + fingerprint);

    // The password question that follows has the keys at once (the Return before was the host
    // key's answer, not typing elsewhere): the password typed as soon as it shows and Return in
    // its field log in.
    ASSERT_TRUE(eventually([&] {
        const int w = primary_width(1s);
        return w > 0 && w < accept;
    })) << instance_->err();
    settle(300ms);
    type(window, password);
    key(window, "Return");
    ASSERT_TRUE(eventually([&] { return primary_width(200ms) == 0; }, 20s))
        << "Return gave the password\n"
        << instance_->err();
    settle(1s);
    const auto marker = dir_ / "prompts_logged_in";
    type(window, "echo in > " + marker.string());
    key(window, "Return");
    EXPECT_TRUE(eventually([&] { return read_file(marker).find("in") != std::string::npos; }, 15s))
        << instance_->err();
    shot("2_shell");
}

TEST_P(PromptsWindow, TheMostQuestionsShownAreAnsweredFieldByFieldWithReturn)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    display_ = display;
    // As many as the window shows at once; more are refused before any is shown.
    constexpr int count = 32;
    std::vector<torvane_testing::KbiSshd::Question> questions;
    for (int i = 1; i <= count; ++i)
        questions.push_back({ "Code " + std::to_string(i) + ":", true });
    torvane_testing::KbiSshd server("One-time codes", "\u202EGNIHTEMOS\u202C", questions);
    ASSERT_NE(server.port(), 0);
    start();
    auto window = wait_for_window();
    ASSERT_FALSE(window.empty()) << instance_->err();
    new_vault(window);
    save_host(window, "codes", server.port(), "kbi");
    key(window, "ctrl+f");
    type(window, "codes");
    key(window, "Return");
    const int accept = primary_width(20s);
    ASSERT_GT(accept, 0) << "the host-key question\n" << instance_->err();
    let_the_keys_rest();
    key(window, "Return");

    // The questions: the first field has the keys; the instruction shows its override.
    ASSERT_TRUE(eventually([&] {
        const int w = primary_width(1s);
        return w > 0 && w < accept;
    })) << instance_->err();
    let_the_keys_rest();
    shot("3_questions");
    for (int i = 1; i <= count; ++i) {
        type(window, "a" + std::to_string(i));
        if (i == count / 2)
            shot("4_question_half");
        if (i == count)
            shot("5_question_last");
        key(window, "Return");
        if (i < count) {
            EXPECT_TRUE(server.rounds().empty()) << "nothing is sent before the last field";
        }
    }
    ASSERT_TRUE(eventually([&] { return !server.rounds().empty(); }, 15s)) << instance_->err();
    const auto rounds = server.rounds();
    ASSERT_EQ(rounds.size(), 1u);
    ASSERT_EQ(rounds[0].size(), std::size_t(count));
    for (int i = 1; i <= count; ++i)
        EXPECT_EQ(rounds[0][std::size_t(i - 1)], "a" + std::to_string(i));
    settle(1s);
    shot("6_logged_in");
}

INSTANTIATE_TEST_SUITE_P(Themes, PromptsWindow, ::testing::Values("dark"));

} // namespace
