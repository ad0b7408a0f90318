// The activity panel in a headless window, fed by the real row builders from saved forward
// rules, hosts, tabs and problems: tabs, captions, empty texts, expanding problem rows, the
// copy flash and the Clear and hide buttons.

#include "chrome_fixture.hpp"

#include "tarvo-state/activity/activity_rows.hpp"
#include "tarvo-ui/view/activity/panel.hpp"
#include "ui/ui.hpp"

#include <gtest/gtest.h>

using namespace ui;
using namespace tarvo_ui::view::activity;
namespace act = tarvo_state::activity;
namespace components = tarvo_ui::view::components;

namespace {

/// A window whose content is the activity panel over live facts, the way the main view
/// draws it.
struct PanelHost {
    widget_kit::theme::AppTheme theme;
    std::uint32_t zoom = 100;
    ActivityState state { "ann@laptop" };
    std::vector<act::ForwardRule> rules;
    std::vector<act::Host> hosts;
    std::map<act::ForwardId, act::ForwardLive> live;
    std::vector<act::SessionFacts> tabs;
    std::vector<act::SshTabFacts> ssh;
    std::optional<std::string> status_error;
    int hides = 0;

    // Worked out afresh from the current fields on each call, so a change to state, ssh or
    // status_error shows in the next render with nothing cached to refresh.
    std::vector<Problem> all() const { return act::problems(state, ssh, status_error); }

    AnyElement render(Window&, Context<PanelHost>& cx)
    {
        const Instant now = cx.app().now();
        // The count, caption and rows of the Problems tab all come from this one filtered list, so
        // they agree once some problems have been dismissed.
        const auto open = act::open_problems(state, all());
        PanelData data;
        data.tab = state.tab;
        auto forwards = act::forward_rows(rules, hosts, live, now);
        auto sessions = act::session_rows(state, tabs, &hosts, now);
        // Taken before the switch, because its cases move the forward or session rows into data.
        // The order matches the tab indexes: forwards, sessions, problems.
        data.counts = { forwards.size(), tabs.size(), open.size() };
        switch (state.tab) {
        case ActivityTab::PortForwards:
            data.rows = std::move(forwards);
            // Uses the saved count because forwards was moved from on the line above. With busy()
            // both numbers are 2, giving "2 of 2 forwards running".
            data.caption = act::forward_caption(data.counts[0], rules.size());
            break;
        case ActivityTab::Sessions:
            data.rows = std::move(sessions);
            data.caption = act::session_caption(tabs);
            break;
        case ActivityTab::Problems:
            data.rows = act::problem_rows(state, open);
            data.caption = act::problem_caption(open);
            break;
        }
        data.selected = state.selected;
        data.flash = state.flash;
        // The callbacks reach the host through a weak handle, so the elements drawn from it do not
        // keep it alive.
        auto weak = cx.weak_entity();
        PanelActions actions;
        // The function passed in returns whether it changed the state; the host is told to redraw
        // only when it did.
        actions.update = [weak](App& app, const std::function<bool(ActivityState&)>& f) {
            weak.update(app, [&](PanelHost& h, Context<PanelHost>& c) {
                if (f(h.state))
                    c.notify();
            });
        };
        actions.hide = [weak](Window&, App& app) {
            weak.update(app, [](PanelHost& h, Context<PanelHost>& c) {
                ++h.hides;
                c.notify();
            });
        };
        actions.clear = [weak](Window&, App& app) {
            weak.update(app, [](PanelHost& h, Context<PanelHost>& c) {
                // Must run before status_error is reset: all() includes the status error only
                // while it is set, and clear_problems has to be given it along with the rest.
                act::clear_problems(h.state, h.all());
                h.status_error.reset();
                c.notify();
            });
        };
        // The empty flex_1 child takes the spare height, which pushes the panel to the bottom edge
        // of the window.
        return into_element(
            div()
                .size_full()
                .flex()
                .flex_col()
                .bg(components::col(theme.surface.canvas))
                .child(div().flex_1())
                .child(render_panel(chrome_test::look(theme, zoom), std::move(data), actions)));
    }
};

// Each call makes a new id, so a test can't spell out a key built from one and has to read the id
// back from the host.
act::Host saved_host(std::string name)
{
    act::Host h;
    h.id = act::HostId::new_v4();
    h.name = std::move(name);
    return h;
}

class ActivityPanel : public testing::Test {
protected:
    // Runs before a test can open a window, so the fonts and icons are there for the first draw.
    // The member t is already built when this body runs.
    ActivityPanel() { chrome_test::prepare(t.app()); }

    // The builder moves the host out of this function's parameter, so it can supply the entity
    // once only. Tests change the host afterwards through the returned view.
    TestView<PanelHost> open(PanelHost host)
    {
        return t.open_window(
            { 1100, 420 }, [&](Window&, App& app) { return app.new_entity(std::move(host)); });
    }

    // The data the tests' numbers rest on: two forwards, three tabs (one local, two SSH) and three
    // open problems, namely a failed SSH tab, a reconnecting one and a failed query. Changing an
    // entry here changes the captions and keys that the tests expect.
    PanelHost busy(bool dark)
    {
        PanelHost h;
        h.theme = chrome_test::theme(dark);
        auto bastion = saved_host("bastion");
        auto edge = saved_host("edge");
        auto inner = saved_host("inner");
        // The chain holds ids in hop order; the session row turns them into names, "via bastion →
        // edge", so both hosts must also be in h.hosts.
        inner.chain = { bastion.id, edge.id };
        h.hosts = { bastion, edge, inner };
        act::ForwardRule pg;
        pg.id = act::ForwardId::new_v4();
        pg.label = "Postgres on prod";
        pg.listen_port = 5433;
        pg.dest_host = "db.internal";
        pg.dest_port = 5432;
        pg.via_host = bastion.id;
        // Copied from pg to share its remaining fields. It needs an id of its own, since live is a
        // map keyed by id and would drop a second entry with the same key.
        act::ForwardRule socks = pg;
        socks.id = act::ForwardId::new_v4();
        socks.label = "Browse the lab";
        socks.kind = tarvo_core::model::ForwardKind::Dynamic;
        socks.listen_port = 1080;
        h.rules = { pg, socks };
        const Instant t0 = t.app().now();
        // The two flags differ on purpose, so that the table shows one running time and one
        // "starting". Both start at t0, which the test clock later moves away from.
        h.live = { { pg.id, { true, t0 } }, { socks.id, { false, t0 } } };
        // The second tab points at a saved host, which gives its row a route to show; the third is
        // an SSH tab without one.
        h.tabs
            = { { 1, act::TabKind::Local, "zsh", "~/src", std::nullopt, act::SshState::Connected },
                  { 2, act::TabKind::Ssh, "inner", "root@inner:22", inner.id,
                      act::SshState::Reconnecting },
                  { 3, act::TabKind::Ssh, "web-1", "deploy@web-1:22", std::nullopt,
                      act::SshState::Failed } };
        // Ids 2 and 3 match the SSH tabs above. The line break in the failure text matters: the
        // row shows it as a space, while the row's key keeps it.
        h.ssh = { { 2, act::SshState::Reconnecting, "", "root@inner:22", false },
            { 3, act::SshState::Failed, "Authentication failed:\nno more methods",
                "deploy@web-1:22", false } };
        act::track_tabs(h.state, std::vector<std::uint64_t> { 1, 2, 3 }, t0, "09:30");
        act::db_failed(h.state, "prod db", "relation \"users\" does not exist",
            act::QueryLine { "SELECT * FROM users;", 1 });
        // Comes after db_failed because all() reads the state: the failed query has to be recorded
        // there already to get the "09:31" stamp with the others.
        act::track_first_seen(h.state, h.all(), "09:31");
        return h;
    }

    TestApp t;
};

} // namespace

TEST_F(ActivityPanel, ShowsEachTableWithItsCaptionAndCounts)
{
    auto win = open(busy(true));
    t.advance_clock(std::chrono::seconds(90));
    // render() reads the clock, so the host is drawn again to pick up the new time. The 90 seconds
    // since t0 then show as "1m".
    win.update([](PanelHost&, Context<PanelHost>& cx) { cx.notify(); });
    EXPECT_EQ(win.bounds_of("activity_panel").size.height, 236);
    EXPECT_TRUE(win.find_text("2 of 2 forwards running"));
    EXPECT_TRUE(win.find_text("SOCKS5 proxy"));
    EXPECT_TRUE(win.find_text("starting"));
    EXPECT_TRUE(win.find_text("1m"));
    EXPECT_TRUE(win.find_text("0.0.0.0:5433"));

    win.click_on("activity_tab#1");
    EXPECT_TRUE(win.find_text("2 remote, 1 local"));
    EXPECT_TRUE(win.find_text("ann@laptop \u00b7 ~/src"));
    EXPECT_TRUE(win.find_text("via bastion \u2192 edge"));
    EXPECT_TRUE(win.find_text("this computer"));
    // Three problems are open at this point, yet the button is missing: it belongs to the Problems
    // tab.
    EXPECT_FALSE(win.find("activity_clear"));

    win.click_on("activity_tab#2");
    EXPECT_TRUE(win.find_text("2 errors, 1 warning"));
    EXPECT_TRUE(win.find_text("Authentication failed: no more methods"));
    EXPECT_TRUE(win.find_text("Connection dropped, reconnecting\u2026"));
    EXPECT_TRUE(win.find_text("09:31"));
    EXPECT_TRUE(win.find("activity_clear"));
    win.save_png(chrome_test::output("activity_panel_dark.png"));
}

TEST_F(ActivityPanel, EmptyTablesShowTheirTextAndZeroCounts)
{
    PanelHost h;
    h.theme = chrome_test::theme(false);
    auto win = open(std::move(h));
    EXPECT_TRUE(win.find_text("No port forwards are running."));
    EXPECT_TRUE(win.find_text("0 of 0 forwards running"));
    // The column headings stay even when the table has no rows.
    EXPECT_TRUE(win.find_text("FORWARD"));
    win.click_on("activity_tab#1");
    EXPECT_TRUE(win.find_text("No open sessions."));
    win.click_on("activity_tab#2");
    EXPECT_TRUE(win.find_text("No problems."));
    // Being on the Problems tab is not enough: with nothing to dismiss, Clear is not drawn.
    EXPECT_FALSE(win.find("activity_clear"));
    EXPECT_FALSE(win.find("activity_rows"));
}

TEST_F(ActivityPanel, ProblemRowsExpandOneAtATime)
{
    auto win = open(busy(true));
    win.click_on("activity_tab#2");
    // A failed tab's key is made of its id, the word "failed" and the raw error text, so this must
    // match busy() to the character, line break included.
    const std::string failed = "session:3:failed:Authentication failed:\nno more methods";
    // Problem rows expand on click; only one at a time.
    win.click_on("db:1:row");
    EXPECT_TRUE(win.find("db:1:query"));
    win.save_png(chrome_test::output("activity_panel_expanded.png"));
    win.click_on(failed + ":row");
    // The state holds the bare key; ":row", ":error", ":query" and ":copy" are added only to name
    // the elements of that row.
    win.read([&](const PanelHost& h) { EXPECT_EQ(h.state.selected, failed); });
    EXPECT_TRUE(win.find(failed + ":error"));
    EXPECT_FALSE(win.find("db:1:query"));
    // Clicking the expanded row again collapses it and leaves nothing selected.
    win.click_on(failed + ":row");
    win.read([](const PanelHost& h) { EXPECT_FALSE(h.state.selected.has_value()); });
    EXPECT_FALSE(win.find(failed + ":error"));

    win.click_on("activity_tab#0");
    win.read([&](const PanelHost& h) {
        const auto key = "forward:" + h.rules[0].id.uuid.row_text();
        EXPECT_TRUE(win.find(key + ":row"));
        // Forward rows have no copy button, unlike the problem rows.
        EXPECT_FALSE(win.find(key + ":copy"));
    });
}

TEST_F(ActivityPanel, CopyFlashesForOnePointFourSeconds)
{
    auto win = open(busy(true));
    win.click_on("activity_tab#2");
    win.click_on("db:1:copy");
    EXPECT_TRUE(win.find_text("Copied"));
    // The copy button is the row's own: the row did not expand.
    win.read([](const PanelHost& h) { EXPECT_FALSE(h.state.selected.has_value()); });
    // The times add up like this: the first copy at 0 ms would end at 1400, the second is made at
    // 1000 and ends at 2400. The checks fall at 1500, when only the first has run out, and at
    // 2500, when both have.
    t.advance_clock(std::chrono::milliseconds(1000));
    // The error text can be clicked only while its row is expanded, so the row is opened first.
    win.click_on("db:1:row");
    win.click_on("db:1:error"); // a second copy restarts the flash on another button
    t.advance_clock(std::chrono::milliseconds(500));
    // Lets the work of timers that are now due finish before the state is read.
    t.run_until_parked();
    // The first flash's timer has run out, but it no longer owns the flash.
    win.read([](const PanelHost& h) {
        ASSERT_TRUE(h.state.flash.has_value());
        EXPECT_EQ(h.state.flash->first, "db:1:error");
    });
    t.advance_clock(std::chrono::milliseconds(1000));
    t.run_until_parked();
    EXPECT_FALSE(win.find_text("Copied"));
    win.read([](const PanelHost& h) { EXPECT_FALSE(h.state.flash.has_value()); });
}

TEST_F(ActivityPanel, ClearDismissesEveryOpenProblem)
{
    auto host = busy(false);
    // Adds a problem that belongs to no tab and no query, so Clear has to deal with all three
    // sources.
    host.status_error = "Give the key a label first.";
    auto win = open(std::move(host));
    win.click_on("activity_tab#2");
    EXPECT_TRUE(win.find_text("Give the key a label first."));
    win.click_on("activity_clear");
    EXPECT_TRUE(win.find_text("No problems."));
    EXPECT_FALSE(win.find("activity_clear"));
    win.read([](const PanelHost& h) {
        EXPECT_FALSE(h.status_error.has_value());
        EXPECT_TRUE(h.state.db_problems.empty());
    });
    // The reconnecting tab keeps its key and stays hidden; a new failure text is listed.
    win.update([](PanelHost& h, Context<PanelHost>& cx) {
        // Index 1 is tab 3, the failed one. Its key contains the error text, so a new text makes a
        // key that was not among the dismissed ones, and the problem is listed again.
        h.ssh[1].state_text = "Host unreachable";
        cx.notify();
    });
    EXPECT_TRUE(win.find_text("Host unreachable"));
    EXPECT_FALSE(win.find_text("Connection dropped, reconnecting\u2026"));
    win.click_on("activity_hide");
    win.read([](const PanelHost& h) { EXPECT_EQ(h.hides, 1); });
}

TEST_F(ActivityPanel, LayoutDoublesAtZoomTwoHundred)
{
    auto host = busy(true);
    host.zoom = 200;
    auto win = open(std::move(host));
    // Twice the 236 expected at 100 percent. The tab and row heights below likewise stand for 26
    // and 38 unzoomed.
    EXPECT_EQ(win.bounds_of("activity_panel").size.height, 472);
    EXPECT_EQ(win.bounds_of("activity_tab#0").size.height, 52);
    win.read([&](const PanelHost& h) {
        const auto key = "forward:" + h.rules[0].id.uuid.row_text();
        EXPECT_EQ(win.bounds_of(key + ":row").size.height, 76);
    });
}
