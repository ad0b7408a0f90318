// The tab operations over a main view's own fields: a view with the main view's field names
// (the session state joined to it) runs a local tab, the find, the close question and the
// router through ViewSessionWindow.

#include "sessions_mainlike.hpp"

#include "tarvo-state/app_state.hpp"
#include "tarvo-ui/view/sessions/close_window.hpp"
#include "tarvo-ui/view/sessions/find_bar.hpp"
#include "tarvo-ui/view/sessions/tab_ops.hpp"
#include "tarvo-ui/view/sessions/view_window.hpp"
#include "tarvo-ui/view/tear_off/view_carry.hpp"
#include "ui/testing/test_app.hpp"
#include "ui/tests/test_fonts.hpp"

#include <gtest/gtest.h>

namespace sessions_view_test {

TEST(SessionsViewWindow, RunsTheTabOperationsOverTheMainViewsFields)
{
    ui::TestApp t;
    ui_test::register_test_fonts(t.app().text_system());
    setenv("SHELL", "/bin/sh", 1);
    auto win = t.open_window({ 800, 500 }, [](ui::Window& w, ui::App& app) {
        return app.new_entity<MainLike>([&](ui::Context<MainLike>&) {
            MainLike m;
            m.window = &w;
            return m;
        });
    });
    auto with = [&](auto f) {
        return win.update([&](MainLike& m, ui::Context<MainLike>& cx) {
            ViewSessionWindow<MainLike> sw(m, *m.window, cx);
            return f(sw);
        });
    };
    with([](SessionWindow& w) { open_local_tab(w, {}); });
    const auto& m = win.view().read(t.app());
    ASSERT_EQ(m.tabs.size(), 1u);
    EXPECT_EQ(m.view, MainView::session(m.tabs.front().id));
    EXPECT_TRUE(with([](SessionWindow& w) { return open_find_bar(w); }));
    EXPECT_TRUE(m.find);

    // A close question lands in the main view's pending confirmation and runs from there.
    with([](SessionWindow& w) {
        w.ask_confirm("Close this window?", "m", "Close window",
            [](SessionWindow& sw) { end_everything(sw); });
        w.run_confirm();
    });
    EXPECT_TRUE(m.tabs.empty());
    EXPECT_EQ(m.view, MainView::vault());
    EXPECT_FALSE(m.find);
    EXPECT_GE(m.reloads, 1);
    with([](SessionWindow& w) { reopen_closed_tab(w); });
    EXPECT_EQ(m.tabs.size(), 1u);
    with([](SessionWindow& w) {
        std::vector<TabId> ids;
        for (auto& tab : w.tabs())
            ids.push_back(tab.id);
        for (TabId id : ids)
            close_tab(w, id);
    });
    // The carry's free functions over the view: release one tab and adopt it back.
    with([](SessionWindow& w) { reopen_closed_tab(w); });
    auto moved = win.update([&](MainLike& v, ui::Context<MainLike>& cx) {
        return tarvo_ui::view::release_item(v,
            tarvo_state::workspaces::StripItem {
                tarvo_state::workspaces::StripItem::Tab { v.tabs.front().id } },
            cx);
    });
    ASSERT_TRUE(moved);
    EXPECT_FALSE(tarvo_ui::view::has_tabs(m));
    win.update([&](MainLike& v, ui::Context<MainLike>& cx) {
        tarvo_ui::view::adopt(v, std::move(*moved), *v.window, cx);
    });
    EXPECT_TRUE(tarvo_ui::view::has_tabs(m));
    with([](SessionWindow& w) {
        std::vector<TabId> ids;
        for (auto& tab : w.tabs())
            ids.push_back(tab.id);
        for (TabId id : ids)
            close_tab(w, id);
    });
    with([](SessionWindow& w) { w.show_vault_page(7); });
    EXPECT_EQ(m.vault_page, VaultPage::Settings);
}

} // namespace sessions_view_test
