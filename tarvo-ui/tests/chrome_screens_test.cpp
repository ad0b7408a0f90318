// The whole chrome of a window as the main view stacks it, in the dark and the light theme:
// title strip with its tab strip, content, the activity panel open and the status bar. The
// test checks the stacking and the fixed heights and saves a screenshot of each theme.

#include "chrome_fixture.hpp"

#include "tarvo-state/activity/activity_rows.hpp"
#include "tarvo-ui/view/activity/panel.hpp"
#include "tarvo-ui/view/chrome/status_bar.hpp"
#include "tarvo-ui/view/chrome/tab_strip.hpp"
#include "tarvo-ui/view/chrome/title_strip.hpp"
#include "tarvo-ui/view/chrome/widgets.hpp"
#include "ui/ui.hpp"

#include <gtest/gtest.h>

using namespace ui;
using namespace tarvo_ui::view;
namespace act = tarvo_state::activity;

namespace {

// Draws the parts of the window from one list of tabs, so the strip, the session table and the
// status bar agree on the number of sessions. The other values, such as the vault name and the
// notice, are fixed samples.
struct Screen {
    widget_kit::theme::AppTheme theme;
    std::vector<chrome::SessionTab> tabs;
    std::map<chrome::TabId, std::pair<std::string, std::string>> groups;
    act::ActivityState state { "ann@laptop" };
    std::vector<act::SshTabFacts> ssh;

    AnyElement render(Window&, Context<Screen>& cx)
    {
        chrome::StripData sd;
        // The strip data points at the host's own list rather than copying it, so that list has to
        // stay unchanged while the strip is built.
        sd.tabs = &tabs;
        sd.groups = groups;
        // This is a tab id, not an index: it selects "web-1", the name the placeholder below also
        // shows.
        sd.shown_tab = 2;
        chrome::TitleStripData td;
        td.shown = chrome::Shown::Other;
        td.vault = "Personal";
        // Computed once and used for both the panel's count and the status bar's, so the two can't
        // differ.
        const auto open = act::open_problems(state, act::problems(state, ssh, std::nullopt));
        std::vector<act::SessionFacts> facts;
        // Turns each tab into the facts the session table needs. A local tab gets "~/src"; the
        // others get an address made from the title, so "db-1" becomes "deploy@db-1:22", the same
        // as in the test's ssh entry. Tab 3 is marked failed to match that entry too.
        for (const auto& t : tabs)
            facts.push_back({ t.id,
                t.kind.as<sessions::TabKind::Local>() ? act::TabKind::Local : act::TabKind::Ssh,
                t.title,
                t.kind.as<sessions::TabKind::Local>() ? "~/src" : "deploy@" + t.title + ":22",
                std::nullopt, t.id == 3 ? act::SshState::Failed : act::SshState::Connected });
        activity::PanelData pd;
        pd.tab = state.tab;
        pd.counts = { 0, tabs.size(), open.size() };
        // No saved hosts are passed, in line with the empty host id in each fact above.
        pd.rows = act::session_rows(state, facts, nullptr, cx.app().now());
        pd.caption = act::session_caption(facts);
        chrome::StatusBarData bar;
        bar.sessions = tabs.size();
        bar.forwards_running = 1;
        bar.vault = "Personal";
        bar.activity_open = true;
        bar.open_problems = open.size();
        bar.notice = "Saved the host.";
        return into_element(
            div()
                .id("torvane_window")
                .size_full()
                .flex()
                .flex_col()
                .bg(components::col(theme.surface.canvas))
                .child(chrome::render_title_strip(chrome_test::look(theme), td, {},
                    into_element(chrome::render_session_tabs(chrome_test::look(theme), sd, {})),
                    false))
                .child(div().flex().flex_1().min_h(0).child(
                    chrome::placeholder(chrome_test::look(theme), "web-1",
                        "The terminal of the shown tab is drawn here.")))
                .child(activity::render_panel(chrome_test::look(theme), std::move(pd), {}))
                .child(chrome::render_status_bar(chrome_test::look(theme), bar, {})));
    }
};

// A local tab keeps the kind a new SessionTab starts with; only a remote one has it replaced.
chrome::SessionTab tab(chrome::TabId id, std::string title, bool local)
{
    chrome::SessionTab t;
    t.id = id;
    t.title = std::move(title);
    if (!local)
        t.kind.value = sessions::TabKind::Ssh {};
    return t;
}

} // namespace

TEST(ChromeScreens, WholeWindowInBothThemes)
{
    for (const bool dark : { true, false }) {
        // Each theme gets a new app and window, so nothing from the dark round carries over into
        // the light one.
        TestApp t;
        chrome_test::prepare(t.app());
        Screen s;
        s.theme = chrome_test::theme(dark);
        s.tabs.push_back(tab(1, "zsh", true));
        s.tabs.push_back(tab(2, "web-1", false));
        s.tabs.push_back(tab(3, "db-1", false));
        // Only tab 3 is in a group, so the screenshot shows grouped and ungrouped tabs side by
        // side.
        s.groups = { { 3, { "prod", "#e06c75" } } };
        s.ssh = { { 3, act::SshState::Failed, "Connection refused", "deploy@db-1:22", false } };
        act::track_tabs(s.state, std::vector<std::uint64_t> { 1, 2, 3 }, t.app().now(), "09:12");
        // render() fills the panel with session rows whatever tab is selected, so the selected tab
        // has to be Sessions for heading and rows to fit.
        s.state.tab = act::ActivityTab::Sessions;
        auto win = t.open_window(
            { 1280, 720 }, [&](Window&, App& app) { return app.new_entity(std::move(s)); });
        EXPECT_EQ(win.bounds_of("title_strip").origin.y, 0);
        EXPECT_EQ(win.bounds_of("title_strip").size.height, 44);
        // Measured up from the bottom of the 720 high window: the status bar starts at 692 and the
        // panel at 692 - 236 = 456. With the title strip's 44 at the top, the content is left with
        // 412.
        EXPECT_EQ(win.bounds_of("status_bar").origin.y, 720 - 28);
        EXPECT_EQ(win.bounds_of("activity_panel").origin.y, 720 - 28 - 236);
        EXPECT_TRUE(win.find("session_tab#2"));
        EXPECT_TRUE(win.find("close_tab#2"));
        EXPECT_TRUE(win.find_text("1 remote, 2 local") || win.find_text("2 remote, 1 local"));
        win.save_png(
            chrome_test::output(dark ? "chrome_window_dark.png" : "chrome_window_light.png"));
    }
}
