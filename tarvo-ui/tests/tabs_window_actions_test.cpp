// The window actions act on the front main window, once per dispatch, however many windows
// opened: main views opened as the application opens them, on the headless platform.

#include "tarvo-ui/actions.hpp"
#include "tarvo-ui/tests/main_view_fixture.hpp"
#include "tarvo-ui/view/open_window.hpp"
#include "tarvo-ui/view/session_window.hpp"
#include "tarvo-ui/view/sessions/tab_ops.hpp"
#include "tarvo-ui/view/window_glue.hpp"
#include "tarvo-ui/windows/platform.hpp"
#include "tarvo-ui/windows/registry.hpp"
#include "ui/tests/test_fonts.hpp"

#include <chrono>
#include <filesystem>
#include <thread>

namespace tarvo_ui::view::testing {
namespace {

    namespace tw = tarvo_ui::windows;

    // Runs real main views on a headless platform. Tests open windows with open(), choose the
    // front one through the platform's activate(), and send actions with dispatch(), which returns
    // once the app has no more work ready to run.
    class WindowActions : public MainViewTest {
    protected:
        void SetUp() override
        {
            MainViewTest::SetUp();
            ui_test::register_test_fonts(t.app().text_system());
            // New tabs start the shell named here, so the tests do not depend on the login shell
            // of whoever runs them.
            setenv("SHELL", "/bin/sh", 1);
            platform = std::make_shared<tw::HeadlessPlatform>();
            tw::set_platform(t.app(), platform);
            use_window_platform(t.app());
        }
        void TearDown() override
        {
            // Tabs hold running shells, so every window's tabs are closed while the platform and
            // the app are still in place.
            for (auto& [h, v] : tw::views<TarvoView>(t.app(), std::nullopt))
                tw::update<TarvoView>(
                    t.app(), { h, v }, [](TarvoView& m, ui::Window& w, ui::Context<TarvoView>& cx) {
                        ViewWindow sw(m, w, cx);
                        // The front tab is looked up afresh on each pass, since closing a tab
                        // changes the list and would invalidate an iterator over it.
                        while (!sw.tabs().empty())
                            close_tab(sw, sw.tabs().front().id);
                    });
            // Lets the work queued by the closes finish before the platform is taken away.
            t.run_until_parked();
            tw::set_platform(t.app(), nullptr);
            MainViewTest::TearDown();
        }
        /// A window over the test's vault: the first opens it, later ones share it, as a new
        /// window does.
        OpenedWindow open(bool unlocked = true)
        {
            // A locked window gets no shared state and creates no vault. It also leaves first_
            // unset, so a later unlocked open() still counts as the first.
            if (!unlocked) {
                auto locked = open_tarvo_window(t.app(), launch_for(dir.path), quiet_session(),
                    std::nullopt, { { 0, 0 }, { 1000, 700 } }, std::nullopt);
                EXPECT_TRUE(locked);
                t.run_until_parked();
                return *locked;
            }
            // Stays empty for the first window, which must unlock the vault itself; later windows
            // receive the first one's share and need no password.
            std::optional<Shared> shared;
            if (first_)
                shared = first_->read(t.app()).share();
            else
                make_vault(dir.path, "Home", "correct horse");
            auto opened = open_tarvo_window(t.app(), launch_for(dir.path), quiet_session(), shared,
                { { 0, 0 }, { 1000, 700 } }, std::nullopt);
            EXPECT_TRUE(opened);
            if (!first_) {
                // Only the first window is unlocked through the card. The unlock finishes during
                // run_until_parked below, so the vault can be checked only after that.
                first_ = opened->second;
                opened->second.update(t.app(), [](TarvoView& v, ui::Context<TarvoView>& cx) {
                    v.start_unlock("Home", tarvo_base::SecretString("correct horse"), false, cx);
                });
            }
            t.run_until_parked();
            EXPECT_TRUE(opened->second.read(t.app()).vault.has_value());
            return *opened;
        }
        // The window that unlocked the vault and whose share the later ones take; empty until
        // open() has made it.
        std::optional<ui::Entity<TarvoView>> first_;
        void dispatch(const ui::Action& a)
        {
            // The action goes to the app and not to a chosen window, so finding the front window
            // is part of what is tested. The result is dropped because the tests judge by the
            // state left behind.
            t.app().update([&](ui::App& app) { (void)app.dispatch_app_action(a); });
            t.run_until_parked();
        }
        std::size_t tabs_of(const ui::Entity<TarvoView>& v) { return v.read(t.app()).tabs.size(); }
        std::shared_ptr<tw::HeadlessPlatform> platform;
    };

    TEST_F(WindowActions, NewTabOpensOneTabInTheFrontWindowOnly)
    {
        auto [first, a] = open();
        auto [second, b] = open();
        auto [third, c] = open();
        // The middle window is brought to the front, so acting on the first or the last one opened
        // would fail. If each window answered the action, the counts would be 1, 1, 1 or b would
        // have 3, not 0, 1, 0.
        platform->find(second)->activate();
        dispatch(torvane::NewTab {});
        EXPECT_EQ(tabs_of(b), 1u);
        EXPECT_EQ(tabs_of(a), 0u);
        EXPECT_EQ(tabs_of(c), 0u);
        (void)first, (void)third;
    }

    TEST_F(WindowActions, CloseTabOnTheVaultPagesClosesNothing)
    {
        auto [h, v] = open();
        platform->find(h)->activate();
        dispatch(torvane::NewTab {});
        ASSERT_EQ(tabs_of(v), 1u);
        // Only the view changes and the tab stays open behind the vault pages, so the close has a
        // tab it could wrongly take.
        tw::update<TarvoView>(t.app(), { h, v },
            [](TarvoView& m, ui::Window&, ui::Context<TarvoView>&) { m.view = MainView::vault(); });
        dispatch(torvane::CloseTab {});
        EXPECT_EQ(tabs_of(v), 1u);
        tw::update<TarvoView>(
            t.app(), { h, v }, [](TarvoView& m, ui::Window&, ui::Context<TarvoView>&) {
                // With the same tab shown again the same action closes it, which proves that the
                // view made the difference above.
                m.view = MainView::session(m.tabs.front().id);
            });
        dispatch(torvane::CloseTab {});
        EXPECT_EQ(tabs_of(v), 0u);
    }

    // New tab opens its local terminal in a locked window too, where the keys stay the unlock
    // card's: what is typed there never reaches the new shell. Close tab ends no session
    // behind the card.
    TEST_F(WindowActions, ALockedWindowOpensANewTabThatTakesNoTypingAndClosesNone)
    {
        const auto home = dir.path / "home";
        std::filesystem::create_directories(home);
        // Set before the new tab, because the shell takes its environment when it starts. It also
        // keeps the shell away from the user's own start files.
        setenv("HOME", home.c_str(), 1);
        auto [h, v] = open(false);
        platform->find(h)->activate();
        dispatch(torvane::NewTab {});
        ASSERT_EQ(tabs_of(v), 1u);
        const auto leaked = home / "leaked";
        // Types through the window as a user would, so the keys go wherever the window's focus
        // sends them.
        ui::TestWindow win(t, *v.read(t.app()).window);
        win.simulate_input("echo x > " + leaked.string());
        win.simulate_keystrokes("enter");
        dispatch(torvane::CloseTab {});
        EXPECT_EQ(tabs_of(v), 1u) << "no session ends behind the card";
        // The shell is up and takes what it is given; typing never reached it.
        const auto done = home / "done";
        // Writes straight to the shell, past the window's focus. It comes after the typing on
        // purpose: a shell runs its input in order, so had the typed line arrived, "leaked" would
        // exist by the time "done" does.
        v.read(t.app()).tabs.front().transport()->write("echo y > " + done.string() + "\n");
        // The shell is a real process that runs on real time, so the file is polled every 10 ms
        // for up to 10 seconds.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!std::filesystem::exists(done) && std::chrono::steady_clock::now() < end) {
            t.run_until_parked();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // Must hold first: if the shell had never run, the absence of "leaked" would prove
        // nothing.
        ASSERT_TRUE(std::filesystem::exists(done));
        EXPECT_FALSE(std::filesystem::exists(leaked));
    }

    TEST_F(WindowActions, CloseWindowClosesAWindowOfLocalTabsWhenOthersStay)
    {
        auto [first, a] = open();
        auto [second, b] = open();
        platform->find(second)->activate();
        dispatch(torvane::NewTab {});
        dispatch(torvane::CloseWindow {});
        // The window is gone right after the dispatch, with no confirmation answered, although it
        // held a running local tab.
        EXPECT_FALSE(platform->find(second));
        EXPECT_TRUE(platform->find(first));
        (void)a, (void)b;
    }

    // A second window over the same vault, 40 px right of and below the first, same size; none
    // while the first is locked.
    TEST_F(WindowActions, NewWindowOpensOverTheOpenVaultBesideTheFront)
    {
        auto [h, v] = open(false);
        platform->find(h)->activate();
        dispatch(torvane::NewWindow {});
        EXPECT_EQ(platform->window_count(), 1u) << "no second window over a locked vault";

        make_vault(dir.path, "Home", "correct horse battery");
        auto path = tarvo_core::vault::profile_path(dir.path, "Home");
        auto opened = tarvo_core::vault::open_inner(*path, "correct horse battery", "test", true);
        ASSERT_TRUE(opened);
        // Puts an opened vault directly into the view in place of going through the unlock card,
        // which is enough for the next NewWindow to find the window unlocked.
        tw::update<TarvoView>(
            t.app(), { h, v }, [&](TarvoView& m, ui::Window&, ui::Context<TarvoView>&) {
                OpenVault open;
                open.profile = "Home";
                open.vault = std::move(*opened);
                m.vault = std::move(open);
            });
        dispatch(torvane::NewWindow {});
        ASSERT_EQ(platform->window_count(), 2u);
        // Passing h leaves that window out, so of the two windows only the new one is listed.
        auto views = tw::views<TarvoView>(t.app(), h);
        ASSERT_EQ(views.size(), 1u);
        auto placed = platform->find(views.front().first)->screen_bounds();
        auto origin = platform->find(h)->screen_bounds();
        EXPECT_EQ(placed.origin.x, origin.origin.x + 40);
        EXPECT_EQ(placed.origin.y, origin.origin.y + 40);
        EXPECT_EQ(placed.size.width, origin.size.width);
        // The vault was opened once and given to the first window alone, so the new window can
        // only have it from there.
        EXPECT_TRUE(views.front().second.read(t.app()).vault.has_value()) << "it shares the vault";
    }

} // namespace
} // namespace tarvo_ui::view::testing
