// A known_hosts of a million lines in the torvane program, driven through the X server as a
// user would and judged outside the program: imported while a host is added from the keyboard
// (the vault file decoded shows the host at once and the import only whole, also when the
// program quits meanwhile), one too large for a vault, and one cancelled. Screenshots of each
// step are saved. Skipped without TEST_DISPLAY.

#include "testing/server_env.hpp"

#include "torvane/tests/x11/local_window.hpp"

#include <cstdio>

namespace {

using namespace torvane_x11;

class LocalFiles : public LocalWindow {
protected:
    /// ~/.ssh/known_hosts of `lines` lines naming `hosts` hosts in turn, each a line of its
    /// own key (a host named again takes its later key).
    void write_known_hosts(std::size_t lines, std::size_t hosts)
    {
        std::ofstream out(dir_ / ".ssh" / "known_hosts");
        // A base64 key of 48 bytes, its last 8 characters the line's number: strict base64.
        for (std::size_t i = 0; i < lines; ++i) {
            char tail[9];
            std::snprintf(tail, sizeof tail, "%08zx", i);
            out << "host-" << i % hosts << ".example.net ssh-ed25519 "
                << "AAAAC3NzaC1lZDI1NTE5AAAAIOMqqnkVzrm0SdG6UOoqKLsabgH5C9ok" << tail << "\n";
        }
    }
    /// A new vault, the Known hosts page, and its import clicked: the window.
    std::string importing(std::size_t lines, std::size_t hosts)
    {
        write_known_hosts(lines, hosts);
        auto window = create_vault();
        key(window, "ctrl+6");
        settle();
        click(window, IMPORT_X, IMPORT_Y);
        return window;
    }

    /// Whether the program has not ended yet (it is not reaped here: wait() does that).
    bool running() const
    {
        std::ifstream stat("/proc/" + std::to_string(instance_->pid()) + "/stat");
        std::string line;
        if (!std::getline(stat, line))
            return false;
        const auto close = line.rfind(')');
        return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
    }

    // The Known hosts page's import button (its Cancel while an import runs), and the quit
    // question's "Quit anyway", in the 1180 by 740 window at 100 %.
    static constexpr int IMPORT_X = 290, IMPORT_Y = 66;
    static constexpr int QUIT_ANYWAY_X = 741, QUIT_ANYWAY_Y = 418;
};

// A million lines naming 250,000 hosts: a host added from the keyboard while the import runs
// is in the vault file at once, with none of the import's keys; the import then comes whole.
TEST_F(LocalFiles, AHostAddedDuringAMillionLineKnownHostsImportIsSavedAtOnce)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    display_ = display;
    auto window = importing(1'000'000, 250'000);
    screenshot("local_known_hosts_1_importing.png");
    add_host(window, "10.8.8.8", "during-import");
    Saved at_save;
    ASSERT_TRUE(eventually(
        [&] {
            at_save = saved();
            return at_save.holds("during-import");
        },
        30s))
        << "the host never reached the vault file";
    EXPECT_EQ(at_save.known, 0u) << "the import was over before the host was saved, or a save "
                                    "carried a part of it";
    screenshot("local_known_hosts_2_host_saved_during_import.png");
    key(window, "ctrl+6");
    settle();
    screenshot("local_known_hosts_2b_progress.png");
    Saved after;
    EXPECT_TRUE(eventually(
        [&] {
            after = saved();
            return after.known != 0;
        },
        60s));
    EXPECT_EQ(after.known, 250'000u);
    EXPECT_TRUE(after.holds("during-import"));
    key(window, "ctrl+6");
    settle(1s);
    screenshot("local_known_hosts_3_imported.png");
    expect_exit_by(window, "ctrl+shift+q");
}

// Quitting while the import runs asks first, then ends the program: the host added meanwhile is
// in the vault file, and the import is there whole or not at all.
TEST_F(LocalFiles, QuittingDuringTheImportKeepsTheEditAndNoHalfImport)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    display_ = display;
    auto window = importing(1'000'000, 250'000);
    add_host(window, "10.8.8.9", "before-quit");
    ASSERT_TRUE(eventually([&] { return saved().holds("before-quit"); }, 30s));
    key(window, "ctrl+shift+q");
    settle(700ms);
    // An import that ended already lets the program quit at once; else it asks.
    if (running()) {
        screenshot("local_known_hosts_4_quit_question.png");
        click(window, QUIT_ANYWAY_X, QUIT_ANYWAY_Y);
    }
    auto ended = instance_->wait(15s);
    EXPECT_FALSE(ended.timed_out);
    EXPECT_EQ(ended.status, 0) << instance_->err();
    const auto left = saved();
    ASSERT_TRUE(left.read);
    EXPECT_TRUE(left.holds("before-quit"));
    EXPECT_TRUE(left.known == 0 || left.known == 250'000u) << left.known;
}

// A million lines of distinct hosts is more than a vault file holds: refused whole, and said
// why; the same file's import cancelled leaves the vault without a key of it.
TEST_F(LocalFiles, AKnownHostsImportTooLargeOrCancelledLeavesTheVaultAsItWas)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    display_ = display;
    auto window = importing(1'000'000, 1'000'000);
    EXPECT_TRUE(eventually([&] { return logged("would take the vault past 64 MiB") > 0; }, 60s))
        << instance_->err();
    screenshot("local_known_hosts_5_too_large.png");
    EXPECT_EQ(saved().known, 0u);

    click(window, IMPORT_X, IMPORT_Y);
    settle(500ms);
    screenshot("local_known_hosts_6_before_cancel.png");
    click(window, IMPORT_X, IMPORT_Y); // "Cancel import" stands where the button was
    settle(2s);
    screenshot("local_known_hosts_7_cancelled.png");
    add_host(window, "10.8.8.10", "after-cancel");
    ASSERT_TRUE(eventually([&] { return saved().holds("after-cancel"); }, 30s));
    EXPECT_EQ(saved().known, 0u);
    EXPECT_EQ(logged("would take the vault past 64 MiB"), 1u) << "the cancelled import ran on";
    expect_exit_by(window, "ctrl+shift+q");
}

} // namespace
