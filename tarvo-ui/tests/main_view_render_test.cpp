// The window root: what fills the window, the remembered size of the primary window, input
// times, and vault transfer files dropped from the desktop.

#include "tarvo-core/runtime/blocking.hpp"
#include "tarvo-core/vault/transfer/devices.hpp"
#include "tarvo-ui/tests/main_view_fixture.hpp"

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>

namespace tarvo_ui::view::testing {
namespace {

    // The password of the vaults made in these tests. drop_transfer reads its source vault with it
    // too, so that vault must have been made with the same one.
    const std::string GOOD = "correct horse";

    class WindowRoot : public MainViewTest {
    protected:
        ui::TestView<TarvoView> open_unlocked(UiSession s = quiet_session())
        {
            // The vault has to be on disk before the unlock below names it.
            make_vault(dir.path, "Home", GOOD);
            auto win = open(std::move(s));
            win.update([&](TarvoView& v, ui::Context<TarvoView>& cx) {
                v.start_unlock("Home", tarvo_base::SecretString(GOOD), false, cx);
            });
            return win;
        }
        /// A transfer file of the vault `name` of the data folder `from`, sealed with
        /// `passphrase`, dropped onto the window.
        void drop_transfer(ui::TestView<TarvoView>& win, const std::filesystem::path& from,
            const std::string& name, const std::string& passphrase)
        {
            namespace vd = tarvo_core::vault::devices;
            // Reads the vault from its folder rather than from the window, so the source may be
            // one the window has locked or one in another data folder.
            auto vault = vd::read_vault(from, name, GOOD);
            // A failing ASSERT returns only from this helper. Callers therefore wrap the call in
            // ASSERT_NO_FATAL_FAILURE, or the test would go on without a dropped file.
            ASSERT_TRUE(vault) << vault.error().message();
            const auto bundle
                = vd::bundle_of({ std::move(*vault) }, true, "elsewhere", vd::now_ms());
            auto bytes = tarvo_core::vault::transfer::pack_file(
                bundle, tarvo_base::SecretString(passphrase));
            ASSERT_TRUE(bytes) << bytes.error().message();
            const auto file = dir.path / "carried.tvvault";
            // The stream is a temporary that is destroyed at the end of this statement, so the
            // file is flushed and closed before the drop hands its path to the window. Binary mode
            // keeps the sealed bytes free of newline translation.
            std::ofstream(file, std::ios::binary)
                .write(
                    reinterpret_cast<const char*>(bytes->data()), std::streamsize(bytes->size()));
            win.simulate_file_drop({ file }, { 700, 400 });
            t.run_until_parked();
        }
        /// Waits until the import dialog is in its second step; false after 30 s.
        bool wait_for_second_step(ui::TestView<TarvoView>& win)
        {
            // Measured in real time, not on the test clock, because the file is read on pool
            // threads that the test clock does not drive.
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (std::chrono::steady_clock::now() < end) {
                // Lets the window take in what the pool has finished since the last look; sleeping
                // alone would never move the dialog on.
                t.run_until_parked();
                // The dialog is tested first because it may not be there yet. std::get then
                // requires it to be the import dialog and throws for another kind.
                if (win.read([](const TarvoView& v) {
                        return v.devices.dialog
                            && std::get<vault::devices::ImportDialog>(*v.devices.dialog).opened;
                    }))
                    return true;
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            return false;
        }
    };

    TEST_F(WindowRoot, LockedWindowShowsChromeAroundTheUnlockCard)
    {
        auto win = open(quiet_session());
        EXPECT_TRUE(win.find("torvane_window"));
        EXPECT_TRUE(win.find("title_strip"));
        EXPECT_TRUE(win.find("unlock_card"));
        EXPECT_TRUE(win.find_text("Locked"));
        auto strip = win.bounds_of("title_strip");
        EXPECT_EQ(strip.size.height, 44.0F);
        EXPECT_EQ(win.bounds_of("torvane_window").size.height, 800.0F);
    }

    TEST_F(WindowRoot, ThePrimaryWindowRemembersItsSizeBeyondOnePixel)
    {
        UiSession s = quiet_session();
        // The remembered size equals the one the window opens with, so opening it gives no reason
        // to save.
        s.window_width = 1200;
        s.window_height = 800;
        auto win = open(s);
        EXPECT_FALSE(std::filesystem::exists(dir.path / "session.json"))
            << "an unchanged size writes nothing";
        // The width is off by 0.5 and the height by exactly 1. Neither is more than one pixel, so
        // nothing is written.
        win.window().set_viewport_size({ 1200.5F, 801.0F });
        t.run_until_parked();
        EXPECT_FALSE(std::filesystem::exists(dir.path / "session.json"));
        // The width is now 2 away from the remembered 1200, which is enough by itself: both
        // dimensions are saved although the height is back at 800.
        win.window().set_viewport_size({ 1202, 800 });
        t.run_until_parked();
        auto saved = tarvo_state::session::load();
        EXPECT_EQ(saved.window_width, 1202.0F);
        EXPECT_EQ(saved.window_height, 800.0F);
    }

    TEST_F(WindowRoot, ASecondWindowNeverWritesTheSize)
    {
        auto first = open_unlocked();
        auto second
            = open(quiet_session(), first.read([](const TarvoView& v) { return v.share(); }));
        // Clears away a file that earlier steps may have written, so one found at the end can only
        // come from the resize. Removing a file that does not exist is no error.
        std::filesystem::remove(dir.path / "session.json");
        second.window().set_viewport_size({ 1000, 700 });
        t.run_until_parked();
        EXPECT_FALSE(std::filesystem::exists(dir.path / "session.json"));
    }

    TEST_F(WindowRoot, OnlyLeftPressesAndUnconsumedKeysMoveTheInputTime)
    {
        auto win = open_unlocked();
        auto input_time = [&] { return win.read([](const TarvoView& v) { return v.last_input; }); };
        ui::Instant start = input_time();
        // Without this step a press that wrongly counted would record the same instant as the
        // start, and the equality check could not notice it.
        t.advance_clock(std::chrono::seconds(5));
        win.click_at({ 700, 400 }, ui::MouseButton::Right);
        win.click_at({ 700, 400 }, ui::MouseButton::Middle);
        EXPECT_EQ(input_time(), start);
        win.click_at({ 700, 400 });
        ui::Instant clicked = input_time();
        EXPECT_GT(clicked, start);
        // The clock moves again because the last check asks for a time strictly later than the
        // click.
        t.advance_clock(std::chrono::seconds(5));
        win.simulate_keystrokes("f5");
        EXPECT_GT(input_time(), clicked);
    }

    TEST_F(WindowRoot, AKeyTheFocusedInputConsumesDoesNotMoveTheInputTime)
    {
        auto win = open(quiet_session());
        ui::Instant start = win.read([](const TarvoView& v) { return v.last_input; });
        t.advance_clock(std::chrono::seconds(5));
        win.simulate_keystrokes("backspace"); // the focused password input's own key
        // Unlike the "f5" of the test before, this key is used up by the input and leaves the time
        // as it was, even with the clock five seconds on.
        EXPECT_EQ(win.read([](const TarvoView& v) { return v.last_input; }), start);
    }

    // Every thread of the blocking pool held until release(): work posted meanwhile waits.
    class HeldPool {
    public:
        // Posts one job for each pool thread. A job blocks its thread, so all of them can have
        // started only when every thread is taken. The constructor waits for that count; if it
        // returned sooner, work posted next could still find a free thread.
        HeldPool()
        {
            for (std::size_t i = 0; i < tarvo_core::runtime::BLOCKING_THREADS; ++i)
                tarvo_core::runtime::post_blocking([this] {
                    std::unique_lock lock(m_);
                    ++started_;
                    changed_.notify_all();
                    // Waiting gives up the mutex, which lets the other jobs count themselves and
                    // the constructor check the total.
                    changed_.wait(lock, [&] { return open_; });
                });
            std::unique_lock lock(m_);
            changed_.wait(lock, [&] { return started_ == tarvo_core::runtime::BLOCKING_THREADS; });
        }
        // Also opens the pool when a failed ASSERT leaves the test before its own release() call;
        // the held threads would otherwise keep waiting.
        ~HeldPool() { release(); }
        void release()
        {
            // The flag changes under the mutex, so a job cannot test it as false and then miss the
            // notification before it sleeps.
            std::lock_guard lock(m_);
            open_ = true;
            changed_.notify_all();
        }

    private:
        std::mutex m_;
        std::condition_variable changed_;
        // Guarded by m_, like open_, since the pool threads and the test thread both touch it.
        std::size_t started_ = 0;
        bool open_ = false;
    };

    // A file whose vault has a namesake here that is locked: its password field names it. The
    // passphrase and Enter are typed while the file is still being read: the unlock runs once it
    // has been read.
    TEST_F(WindowRoot, ALockedVaultOfADroppedFileAsksForItsPasswordByName)
    {
        // Made in the window's own data folder, which is also where the dropped file is built
        // from. That gives the file its namesake, and it stays locked because open_unlocked
        // unlocks only "Home".
        make_vault(dir.path, "Work", GOOD);
        auto win = open_unlocked();
        const std::string passphrase = "Tundra-Lantern-42";
        // Taken before the drop, so that reading the file cannot finish before the passphrase and
        // Enter have been typed.
        HeldPool held;
        ASSERT_NO_FATAL_FAILURE(drop_transfer(win, dir.path, "Work", passphrase));
        // The passphrase field has the focus: Enter unlocks the file.
        win.simulate_input(passphrase);
        win.simulate_keystrokes("enter");
        // Has to come before the wait, which would otherwise run its full 30 seconds with the pool
        // still held.
        held.release();
        ASSERT_TRUE(wait_for_second_step(win));
        auto placeholder = win.read([&](const TarvoView& v) -> std::optional<std::string> {
            const auto& d = std::get<vault::devices::ImportDialog>(*v.devices.dialog);
            // An empty list or a vault without a password field gives no value, so the comparison
            // below fails cleanly instead of reading past the end.
            if (d.opened->incoming.empty() || !d.opened->incoming[0].password)
                return std::nullopt;
            return d.opened->incoming[0].password->read(t.app()).placeholder;
        });
        EXPECT_EQ(placeholder, std::optional<std::string>("Password for Work"));
        // Its password field takes the keys.
        win.simulate_input("typed");
        win.read([&](const TarvoView& v) {
            const auto& d = std::get<vault::devices::ImportDialog>(*v.devices.dialog);
            EXPECT_EQ(components::input_text(t.app(), *d.opened->incoming[0].password), "typed");
        });
    }

    // A file whose only vault is new here: the second step has no field at all, and the
    // passphrase field it no longer shows takes none of the keys typed there (they would set
    // the new vault's password unseen).
    TEST_F(WindowRoot, TheSecondStepOfAnImportLeavesTheHiddenPassphraseAlone)
    {
        // A second data folder: "Travel" exists only there, so the import finds no vault of that
        // name beside the window's "Home".
        const auto elsewhere = dir.path / "elsewhere";
        make_vault(elsewhere, "Travel", GOOD);
        auto win = open_unlocked();
        const std::string passphrase = "Tundra-Lantern-42";
        ASSERT_NO_FATAL_FAILURE(drop_transfer(win, elsewhere, "Travel", passphrase));
        win.simulate_input(passphrase);
        win.simulate_keystrokes("enter");
        ASSERT_TRUE(wait_for_second_step(win));
        // If the passphrase field still had the focus, the text and the backspace would turn it
        // into "Tundra-Lantern-42unsee", which the comparison below would catch.
        win.simulate_input("unseen");
        win.simulate_keystrokes("backspace");
        t.run_until_parked();
        win.read([&](const TarvoView& v) {
            const auto& d = std::get<vault::devices::ImportDialog>(*v.devices.dialog);
            EXPECT_EQ(components::input_text(t.app(), d.passphrase), passphrase);
            EXPECT_FALSE(win.window().is_focused(components::input_focus(t.app(), d.passphrase)));
        });
    }

    TEST_F(WindowRoot, DroppedTransferFilesOpenTheImportForTheFirstOne)
    {
        auto win = open_unlocked();
        // The file the Import dialog opened on, if one opened.
        auto dropped = [&](std::vector<std::filesystem::path> paths) {
            // Drops the dialog of the previous call, so the path returned can only come from this
            // drop.
            win.update([](TarvoView& v, ui::Context<TarvoView>&) { v.devices.dialog.reset(); });
            win.simulate_file_drop(std::move(paths), { 700, 400 });
            return win.read([](const TarvoView& v) -> std::optional<std::filesystem::path> {
                if (!v.devices.dialog)
                    return std::nullopt;
                return std::get<vault::devices::ImportDialog>(*v.devices.dialog).path;
            });
        };
        // The first file with the right extension wins, not the first file: the text file is
        // passed over, capitals in the extension are accepted, and the later match is ignored.
        EXPECT_EQ(dropped({ "/tmp/notes.txt", "/tmp/Backup.TVVAULT", "/tmp/second.tvvault" }),
            std::optional<std::filesystem::path>("/tmp/Backup.TVVAULT"));
        EXPECT_FALSE(dropped({ "/tmp/.tvvault" }).has_value())
            << "a name that is only the extension";
        EXPECT_FALSE(dropped({ "/tmp/plain.txt" }).has_value());
        win.update([](TarvoView& v, ui::Context<TarvoView>& cx) {
            v.view = MainView::files();
            // Asks for a new frame, so that the drop below meets the files page and not the vault
            // page drawn before.
            cx.notify();
        });
        EXPECT_FALSE(dropped({ "/tmp/b.tvvault" }).has_value())
            << "only the vault pages take drops";
    }

    TEST_F(WindowRoot, ADropOnALockedWindowDoesNothing)
    {
        auto win = open(quiet_session());
        win.simulate_file_drop({ "/tmp/b.tvvault" }, { 700, 400 });
        win.read([](const TarvoView& v) {
            // The drop is ignored without a message: neither an error nor a dialog appears.
            EXPECT_FALSE(v.vault_views.error.has_value());
            EXPECT_FALSE(v.devices.dialog.has_value());
        });
    }

} // namespace
} // namespace tarvo_ui::view::testing
