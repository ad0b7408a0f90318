// Text that the window's fonts cannot draw, in the real torvane window: letters that no font of
// this machine covers (Syriac, Thaana; checked with fc-list), then megabytes of random bytes,
// printed in a local terminal tab. The program goes on, and a command typed after each runs.
// Skipped without TEST_DISPLAY.

#include "testing/server_env.hpp"

#include "torvane/tests/x11/x11_session.hpp"

namespace {

using namespace torvane_x11;

class TextFaultsWindow : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        extra_env_ = { { "SHELL", "/bin/bash" }, { "PATH", "/usr/bin:/bin" } };
        std::ofstream(dir_ / ".bash_profile") << "PS1='$ '\nunset PROMPT_COMMAND\n";
        std::ofstream(data_ / "session.json") << R"({"window_width": 1180, "window_height": 740})";
    }
    std::string create_vault_and_open_a_tab()
    {
        start();
        auto window = wait_for_window();
        EXPECT_FALSE(window.empty()) << instance_->err();
        std::this_thread::sleep_for(600ms);
        type(window, "correct horse");
        key(window, "Tab");
        type(window, "correct horse");
        key(window, "Return");
        EXPECT_TRUE(torvane_test::wait_for_file(data_ / "profiles" / "Personal.torvane", 20s))
            << instance_->err();
        std::this_thread::sleep_for(500ms);
        key(window, "ctrl+shift+t");
        std::this_thread::sleep_for(1s);
        screenshot("text_faults_0_tab.png");
        return window;
    }
    // Types `command` and Return, then a command that leaves `marker`: it runs only when the
    // program is still there to take the keys.
    void run_then_mark(const std::string& window, const std::string& command,
        const fs::path& marker, std::chrono::seconds bound)
    {
        type(window, command + "; echo seen > " + marker.string());
        key(window, "Return");
        EXPECT_TRUE(torvane_test::wait_for_file(marker, bound))
            << "the program ended or stopped taking keys\n"
            << instance_->err();
    }
    // Whether the program still runs (and is not a zombie waiting to be reaped).
    bool alive()
    {
        std::ifstream stat("/proc/" + std::to_string(instance_->pid()) + "/stat");
        std::string pid, name, state;
        stat >> pid >> name >> state;
        return stat && state != "Z";
    }
};

bool machine_lacks_font_for(const char* code_point)
{
    auto [status, out] = sh(std::string("fc-list ':charset=") + code_point + "' family");
    return status == 0 && out.empty();
}

TEST_F(TextFaultsWindow, LettersWithoutAFontAndRandomBytesLeaveTheTabWorking)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    display_ = display;
    if (!machine_lacks_font_for("710") || !machine_lacks_font_for("780"))
        GTEST_SKIP() << "a font of this machine covers U+0710 or U+0780";
    auto window = create_vault_and_open_a_tab();

    run_then_mark(window, R"(printf "A\xdc\x90B\xde\x80C\n")", dir_ / "after-letters", 10s);
    std::this_thread::sleep_for(500ms);
    screenshot("text_faults_1_letters.png");
    ASSERT_TRUE(alive()) << instance_->err();

    // Random bytes as `cat` of a binary file prints them; `reset` brings the terminal back from
    // whatever modes they set.
    run_then_mark(window, "head -c 6000000 /dev/urandom; reset", dir_ / "after-random", 90s);
    ASSERT_TRUE(alive()) << instance_->err();
    run_then_mark(window, "echo still here", dir_ / "after-all", 20s);
    screenshot("text_faults_2_after_random.png");
    EXPECT_TRUE(alive()) << instance_->err();
}

} // namespace
