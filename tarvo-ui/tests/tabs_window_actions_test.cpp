// The window actions act on the front window, once per dispatch, however many windows opened.

#include "sessions_mainlike.hpp"

#include "tarvo-ui/view/sessions/tab_ops.hpp"
#include "tarvo-ui/view/sessions/window_actions.hpp"
#include "tarvo-ui/windows/platform.hpp"
#include "ui/tests/test_fonts.hpp"

#include <gtest/gtest.h>

namespace sessions_view_test {
namespace {

    namespace tw = tarvo_ui::windows;

    class WindowActions : public ::testing::Test {
    protected:
        void SetUp() override
        {
            ui_test::register_test_fonts(t.app().text_system());
            setenv("SHELL", "/bin/sh", 1);
            platform = std::make_shared<tw::HeadlessPlatform>();
            tw::set_platform(t.app(), platform);
        }
        void TearDown() override
        {
            for (auto& [h, v] : tw::views<MainLike>(t.app(), std::nullopt))
                tw::update<MainLike>(
                    t.app(), { h, v }, [](MainLike& m, ui::Window& w, ui::Context<MainLike>& cx) {
                        ViewSessionWindow<MainLike> sw(m, w, cx);
                        while (!sw.tabs().empty())
                            close_tab(sw, sw.tabs().front().id);
                    });
            t.run_until_parked();
        }
        std::pair<tw::WindowHandle, ui::Entity<MainLike>> open()
        {
            tw::WindowOpenOptions options;
            auto host = platform->open_window(t.app(), options);
            EXPECT_TRUE(host);
            ui::Window* w = &(*host)->window();
            auto view = t.app().new_entity<MainLike>([&](ui::Context<MainLike>&) {
                MainLike m;
                m.window = w;
                return m;
            });
            (*host)->set_root(view);
            tw::register_window(t.app(), (*host)->handle(), view);
            bind_tab_keys<MainLike>(t.app());
            t.run_until_parked();
            return { (*host)->handle(), view };
        }
        void dispatch(const ui::Action& a)
        {
            t.app().update([&](ui::App& app) { (void)app.dispatch_app_action(a); });
            t.run_until_parked();
        }
        ui::TestApp t;
        std::shared_ptr<tw::HeadlessPlatform> platform;
    };

    TEST_F(WindowActions, NewTabOpensOneTabInTheFrontWindowOnly)
    {
        auto [first, a] = open();
        auto [second, b] = open();
        auto [third, c] = open();
        platform->find(second)->activate();
        dispatch(torvane::NewTab {});
        EXPECT_EQ(b.read(t.app()).tabs.size(), 1u);
        EXPECT_EQ(a.read(t.app()).tabs.size(), 0u);
        EXPECT_EQ(c.read(t.app()).tabs.size(), 0u);
        (void)first, (void)third;
    }

    TEST_F(WindowActions, CloseTabOnTheVaultPagesClosesNothing)
    {
        auto [h, v] = open();
        platform->find(h)->activate();
        dispatch(torvane::NewTab {});
        ASSERT_EQ(v.read(t.app()).tabs.size(), 1u);
        tw::update<MainLike>(t.app(), { h, v },
            [](MainLike& m, ui::Window&, ui::Context<MainLike>&) { m.view = MainView::vault(); });
        dispatch(torvane::CloseTab {});
        EXPECT_EQ(v.read(t.app()).tabs.size(), 1u);
        tw::update<MainLike>(
            t.app(), { h, v }, [](MainLike& m, ui::Window&, ui::Context<MainLike>&) {
                m.view = MainView::session(m.tabs.front().id);
            });
        dispatch(torvane::CloseTab {});
        EXPECT_TRUE(v.read(t.app()).tabs.empty());
    }

    TEST_F(WindowActions, CloseWindowClosesAWindowOfLocalTabsWhenOthersStay)
    {
        auto [first, a] = open();
        auto [second, b] = open();
        platform->find(second)->activate();
        dispatch(torvane::NewTab {});
        dispatch(torvane::CloseWindow {});
        EXPECT_FALSE(platform->find(second));
        EXPECT_TRUE(platform->find(first));
        (void)a, (void)b;
    }

} // namespace
} // namespace sessions_view_test
