// Locking the vault on request and after idle time (on the harness's virtual clock), and
// shutting the SSH core down.

#include "testing/env_guard.hpp"

#include "tarvo-core/vault/keyring.hpp"
#include "tarvo-ui/tests/main_view_fixture.hpp"
#include "tarvo-ui/tray_state.hpp"
#include "tarvo-ui/view/overlay_window.hpp"
#include "tarvo-ui/view/palette/palette.hpp"
#include "tarvo-ui/view/session_window.hpp"
#include "tarvo-ui/view/sessions/local_tab.hpp"
#include "tarvo-ui/view/sessions/tab_ops.hpp"
#include "tarvo-ui/view/vault/workspaces/operations.hpp"
#include "tarvo-ui/view/workspace_window.hpp"

#include <chrono>
#include <fstream>
#include <thread>

namespace tarvo_ui::view::testing {
namespace {

    using namespace std::chrono_literals;

    // Runs a TarvoView on a virtual clock and checks when its vault closes, what the unlock screen
    // then holds, and what comes back after the password. Idle time counts from last_input and is
    // measured against the session's lock_after_minutes, unless keep_unlocked is set; an explicit
    // lock goes through lock_vault_for. A lock clears v.vault but leaves v.core and the tabs in
    // place, so unlocking the same profile resumes them, while drop_core is what removes the core.
    // Tests with real shells or a keyring lookup also wait in real time, because advancing the
    // virtual clock does not move those.
    const std::string GOOD = "correct horse";

    class Locking : public MainViewTest {
    protected:
        // Makes the "Home" vault file, opens a window with the given session and unlocks it. A
        // second window on the same vault goes through open() and start_unlock instead, since the
        // file is already there.
        ui::TestView<TarvoView> open_unlocked(UiSession s)
        {
            make_vault(dir.path, "Home", GOOD);
            auto win = open(std::move(s));
            win.update([&](TarvoView& v, ui::Context<TarvoView>& cx) {
                v.start_unlock("Home", tarvo_base::SecretString(GOOD), false, cx);
            });
            win.read([](const TarvoView& v) { EXPECT_TRUE(v.vault.has_value()); });
            return win;
        }
        // Zero minutes turns the idle lock off, and keep_unlocked overrides any number of minutes.
        static UiSession locking_after(std::uint32_t minutes, bool keep_unlocked = false)
        {
            UiSession s;
            s.keep_unlocked = keep_unlocked;
            s.lock_after_minutes = minutes;
            return s;
        }
        // Judged by the missing vault alone, so a window that was never unlocked counts as locked
        // too.
        bool locked(const ui::TestView<TarvoView>& win)
        {
            return win.read([](const TarvoView& v) { return !v.vault.has_value(); });
        }
    };

    TEST_F(Locking, NeverLocksWhenOffOrKeptUnlocked)
    {
        auto never = open_unlocked(locking_after(0));
        // Has a limit of one minute that would have passed many times over in the three hours
        // below; keep_unlocked alone holds it open.
        auto kept = open(locking_after(1, true));
        kept.update([&](TarvoView& v, ui::Context<TarvoView>& cx) {
            v.start_unlock("Home", tarvo_base::SecretString(GOOD), false, cx);
        });
        t.advance_clock(3h);
        EXPECT_FALSE(locked(never));
        EXPECT_FALSE(locked(kept));
    }

    TEST_F(Locking, LocksAtTheFirstCheckAfterTheIdleMinutes)
    {
        auto win = open_unlocked(locking_after(1));
        // Input at 30 s; the checks at 60 s and 90 s see 30 s and 60 s of idle time.
        t.advance_clock(30s);
        // Sets the idle start directly, without an input event, so the deadline moves from 60 s to
        // 90 s on the virtual clock.
        win.update([&](TarvoView& v, ui::Context<TarvoView>&) { v.last_input = t.app().now(); });
        t.advance_clock(30s);
        EXPECT_FALSE(locked(win)) << "30 s idle";
        // The clock now stands at 89 s, one second before the deadline.
        t.advance_clock(29s);
        EXPECT_FALSE(locked(win)) << "59 s idle, no check yet";
        t.advance_clock(1s);
        EXPECT_TRUE(locked(win)) << "the check at 60 s of idle time locks";
    }

    // Where no keyring answers, Settings shows the keep-unlocked choice that is saved and used
    // (on: no idle lock), and turning it off there makes the idle lock fire.
    TEST_F(Locking, WithoutAKeyringTheSecuritySwitchShowsTheChoiceTheIdleLockFollows)
    {
        torvane_testing::EnvGuard env;
        const auto nowhere = "unix:path=" + (dir.path / "no-bus").string();
        // The path lies in the test's own directory, where no bus listens, so the keyring lookup
        // fails whatever the machine offers. It has to be set before the window opens and the
        // lookup starts.
        env.set("DBUS_SESSION_BUS_ADDRESS", nowhere.c_str());
        auto win = open_unlocked(locking_after(5, true));
        win.update([](TarvoView& v, ui::Context<TarvoView>& cx) {
            v.view = MainView::vault();
            v.vault_page = VaultPage::Settings;
            cx.notify();
        });
        win.click_on("Security");
        // The keyring's failure is awaited in real time: each turn runs the pending work and then
        // sleeps briefly. The ten seconds only bound a failing run, and the virtual clock is not
        // advanced, so the wait adds no idle time.
        const auto end = std::chrono::steady_clock::now() + 10s;
        while (!win.find_text(std::string(tarvo_core::vault::keyring::NO_KEYRING))
            && std::chrono::steady_clock::now() < end) {
            t.run_until_parked();
            std::this_thread::sleep_for(10ms);
        }
        // Tells the two ways out of the loop apart, text found or time up, and stops the test in
        // the second case.
        ASSERT_TRUE(win.find_text(std::string(tarvo_core::vault::keyring::NO_KEYRING)));
        EXPECT_TRUE(win.find_text(
            "Not while the vault is kept unlocked: turn that off to lock it when idle."))
            << "the switch shows the saved choice: on";
        // One minute past the limit of five, so it is the kept-unlocked choice that prevents the
        // lock here.
        t.advance_clock(6min);
        EXPECT_FALSE(locked(win)) << "kept unlocked, as the switch says";

        // Back at the computer (input resets the idle time), the switch goes off.
        win.update([&](TarvoView& v, ui::Context<TarvoView>&) { v.last_input = t.app().now(); });
        // With the idle start reset at virtual minute 6, the limit of five minutes now ends at
        // minute 11.
        win.click_on("keep_unlocked");
        t.run_until_parked();
        // Read back through the session store, not from the view, to show that the switch has
        // saved its choice.
        EXPECT_FALSE(tarvo_state::session::load().keep_unlocked);
        EXPECT_TRUE(
            win.find_text("Idle time before the vault locks and asks for the password again."));
        // Minute 10:59 on the virtual clock; the next second completes the five minutes.
        t.advance_clock(4min + 59s);
        EXPECT_FALSE(locked(win));
        t.advance_clock(1s);
        EXPECT_TRUE(locked(win)) << "five minutes without input after the switch went off";
    }

    // The timer sleeps until the idle deadline, not to a fixed check period.
    TEST_F(Locking, LocksAtTheIdleDeadlineOfTheCurrentSetting)
    {
        // The input at 45 s puts the deadline at 105 s. That is no multiple of 30 s or 60 s, so a
        // timer with such a fixed period would lock only at 120 s and fail the last check.
        auto win = open_unlocked(locking_after(1));
        t.advance_clock(45s);
        win.update([&](TarvoView& v, ui::Context<TarvoView>&) { v.last_input = t.app().now(); });
        // The clock stands at 104 s, past the first deadline of 60 s, which the input has made
        // void.
        t.advance_clock(59s);
        EXPECT_FALSE(locked(win)) << "59 s after the input";
        t.advance_clock(1s);
        EXPECT_TRUE(locked(win)) << "60 s after the input";
    }

    TEST_F(Locking, LockingTurnedOnWhileUnlockedCountsFromTheLastInput)
    {
        auto later = open_unlocked(locking_after(0));
        // Ten minutes with the lock off. They must not count once it is turned on, which is why
        // the idle start is moved below.
        t.advance_clock(10min);
        EXPECT_FALSE(locked(later));
        later.update([&](TarvoView& v, ui::Context<TarvoView>& cx) {
            v.last_input = t.app().now();
            v.session.lock_after_minutes = 2;
            // The setting is written straight into the field, so this call is what tells the
            // window about the change while no idle limit is running.
            cx.notify();
        });
        // 119 s is one second short of the two minutes set above.
        t.advance_clock(119s);
        EXPECT_FALSE(locked(later));
        t.advance_clock(1s);
        EXPECT_TRUE(locked(later));
    }

    TEST_F(Locking, InputThatReachesTheRootMovesTheIdleStart)
    {
        auto win = open_unlocked(locking_after(1));
        // Four rounds of 30 s make 120 s, twice the limit, yet no gap between two clicks exceeds
        // 30 s. Here the click itself has to move last_input; the test does not write it.
        for (int i = 0; i < 4; ++i) {
            t.advance_clock(30s);
            win.click_at({ 600, 400 }); // an empty area of the page
        }
        EXPECT_FALSE(locked(win));
        // The last click was at 120 s, so the lock falls at 180 s.
        t.advance_clock(60s);
        EXPECT_TRUE(locked(win));
    }

    TEST_F(Locking, InputInAnotherWindowKeepsThisOneOpen)
    {
        auto a = open_unlocked(locking_after(1));
        // Built from a's shared state, which is what ties the two windows together; a window
        // opened without it would not stand for a second window of the same program.
        auto b = open(locking_after(1), a.read([](const TarvoView& v) { return v.share(); }));
        for (int i = 0; i < 4; ++i) {
            t.advance_clock(30s);
            // The keys go to b alone, while 120 s pass for a, twice its limit.
            b.simulate_keystrokes("x");
        }
        EXPECT_FALSE(locked(a));
    }

    TEST_F(Locking, LockPreparesTheUnlockScreenAndKeepsTheCore)
    {
        // Filled beforehand, so that the empty list checked after the lock is a real change.
        t.app().default_global<TrayState>().hosts = { "something" };
        auto win = open_unlocked(locking_after(15));
        // Kept to compare identity: the same manager after lock and unlock means that the core was
        // not rebuilt.
        auto manager = win.read([](const TarvoView& v) { return v.core->manager; });
        win.update([](TarvoView& v, ui::Context<TarvoView>& cx) {
            // Opens overlays and leaves the vault view, so that each reset the lock has to make
            // starts from a state that differs. The page is set to Snippets because that is the
            // one thing here which must survive.
            v.text_prompt.reset();
            with_overlays(v, *v.window, cx, [](ViewOverlays& o) { palette::toggle(o); });
            v.vault_menu = vault_menu::VaultMenuState {};
            v.view = MainView::files();
            v.vault_page = VaultPage::Snippets;
            // Without a target the unlock screen selects the profile that was open, here "Home".
            v.lock_vault_for(std::nullopt, cx);
        });
        win.read([&](const TarvoView& v) {
            EXPECT_FALSE(v.vault.has_value());
            EXPECT_FALSE(v.palette || v.vault_menu || v.text_prompt);
            EXPECT_EQ(v.view, MainView::vault());
            EXPECT_EQ(v.vault_page, VaultPage::Snippets);
            ASSERT_TRUE(v.unlock.has_value());
            EXPECT_FALSE(v.unlock->creating);
            EXPECT_EQ(v.unlock->selected, "Home");
            // The typing further down relies on this focus: it names no field, so the password
            // goes wherever the keys are.
            EXPECT_TRUE(win.window().is_focused(
                components::input_focus(t.app(), v.unlock->password_input)));
            ASSERT_TRUE(v.core.has_value());
            EXPECT_EQ(v.core->manager, manager);
            EXPECT_EQ(v.core_profile, "Home");
        });
        // The tray's host list belongs to the open vault and is emptied along with it.
        EXPECT_TRUE(t.app().default_global<TrayState>().hosts.empty());
        EXPECT_TRUE(win.find_text("Unlock your vault."));
        // Unlocking the same vault again keeps the core and the page.
        win.simulate_input(GOOD);
        win.simulate_keystrokes("enter");
        win.read([&](const TarvoView& v) {
            ASSERT_TRUE(v.vault.has_value());
            EXPECT_EQ(v.core->manager, manager);
            EXPECT_EQ(v.vault_page, VaultPage::Snippets);
        });
    }

    // After an unlock the keys go to what shows: the vault page of a new core, and after a lock
    // of this window the terminal of the tab the lock covered, which shows again.
    TEST_F(Locking, AfterAnUnlockTheTabTheLockCoveredShowsAndItsTerminalTakesTheKeys)
    {
        const auto home = dir.path / "home";
        std::filesystem::create_directories(home);
        // Gives the shell a fixed prompt and no prompt command, so the test does not depend on the
        // start files of whoever runs it. HOME and SHELL must be set before a tab starts its
        // shell.
        std::ofstream(home / ".bash_profile") << "PS1='$ '\nunset PROMPT_COMMAND\n";
        ::setenv("SHELL", "/bin/bash", 1);
        ::setenv("HOME", home.c_str(), 1);
        auto win = open_unlocked(locking_after(15));
        win.read([&](const TarvoView& v) {
            EXPECT_EQ(v.view, MainView::vault());
            EXPECT_TRUE(win.window().is_focused(v.focus)) << "the Hosts page has the keys";
        });
        // Looks for the tab whose terminal has the focus and gives its id, or nothing when the
        // keys are elsewhere, as in the unlock form.
        auto focused_tab = [&] {
            return win.read([&](const TarvoView& v) -> std::optional<std::uint64_t> {
                for (const auto& tab : v.tabs)
                    if (win.window().is_focused(tab.focus))
                        return tab.id;
                return std::nullopt;
            });
        };
        std::uint64_t tab = 0;
        win.update([&](TarvoView& v, ui::Context<TarvoView>& cx) {
            with_session_window(v, *v.window, cx,
                [](sessions::SessionWindow& sw) { sessions::open_local_tab(sw, {}); });
            // A new tab is added at the end, so the last one is the tab just opened.
            tab = v.tabs.back().id;
        });
        t.run_until_parked();
        ASSERT_EQ(focused_tab(), tab);
        // The second round locks a window that has already been restored once, so a covered tab
        // that was remembered only the first time would show up here.
        for (int round = 0; round < 2; ++round) {
            win.update([](TarvoView& v, ui::Context<TarvoView>& cx) {
                v.lock_vault_for(std::nullopt, cx);
            });
            t.run_until_parked();
            // Tests the optional for being empty, not the id for being zero.
            EXPECT_FALSE(focused_tab()) << "the unlock form has the keys";
            win.simulate_input(GOOD);
            win.simulate_keystrokes("enter");
            t.run_until_parked();
            win.read([&](const TarvoView& v) {
                ASSERT_TRUE(v.vault.has_value());
                // The lock had switched the view to the vault, so the session view must have been
                // put back by the unlock.
                EXPECT_EQ(v.view, MainView::session(tab)) << "round " << round;
            });
            EXPECT_EQ(focused_tab(), tab) << "round " << round;
        }
        // The tab runs a real shell, so it is closed before the test and its home directory end.
        win.update([&](TarvoView& v, ui::Context<TarvoView>& cx) {
            with_session_window(v, *v.window, cx,
                [&](sessions::SessionWindow& sw) { sessions::close_tab(sw, tab); });
        });
    }

    // Behind the unlock card the tabs and their shells live on, but nothing reaches them: the
    // tab keys, the strip and typed text act on the card alone, and after the unlock the tabs,
    // the workspace and the shells are as they were.
    TEST_F(Locking, WhileLockedNoKeyOrClickReachesTheSessionsBehindTheCard)
    {
        const auto home = dir.path / "home";
        std::filesystem::create_directories(home);
        std::ofstream(home / ".bash_profile") << "PS1='$ '\nunset PROMPT_COMMAND\n";
        ::setenv("SHELL", "/bin/bash", 1);
        ::setenv("HOME", home.c_str(), 1);
        auto win = open_unlocked(locking_after(15));
        std::vector<std::uint64_t> ids;
        win.update([&](TarvoView& v, ui::Context<TarvoView>& cx) {
            // Three tabs: the first stays on its own as the target for the click on the strip, the
            // other two form the workspace.
            with_session_window(v, *v.window, cx, [](sessions::SessionWindow& sw) {
                for (int i = 0; i < 3; ++i)
                    sessions::open_local_tab(sw, {});
            });
            for (const auto& tab : v.tabs)
                ids.push_back(tab.id);
            // The last two side by side in a workspace, which is shown.
            with_workspaces(v, *v.window, cx, [&](auto& ww) {
                // Puts ids[2] to the right of ids[1], which gives the member order { ids[1],
                // ids[2] } checked after the unlock.
                vault::workspaces::split_pane(
                    ww, ids[2], ids[1], vault::workspaces::DropSide::Right);
            });
        });
        t.run_until_parked();
        // Remembers the exact view, so that the later comparison covers which workspace is shown
        // and not just its kind.
        const auto workspace = win.read([](const TarvoView& v) { return v.view; });
        ASSERT_EQ(workspace.kind, MainView::Kind::Workspace);
        win.update(
            [](TarvoView& v, ui::Context<TarvoView>& cx) { v.lock_vault_for(std::nullopt, cx); });
        t.run_until_parked();

        // A shell that received the text typed below would create this file, so its absence is the
        // proof that nothing came through.
        const auto leaked = home / "leaked";
        win.simulate_keystrokes("ctrl-pagedown ctrl-pageup ctrl-shift-t ctrl-shift-w");
        // This tab is outside the shown workspace, so a click that got through would change the
        // view.
        win.click_on("session_tab#" + std::to_string(ids[0]));
        win.simulate_input("echo x > " + leaked.string());
        win.simulate_keystrokes("enter");
        t.run_until_parked();
        win.read([&](const TarvoView& v) {
            EXPECT_FALSE(v.vault.has_value());
            EXPECT_EQ(v.tabs.size(), 3U) << "no tab opened or closed behind the card";
            EXPECT_EQ(v.view, MainView::vault()) << "the strip showed no tab";
            ASSERT_TRUE(v.unlock.has_value());
            // An error can only come from an attempt to unlock, so it shows where both the text
            // and the Enter went.
            EXPECT_TRUE(v.unlock->error.has_value())
                << "the typing went to the card, whose Enter tried it as a password";
        });

        // The refused text stays in the password field: replaced by the password.
        win.simulate_keystrokes("ctrl-a");
        win.simulate_input(GOOD);
        win.simulate_keystrokes("enter");
        t.run_until_parked();
        win.read([&](const TarvoView& v) {
            ASSERT_TRUE(v.vault.has_value());
            EXPECT_EQ(v.view, workspace) << "the workspace shows again";
            // Must hold before live[0] is read.
            ASSERT_EQ(v.vault_views.workspaces.live.size(), 1U);
            EXPECT_EQ(v.vault_views.workspaces.live[0].members,
                (std::vector<std::uint64_t> { ids[1], ids[2] }));
            EXPECT_EQ(v.tabs.size(), 3U);
        });
        // The focused pane's shell runs what is typed now; what was typed while locked it never
        // saw, or its file would be written before this one.
        const auto done = home / "done";
        win.simulate_input("echo y > " + done.string());
        win.simulate_keystrokes("enter");
        // The shell is a separate process that answers in real time, so the file is polled for up
        // to ten seconds; the loop ends as soon as it appears.
        const auto end = std::chrono::steady_clock::now() + 10s;
        while (!std::filesystem::exists(done) && std::chrono::steady_clock::now() < end) {
            t.run_until_parked();
            std::this_thread::sleep_for(10ms);
        }
        EXPECT_TRUE(std::filesystem::exists(done)) << "the shell took the keys after the unlock";
        EXPECT_FALSE(std::filesystem::exists(leaked));
        win.update([&](TarvoView& v, ui::Context<TarvoView>& cx) {
            with_session_window(v, *v.window, cx, [&](sessions::SessionWindow& sw) {
                // Goes through the saved ids and not v.tabs, which changes as tabs are closed.
                for (auto id : ids)
                    sessions::close_tab(sw, id);
            });
        });
    }

    TEST_F(Locking, UnlockingAnotherProfileBuildsANewCore)
    {
        // Both vault files have the same password, so the profile chosen by the lock is what
        // decides which one opens.
        make_vault(dir.path, "Work", GOOD);
        auto win = open_unlocked(locking_after(15));
        auto manager = win.read([](const TarvoView& v) { return v.core->manager; });
        win.update([](TarvoView& v, ui::Context<TarvoView>& cx) {
            // A page other than Hosts, so that the return to Hosts at the end shows. Unlocking the
            // same profile keeps the page; another profile starts afresh.
            v.vault_page = VaultPage::Logs;
            v.lock_vault_for(LockTarget { LockTarget::Profile { "Work" } }, cx);
        });
        win.read([](const TarvoView& v) { EXPECT_EQ(v.unlock->selected, "Work"); });
        win.simulate_input(GOOD);
        win.simulate_keystrokes("enter");
        win.read([&](const TarvoView& v) {
            ASSERT_TRUE(v.vault.has_value());
            EXPECT_EQ(v.vault->profile, "Work");
            // The core belongs to a profile, so the one built for "Home" must not serve "Work".
            EXPECT_NE(v.core->manager, manager);
            EXPECT_EQ(v.core_profile, "Work");
            EXPECT_EQ(v.vault_page, VaultPage::Hosts);
        });
    }

    TEST_F(Locking, LockForANewVaultOpensCreateModeWithTheNameFocused)
    {
        auto win = open_unlocked(locking_after(15));
        win.update([](TarvoView& v, ui::Context<TarvoView>& cx) {
            v.lock_vault_for(LockTarget { LockTarget::NewVault {} }, cx);
        });
        win.read([&](const TarvoView& v) {
            ASSERT_TRUE(v.unlock.has_value());
            EXPECT_TRUE(v.unlock->creating);
            // The wish for a new vault is used up by the lock; left set, it would carry over to a
            // later one.
            EXPECT_FALSE(v.create_after_lock);
            EXPECT_TRUE(
                win.window().is_focused(components::input_focus(t.app(), v.unlock->name_input)));
        });
        EXPECT_TRUE(win.find_text("Create vault"));
    }

    TEST_F(Locking, LockingALockedWindowAndDroppingNoCoreChangeNothing)
    {
        auto win = open(locking_after(15));
        win.update([](TarvoView& v, ui::Context<TarvoView>& cx) {
            // Cleared first, so that a value found below could only come from the lock call.
            v.preselect_profile.reset();
            v.lock_vault_for(LockTarget { LockTarget::NewVault {} }, cx);
            EXPECT_FALSE(v.create_after_lock);
            EXPECT_FALSE(v.preselect_profile.has_value());
            // No vault was unlocked here, so there is no core; dropping it must be harmless.
            v.drop_core(cx);
            EXPECT_FALSE(v.core.has_value());
        });
    }

    TEST_F(Locking, DropCoreForgetsTheCoreAndItsBookkeeping)
    {
        auto win = open_unlocked(locking_after(15));
        win.update([](TarvoView& v, ui::Context<TarvoView>& cx) {
            // Gives the tunnel table and the connect prompt something to lose, since both would be
            // empty after a plain unlock.
            v.tunnel_statuses[3].state = tarvo_core::tunnel::TunnelState::Running;
            v.connect_prompt = ConnectPrompt { ConnectPrompt::HostKey {} };
            v.drop_core(cx);
            EXPECT_FALSE(v.core || v.core_profile || v.connect_prompt);
            EXPECT_TRUE(v.tunnel_statuses.empty());
            EXPECT_TRUE(v.vault.has_value()) << "the vault stays open";
        });
    }

} // namespace
} // namespace tarvo_ui::view::testing
