// Closing a window: the last window closes at once or retires to the background; with other
// windows open, SSH tabs and live forwards ask first, then everything is ended.

#include "sessions_fixture.hpp"

#include "tarvo-ui/view/sessions/close_window.hpp"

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
        void set(std::function<void(FakeMain&)> f)
        {
            view->update([&](FakeMain& m, auto&) { f(m); });
        }
    };

    TEST_F(CloseWindow, TheLastWindowClosesAtOnceWithoutAsking)
    {
        open_local();
        add_ssh("web-1");
        EXPECT_TRUE(should_close());
        EXPECT_FALSE(main().confirm);
        // Nothing is ended here; the application's exit does that.
        EXPECT_EQ(main().tabs.size(), 2u);
        with([](SessionWindow& w) { w.tabs().pop_back(); });
    }

    TEST_F(CloseWindow, TheLastWindowRetiresWhileTheTrayIsShown)
    {
        open_local();
        set([](FakeMain& m) { m.tray = true; });
        EXPECT_FALSE(should_close());
        EXPECT_TRUE(main().retired);
        EXPECT_EQ(main().tabs.size(), 1u);
    }

    TEST_F(CloseWindow, WithOtherWindowsLocalTabsCloseWithoutAQuestion)
    {
        TabId id = open_local();
        set([](FakeMain& m) { m.windows = 2; });
        EXPECT_TRUE(should_close());
        EXPECT_FALSE(main().confirm);
        EXPECT_TRUE(main().tabs.empty());
        EXPECT_TRUE(main().forwards_stopped);
        (void)id;
    }

    TEST_F(CloseWindow, SshTabsAskFirstAndCancelKeepsEverything)
    {
        open_local();
        add_ssh("db");
        add_ssh("web");
        set([](FakeMain& m) {
            m.windows = 2;
            m.live_forwards = 3;
        });
        EXPECT_FALSE(should_close());
        ASSERT_TRUE(main().confirm);
        EXPECT_EQ(main().confirm->title, "Close this window?");
        EXPECT_EQ(main().confirm->label, "Close window");
        EXPECT_EQ(main().confirm->message, close_question({ "db", "web" }, 3));
        with([](SessionWindow& w) { w.close_confirm(); });
        EXPECT_EQ(main().tabs.size(), 3u);
        EXPECT_FALSE(main().forwards_stopped);

        EXPECT_FALSE(should_close());
        with([](SessionWindow& w) { w.run_confirm(); });
        EXPECT_TRUE(main().tabs.empty());
        EXPECT_TRUE(main().forwards_stopped);
        EXPECT_TRUE(main().removed);
    }

} // namespace
} // namespace tarvo_ui::view::sessions::testing
