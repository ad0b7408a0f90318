// The session switcher over the real main view in the headless window: the shortcut opens it
// on the shown tab's row, the sections of loose tabs and the Files page, filtering by words
// (section titles included), Down and Up round the rows, Return and a click bring a session,
// Escape and a press outside give the focus back. Screenshots in both themes.

#include "tarvo-ui/tests/main_view_fixture.hpp"
#include "tarvo-ui/view/overlay_window.hpp"
#include "tarvo-ui/view/session_switcher/session_switcher.hpp"
#include "tarvo-ui/view/session_window.hpp"
#include "tarvo-ui/view/sessions/local_tab.hpp"

namespace tarvo_ui::view::testing {
namespace {

    const std::string GOOD = "correct horse";

    class Switcher : public MainViewTest, public ::testing::WithParamInterface<bool> {
    protected:
        ui::TestView<TarvoView> open_unlocked(bool dark)
        {
            make_vault(dir.path, "Home", GOOD);
            UiSession s = quiet_session();
            s.window_theme = dark ? "dark" : "light";
            auto win = open(s, std::nullopt, { 1200, 800 });
            win.update([&](TarvoView& v, ui::Context<TarvoView>& cx) {
                v.start_unlock("Home", tarvo_base::SecretString(GOOD), false, cx);
            });
            t.run_until_parked();
            return win;
        }
        void local_tab(ui::TestView<TarvoView>& win, std::string title)
        {
            win.update([&](TarvoView& v, ui::Context<TarvoView>& cx) {
                ViewWindow w(v, *v.window, cx);
                sessions::LocalTabRequest r;
                r.title = std::move(title);
                r.cwd = dir.path;
                r.command = tarvo_state::db_admin::ToolCommand { "/bin/cat", {}, {} };
                sessions::open_local_tab(w, r);
            });
            t.run_until_parked();
        }
        static std::vector<std::string> titles(ui::TestView<TarvoView>& win)
        {
            return win.update([](TarvoView& v, ui::Context<TarvoView>& cx) {
                std::vector<std::string> out;
                for (const auto& s : with_overlays(v, *v.window, cx,
                         [](ViewOverlays& o) { return session_switcher::sections(o); }))
                    for (const auto& r : s.rows)
                        out.push_back(s.title + "/" + r.title);
                return out;
            });
        }
        static std::size_t selected(ui::TestView<TarvoView>& win)
        {
            return win.read([](const TarvoView& v) {
                return v.session_switcher ? v.session_switcher->selected : 99;
            });
        }
        static bool is_open(ui::TestView<TarvoView>& win)
        {
            return win.read([](const TarvoView& v) { return v.session_switcher.has_value(); });
        }
        static MainView shown(ui::TestView<TarvoView>& win)
        {
            return win.read([](const TarvoView& v) { return v.view; });
        }
        static std::uint64_t tab_id(ui::TestView<TarvoView>& win, std::size_t i)
        {
            return win.read([&](const TarvoView& v) { return v.tabs.at(i).id; });
        }
        static bool tab_focused(ui::TestView<TarvoView>& win, std::size_t i)
        {
            return win.read(
                [&](const TarvoView& v) { return v.window->is_focused(v.tabs.at(i).focus); });
        }
    };

    TEST_P(Switcher, SectionsFilterKeysAndFocus)
    {
        const bool dark = GetParam();
        const std::string tag = dark ? "dark" : "light";
        auto win = open_unlocked(dark);

        // No tabs: only the Files row; on a vault page the first row is selected.
        win.simulate_keystrokes("ctrl-shift-a");
        t.run_until_parked();
        ASSERT_TRUE(is_open(win));
        EXPECT_EQ(titles(win), (std::vector<std::string> { "Files/SFTP" }));
        EXPECT_TRUE(win.find_text("\u2013  This computer and your hosts, side by side"));
        win.simulate_keystrokes("escape");
        t.run_until_parked();
        EXPECT_FALSE(is_open(win));

        local_tab(win, "alpha");
        local_tab(win, "beta");
        ASSERT_TRUE(tab_focused(win, 1));
        // Opening on the shown tab selects its row.
        win.simulate_keystrokes("ctrl-shift-a");
        t.run_until_parked();
        EXPECT_EQ(
            titles(win), (std::vector<std::string> { "Tabs/alpha", "Tabs/beta", "Files/SFTP" }));
        EXPECT_EQ(selected(win), 1U);
        t.run_until_parked();
        win.save_png(output_dir() / ("session_switcher_" + tag + ".png"));

        // Down and Up go round; a typed word narrows and puts the selection first.
        win.simulate_keystrokes("down down");
        t.run_until_parked();
        EXPECT_EQ(selected(win), 0U);
        win.simulate_keystrokes("up");
        t.run_until_parked();
        EXPECT_EQ(selected(win), 2U);
        win.simulate_input("ALP");
        t.run_until_parked();
        EXPECT_EQ(selected(win), 0U);
        EXPECT_EQ(titles(win), (std::vector<std::string> { "Tabs/alpha" }));
        win.simulate_keystrokes("enter");
        t.run_until_parked();
        EXPECT_FALSE(is_open(win));
        EXPECT_EQ(shown(win), MainView::session(tab_id(win, 0)));
        EXPECT_TRUE(tab_focused(win, 0));

        // Nothing matches: the text as typed; Return does nothing.
        win.simulate_keystrokes("ctrl-shift-a");
        win.simulate_input(" Zzz");
        t.run_until_parked();
        EXPECT_TRUE(win.find_text("Nothing matches \u201C Zzz\u201D"));
        win.simulate_keystrokes("enter");
        t.run_until_parked();
        EXPECT_TRUE(is_open(win));
        win.save_png(output_dir() / ("session_switcher_empty_" + tag + ".png"));
        // A press inside the panel keeps it; one outside closes it, the focus going back.
        auto panel = win.bounds_of("session_switcher_panel");
        win.click_at({ panel.origin.x + 4, panel.origin.y + panel.size.height - 3 });
        t.run_until_parked();
        EXPECT_TRUE(is_open(win));
        win.click_at({ 900, 700 });
        t.run_until_parked();
        EXPECT_FALSE(is_open(win));
        EXPECT_TRUE(tab_focused(win, 0));

        // A click on the Files row shows the Files page.
        win.simulate_keystrokes("ctrl-shift-a");
        t.run_until_parked();
        win.click_on("session_switcher_row#2");
        t.run_until_parked();
        EXPECT_FALSE(is_open(win));
        EXPECT_EQ(shown(win), MainView::files());

        // Opening the palette drops the switcher; the switcher leaves an open palette open.
        win.simulate_keystrokes("ctrl-shift-a");
        t.run_until_parked();
        win.simulate_keystrokes("ctrl-shift-p");
        t.run_until_parked();
        EXPECT_FALSE(is_open(win));
        win.update([](TarvoView& v, ui::Context<TarvoView>& cx) {
            with_overlays(v, *v.window, cx, [](ViewOverlays& o) { session_switcher::toggle(o); });
            EXPECT_TRUE(v.palette.has_value());
            v.lock_vault_for(std::nullopt, cx);
        });
        t.run_until_parked();
        EXPECT_FALSE(is_open(win));
    }

    INSTANTIATE_TEST_SUITE_P(Themes, Switcher, ::testing::Bool());

} // namespace
} // namespace tarvo_ui::view::testing
