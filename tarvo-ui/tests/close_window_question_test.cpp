// Closing a window: the last window closes at once or retires to the background; with other
// windows open, SSH tabs and live forwards ask first, then everything is ended.

#include "sessions_fixture.hpp"

#include "tarvo-ui/tray_state.hpp"
#include "tarvo-ui/view/sessions/close_window.hpp"
#include "tarvo-ui/windows/presence.hpp"

namespace tarvo_ui::view::sessions::testing {
namespace {

    TEST(CloseWindowQuestion, NamesSessionsAndForwards)
    {
        EXPECT_EQ(close_question({ "web-1" }, 0),
            "This disconnects 1 session: web-1. To keep a session, drag its tab to another window "
            "first.");
        EXPECT_EQ(close_question({ "db", "web" }, 3),
            "This disconnects 2 sessions: db, web and stops 3 port forwards. "
            "To keep a session, drag its tab to another window first.");
        EXPECT_EQ(close_question({}, 1),
            "This stops 1 port forward. To keep a session, drag its tab to another window first.");
    }

    class CloseWindow : public SessionsTest {
    protected:
        TabId add_ssh(const std::string& title)
        {
            return with([&](SessionWindow& w) {
                SessionTab tab;
                tab.title = title;
                TabKind::Ssh ssh;
                ssh.session = tarvo_core::model::SessionId::new_v4();
                tab.kind.value = std::move(ssh);
                tab.view = w.tabs().front().view;
                tab.id = next_tab_id();
                w.tabs().push_back(std::move(tab));
                return w.tabs().back().id;
            });
        }
        bool should_close()
        {
            return with([](SessionWindow& w) { return w.window_should_close(); });
        }
        /// Forwards that count as live: starting ones.
        void live_forwards(std::size_t n)
        {
            view->update([&](TarvoView& v, auto&) {
                for (std::size_t i = 0; i < n; ++i)
                    v.vault_views.forwarding.page.starting.insert(
                        tarvo_core::model::ForwardId::new_v4());
            });
        }
        bool forwards_stopped() const
        {
            return main().vault_views.forwarding.page.starting.empty();
        }
        void second_window() { other.emplace(open_unlocked()); }
        const std::optional<tarvo_ui::view::Confirm>& confirm() const { return main().confirm; }
    };

    TEST_F(CloseWindow, TheLastWindowClosesAtOnceWithoutAsking)
    {
        open_local();
        add_ssh("web-1");
        EXPECT_TRUE(should_close());
        EXPECT_FALSE(confirm());
        // Nothing is ended here; the application's exit does that.
        EXPECT_EQ(main().tabs.size(), 2u);
        with([](SessionWindow& w) { w.tabs().pop_back(); });
    }

    TEST_F(CloseWindow, TheLastWindowRetiresWhileTheTrayIsShown)
    {
        open_local();
        t.app().default_global<TrayState>().running = true;
        EXPECT_FALSE(should_close());
        EXPECT_TRUE(windows::hidden(t.app())) << "the application retired";
        EXPECT_EQ(main().tabs.size(), 1u);
    }

    TEST_F(CloseWindow, WithOtherWindowsLocalTabsCloseWithoutAQuestion)
    {
        open_local();
        live_forwards(0);
        second_window();
        EXPECT_TRUE(should_close());
        EXPECT_FALSE(confirm());
        EXPECT_TRUE(main().tabs.empty());
    }

    TEST_F(CloseWindow, SshTabsAskFirstAndCancelKeepsEverything)
    {
        open_local();
        add_ssh("db");
        add_ssh("web");
        live_forwards(3);
        second_window();
        EXPECT_FALSE(should_close());
        ASSERT_TRUE(confirm());
        EXPECT_EQ(confirm()->title, "Close this window?");
        EXPECT_EQ(confirm()->confirm_label, "Close window");
        EXPECT_EQ(confirm()->message, close_question({ "db", "web" }, 3));
        // Escape cancels the question through the window's own router.
        view->simulate_keystrokes("escape");
        EXPECT_FALSE(confirm());
        EXPECT_EQ(main().tabs.size(), 3u);
        EXPECT_FALSE(forwards_stopped());

        EXPECT_FALSE(should_close());
        // Enter confirms it.
        view->simulate_keystrokes("enter");
        EXPECT_TRUE(main().tabs.empty());
        EXPECT_TRUE(forwards_stopped());
        EXPECT_TRUE(recorded.front()->removed);
    }

} // namespace
} // namespace tarvo_ui::view::sessions::testing
