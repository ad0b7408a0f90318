// The torvane program on a disk that stops answering, driven through the X server from a fresh
// data folder: every write, sync and rename under the data folder is held while the test holds
// it (the LD_PRELOAD shim torvane/tests/tools/slow_disk.c, whose log says when one waits), so
// nothing depends on how slow the machine is. With the disk held, a host saved from the form, the
// Activity bar shown (session.json), a quit and a lock leave the window answering: keys typed
// into a local shell still reach it, judged by the file the shell writes; the status bar says
// "Saving…" (its amber dot), and "Saved" (green) once the disk answers. Quit and the unlock after
// a lock wait for the writes and end with them in the files, read outside the program. A disk
// that fails says "Not saved" (red), and the retry saves once it answers. Screenshots of the
// steps are saved. A change the disk refused outlives a lock and the unlock that follows.
// Skipped without TEST_DISPLAY.

#include "testing/server_env.hpp"

#include "tarvo-core/model/host_rows.hpp"
#include "tarvo-core/vault/open.hpp"
#include "torvane/tests/x11/keyboard_window.hpp"

#include <algorithm>
#include <cstdlib>

namespace {

using namespace torvane_x11;

// The dark theme's status colours: a save on its way, all saved, a failed save.
constexpr std::uint32_t SAVING = 0xe0b552, SAVED = 0x5fd0a0, NOT_SAVED = 0xf0a4aa;
constexpr int WINDOW_WIDTH = 1180, WINDOW_HEIGHT = 740, STATUS_BAR = 28;

class SlowDisk : public KeyboardWindow {
protected:
    SlowDisk()
        : KeyboardWindow("slow_disk")
    {
    }
    void SetUp() override
    {
        KeyboardWindow::SetUp();
        control_ = dir_ / "disk";
        fs::create_directories(control_);
        extra_env_["LD_PRELOAD"] = TORVANE_SLOW_DISK;
        extra_env_["TORVANE_SLOW_DISK_DIR"] = data_.string();
        extra_env_["TORVANE_SLOW_DISK_CONTROL"] = control_.string();
        // A sanitizer build would refuse a library loaded before its own.
        extra_env_["ASAN_OPTIONS"] = "verify_asan_link_order=0";
    }
    void TearDown() override
    {
        release();
        KeyboardWindow::TearDown();
    }

    void hold() { std::ofstream(control_ / "hold").flush(); }
    void release()
    {
        std::error_code ignored;
        fs::remove(control_ / "hold", ignored);
    }
    void fail(bool on)
    {
        if (on)
            std::ofstream(control_ / "fail").flush();
        else
            fs::remove(control_ / "fail");
    }
    /// Whether the shim holds (or held) an operation on a file whose path holds `name`.
    bool disk_holds(const std::string& name)
    {
        return eventually(
            [&] { return read_file(control_ / "log").find(name) != std::string::npos; }, 20s);
    }

    /// The window: a new vault, a local shell in a tab (left again for the Hosts page).
    std::string window_with_a_shell()
    {
        start();
        auto window = wait_for_window();
        EXPECT_FALSE(window.empty()) << instance_->err();
        new_vault(window);
        key(window, "ctrl+shift+t");
        EXPECT_TRUE(eventually([&] { return shells() == 1; })) << instance_->err();
        settle(1000ms);
        EXPECT_TRUE(shell_takes_keys(window, "first")) << instance_->err();
        key(window, "ctrl+1");
        settle();
        return window;
    }
    std::size_t shells()
    {
        auto [status, out]
            = sh("pgrep -P " + std::to_string(instance_->pid()) + " -x bash | wc -l");
        return status == 0 ? std::size_t(std::stoul(out)) : 0;
    }
    /// Types a command into the shell of the tab shown and waits (within a bound) for the file
    /// it writes: the window took the keys and handed them on.
    bool shell_takes_keys(const std::string& window, const std::string& name)
    {
        const auto marker = dir_ / ("typed-" + name);
        type(window, "echo " + name + " > " + marker.string());
        key(window, "Return");
        return eventually([&] { return read_file(marker) == name + "\n"; }, 15s);
    }
    /// A new host from the form of Ctrl+Shift+H, saved with Return.
    void save_new_host(const std::string& window, const std::string& name)
    {
        key(window, "ctrl+shift+h");
        settle();
        type(window, "10.20.30.40");
        key(window, "Tab");
        type(window, name);
        key(window, "Return");
    }
    /// The names of the hosts in the vault file, read outside the program.
    std::vector<std::string> hosts_in_file()
    {
        std::vector<std::string> out;
        auto path = tarvo_core::vault::profile_path(data_, "Personal");
        if (!path)
            return out;
        auto vault = tarvo_core::vault::open_inner(*path, KEYBOARD_PASSWORD, "test-reader", false);
        if (!vault)
            return out;
        if (auto hosts = tarvo_core::model::hosts(**vault))
            for (const auto& h : *hosts)
                out.push_back(h.name);
        return out;
    }
    bool file_has_host(const std::string& name)
    {
        auto names = hosts_in_file();
        return std::find(names.begin(), names.end(), name) != names.end();
    }
    /// Pixels of about `colour` (the smoothed edges of its dot and word too) in the status bar's
    /// left half, where the save's dot and word are (the sessions' green dot at its very start
    /// left out).
    int save_pixels(const std::string& window, std::uint32_t colour)
    {
        const auto [left, top] = window_origin(window);
        const auto screen = grab_screen();
        auto near = [colour](std::uint32_t c) {
            for (int shift : { 0, 8, 16 })
                if (std::abs(int((c >> shift) & 0xff) - int((colour >> shift) & 0xff)) > 24)
                    return false;
            return true;
        };
        int n = 0;
        for (int y = top + WINDOW_HEIGHT - STATUS_BAR; y < top + WINDOW_HEIGHT; ++y)
            for (int x = left + 60; x < left + WINDOW_WIDTH / 2; ++x)
                if (x >= 0 && y >= 0 && x < screen.width && y < screen.height
                    && near(screen.at(x, y)))
                    ++n;
        return n;
    }
    bool status_says(const std::string& window, std::uint32_t colour)
    {
        return eventually([&] { return save_pixels(window, colour) >= 15; }, 20s);
    }

    fs::path control_;
};

TEST_P(SlowDisk, AHostSavedAndTheActivityBarShownWhileTheDiskHoldsLeaveTheWindowAnswering)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    display_ = display;
    auto window = window_with_a_shell();
    if (HasFailure())
        return;

    hold();
    save_new_host(window, "held-host");
    ASSERT_TRUE(disk_holds("Personal.torvane")) << "the save never reached the disk";
    EXPECT_TRUE(status_says(window, SAVING)) << "the status bar does not say Saving…";
    shot("1_host_saving");
    // Back on the tab (the stop before the vault's), the shell takes what is typed.
    key(window, "ctrl+Prior");
    EXPECT_TRUE(shell_takes_keys(window, "while-the-vault-waits")) << instance_->err();
    // The Activity bar's switch is kept in session.json, written behind the window too.
    key(window, "ctrl+shift+j");
    ASSERT_TRUE(disk_holds("session.json")) << "session.json never reached the disk";
    EXPECT_TRUE(shell_takes_keys(window, "while-the-settings-wait")) << instance_->err();
    shot("2_settings_waiting");
    EXPECT_FALSE(file_has_host("held-host")) << "the disk was not held";

    release();
    EXPECT_TRUE(eventually([&] { return file_has_host("held-host"); }, 20s));
    EXPECT_TRUE(eventually([&] {
        return read_file(data_ / "session.json").find("\"activity_open\": true")
            != std::string::npos;
    }));
    EXPECT_TRUE(status_says(window, SAVED)) << "the status bar does not say Saved";
    EXPECT_TRUE(eventually([&] { return save_pixels(window, SAVING) == 0; }));
    shot("3_saved");
    expect_exit_by(window, "ctrl+shift+q");
}

// Quit while the vault's last change waits for the disk: the program goes on (the window says
// it waits, and answers keys) and ends once the change is in the file.
TEST_P(SlowDisk, QuitWaitsForTheDiskWithTheWindowAnswering)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    display_ = display;
    auto window = window_with_a_shell();
    if (HasFailure())
        return;

    hold();
    save_new_host(window, "last-host");
    ASSERT_TRUE(disk_holds("Personal.torvane"));
    key(window, "ctrl+Prior");
    settle();
    key(window, "ctrl+shift+q");
    settle(1500ms);
    EXPECT_FALSE(visible_window().empty()) << "quit did not wait for the disk";
    EXPECT_TRUE(shell_takes_keys(window, "while-quit-waits")) << instance_->err();
    EXPECT_TRUE(status_says(window, SAVING));
    shot("4_quit_waits");

    release();
    auto ended = instance_->wait(30s);
    EXPECT_FALSE(ended.timed_out) << instance_->err();
    EXPECT_EQ(ended.status, 0) << instance_->err();
    EXPECT_TRUE(file_has_host("last-host"));
}

// A lock while the change waits for the disk: the unlock card shows at once and says Saving…;
// the unlock typed then waits for the file (off the window's thread) and brings the tab back.
TEST_P(SlowDisk, ALockShowsTheUnlockCardAtOnceAndTheUnlockWaitsForTheFile)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    display_ = display;
    auto window = window_with_a_shell();
    if (HasFailure())
        return;

    hold();
    save_new_host(window, "locked-host");
    ASSERT_TRUE(disk_holds("Personal.torvane"));
    key(window, "ctrl+Prior");
    settle();
    key(window, "ctrl+alt+shift+v");
    settle();
    key(window, "End");
    key(window, "Return");
    ASSERT_TRUE(primary_box()) << "the unlock card does not show\n" << instance_->err();
    EXPECT_TRUE(status_says(window, SAVING));
    shot("5_locked_saving");
    type(window, KEYBOARD_PASSWORD);
    key(window, "Return");
    settle(1000ms);
    EXPECT_FALSE(file_has_host("locked-host")) << "the disk was not held";

    release();
    EXPECT_TRUE(eventually([&] { return file_has_host("locked-host"); }, 20s));
    EXPECT_TRUE(eventually([&] { return !grab_screen().box_of(primary_fill(), 200); }, 30s))
        << "the unlock did not go through\n"
        << instance_->err();
    settle(500ms);
    EXPECT_TRUE(shell_takes_keys(window, "after-the-unlock")) << instance_->err();
    shot("6_unlocked");
    expect_exit_by(window, "ctrl+shift+q");
}

// A disk that refuses the writes: the host stays in the window, the status bar says Not saved,
// and once the disk takes writes again the retry puts the host into the file.
TEST_P(SlowDisk, AFailingDiskSaysNotSavedAndTheRetrySavesOnceItAnswers)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    display_ = display;
    start();
    auto window = wait_for_window();
    ASSERT_FALSE(window.empty()) << instance_->err();
    new_vault(window);

    fail(true);
    save_new_host(window, "refused-host");
    EXPECT_TRUE(status_says(window, NOT_SAVED)) << "the status bar does not say Not saved";
    shot("7_not_saved");
    EXPECT_FALSE(file_has_host("refused-host"));

    fail(false);
    EXPECT_TRUE(eventually([&] { return file_has_host("refused-host"); }, 30s));
    EXPECT_TRUE(status_says(window, SAVED));
    shot("8_saved_by_the_retry");
    expect_exit_by(window, "ctrl+shift+q");
}

// A change the disk refused, then a lock and an unlock of the same vault: the unlock goes on
// with the vault that holds the change (the file lacks it), so the retry still puts it into the
// file once the disk takes writes again.
TEST_P(SlowDisk, AChangeTheDiskRefusedOutlivesALockAndTheUnlock)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    display_ = display;
    start();
    auto window = wait_for_window();
    ASSERT_FALSE(window.empty()) << instance_->err();
    new_vault(window);

    fail(true);
    save_new_host(window, "kept-host");
    ASSERT_TRUE(status_says(window, NOT_SAVED)) << "the status bar does not say Not saved";
    key(window, "Escape");
    settle();
    key(window, "ctrl+alt+shift+v");
    settle();
    key(window, "End");
    key(window, "Return");
    ASSERT_TRUE(primary_box()) << "the unlock card does not show\n" << instance_->err();
    EXPECT_TRUE(status_says(window, NOT_SAVED));
    type(window, KEYBOARD_PASSWORD);
    key(window, "Return");
    EXPECT_TRUE(eventually([&] { return !grab_screen().box_of(primary_fill(), 200); }, 30s))
        << "the unlock did not go through\n"
        << instance_->err();
    settle(500ms);
    shot("9_unlocked_not_saved");
    EXPECT_FALSE(file_has_host("kept-host"));

    fail(false);
    EXPECT_TRUE(eventually([&] { return file_has_host("kept-host"); }, 30s))
        << "the change was lost with the lock";
    EXPECT_TRUE(status_says(window, SAVED));
    shot("10_saved_after_the_unlock");
    expect_exit_by(window, "ctrl+shift+q");
}

INSTANTIATE_TEST_SUITE_P(Dark, SlowDisk, ::testing::Values("dark"));

} // namespace
