// The session tab strip and its context menu in a headless window: entries folded into
// groups and workspaces, the active tab, collapsing, group and workspace handlers, the layout
// record, and the menu's rows for plain tabs, serial tabs, panes and workspaces.

#include "chrome_fixture.hpp"

#include "tarvo-ui/view/chrome/tab_strip.hpp"
#include "ui/ui.hpp"

#include <QColor>
#include <QImage>
#include <gtest/gtest.h>

using namespace ui;
using namespace tarvo_ui::view::chrome;
namespace sessions = tarvo_ui::view::sessions;
namespace ws = tarvo_state::workspaces;
namespace components = tarvo_ui::view::components;

namespace {

// Runs the session tab strip against StripHost, an entity that plays the application. The host
// owns the tabs, groups, workspaces and menu state and hands them to render_session_tabs at each
// draw. The strip answers input by calling the StripActions, which change the host, mostly add a
// line to its log, and notify so that the strip is drawn again. Tests build a host from the
// helpers, open it, send clicks, then read the log, the pending confirmation or the drawn
// elements. A confirmation is only stored, so a test has to run its action itself.
SessionTab local_tab(TabId id, std::string title, std::optional<std::string> from = std::nullopt)
{
    SessionTab t;
    t.id = id;
    t.title = std::move(title);
    sessions::TabKind::Local local;
    local.from = std::move(from);
    t.kind.value = std::move(local);
    return t;
}

// A tab that is not saved keeps host empty, and its menu then has no Duplicate row. Each saved tab
// gets an id of its own, so two of them stand for different hosts.
SessionTab ssh_tab(TabId id, std::string title, bool saved)
{
    SessionTab t;
    t.id = id;
    t.title = std::move(title);
    sessions::TabKind::Ssh ssh;
    if (saved)
        ssh.host = tarvo_core::model::HostId::new_v4();
    t.kind.value = std::move(ssh);
    return t;
}

// dtr decides whether the menu offers to drop or raise the line, and problem fills open_error,
// which is what brings the reconnect row.
SessionTab serial_tab(TabId id, bool dtr, bool problem)
{
    SessionTab t;
    t.id = id;
    t.title = "ttyUSB0";
    sessions::TabKind::Serial serial;
    serial.serial.dtr = dtr;
    if (problem)
        serial.serial.open_error = "device unplugged";
    t.kind.value = std::move(serial);
    return t;
}

// members must not be empty, because the first one becomes both the pane tree's leaf and the
// focus. The tree holds that one pane only: { 4, 5 } gives a leaf of 4, focus 4 and both ids in
// members.
ws::WorkspaceLive workspace(
    ws::WorkspaceNumber id, std::vector<TabId> members, bool broadcast = false)
{
    ws::WorkspaceLive w = ws::WorkspaceLive::make(
        ws::NewWorkspace { "Deploy", "#4b9fd5", id, tarvo_core::model::Uuid::new_v4() },
        ws::PaneTree::leaf(members[0]));
    w.members = std::move(members);
    // Reads w.members, since the parameter was moved from on the line above.
    w.focus = w.members[0];
    w.broadcast = broadcast;
    return w;
}

struct StripHost {
    widget_kit::theme::AppTheme theme;
    std::uint32_t zoom = 100;
    std::vector<SessionTab> tabs;
    // Maps a tab id to its group's name and colour. A tab with no entry stands alone, and tabs
    // with the same name gather in one group.
    std::map<TabId, std::pair<std::string, std::string>> groups;
    std::vector<ws::WorkspaceLive> workspaces;
    std::optional<TabId> shown_tab;
    std::optional<ws::WorkspaceNumber> shown_workspace;
    // Keyed by group name, so one entry folds all the tabs of that group.
    std::set<std::string> collapsed;
    std::optional<StripItem> menu;
    Point anchor;
    std::optional<std::string> close_chord = "Ctrl+Shift+W";
    // Set when the strip asks for a confirmation. Nothing in the host runs its action.
    std::optional<StripConfirm> confirm;
    std::vector<std::string> log;
    // The strip writes its layout record here while drawing. The pointer is shared, so the host
    // still reads the same record after the draw.
    std::shared_ptr<StripLayout> layout = std::make_shared<StripLayout>();

    AnyElement render(Window&, Context<StripHost>& cx)
    {
        auto weak = cx.weak_entity();
        // The handlers below go through this helper, so none can forget the notify. Some of them
        // capture their arguments by reference, which relies on f running before change returns.
        auto change = [weak](App& app, const std::function<void(StripHost&)>& f) {
            weak.update(app, [&](StripHost& h, Context<StripHost>& c) {
                f(h);
                c.notify();
            });
        };
        StripActions a;
        // Showing a tab clears the shown workspace, so the strip does not mark both as active.
        a.show_tab = [change](Window&, App& app, TabId id) {
            change(app, [id](StripHost& h) {
                h.shown_tab = id;
                h.shown_workspace.reset();
                h.log.push_back("show " + std::to_string(id));
            });
        };
        a.close_tab = [change](Window&, App& app, TabId id) {
            change(app, [id](StripHost& h) {
                h.log.push_back("close " + std::to_string(id));
                std::erase_if(h.tabs, [id](const SessionTab& t) { return t.id == id; });
            });
        };
        // Does the same as close_tab but logs different words, so a test can tell which of the two
        // the strip called. Closing a group goes through close_tab, closing the other tabs through
        // this one.
        a.close_tab_unasked = [change](Window&, App& app, TabId id) {
            change(app, [id](StripHost& h) {
                h.log.push_back("close unasked " + std::to_string(id));
                std::erase_if(h.tabs, [id](const SessionTab& t) { return t.id == id; });
            });
        };
        a.show_workspace = [change](Window&, App& app, ws::WorkspaceNumber id) {
            change(app, [id](StripHost& h) {
                h.shown_workspace = id;
                h.log.push_back("workspace " + std::to_string(id));
            });
        };
        a.edit_workspace = [change](Window&, App& app, ws::WorkspaceNumber id) {
            change(app, [id](StripHost& h) { h.log.push_back("edit " + std::to_string(id)); });
        };
        // Only logs the question and keeps the workspace, so a test can ask again on the same tab.
        a.confirm_close_workspace = [change](Window&, App& app, ws::WorkspaceNumber id) {
            change(app, [id](StripHost& h) {
                h.log.push_back("ask close workspace " + std::to_string(id));
            });
        };
        a.dissolve_workspace = [change](Window&, App& app, ws::WorkspaceNumber id) {
            change(app, [id](StripHost& h) { h.log.push_back("dissolve " + std::to_string(id)); });
        };
        a.toggle_group = [change](App& app, const std::string& name) {
            change(app, [name](StripHost& h) {
                // erase returns how many names it removed. On the first toggle of "prod" it
                // returns 0 and the name is inserted; on the second it returns 1 and the group is
                // open again.
                if (!h.collapsed.erase(name))
                    h.collapsed.insert(name);
            });
        };
        a.confirm = [change](App& app, StripConfirm c) {
            change(app, [&c](StripHost& h) { h.confirm = std::move(c); });
        };
        a.open_menu = [change](App& app, StripItem item, Point at) {
            change(app, [&](StripHost& h) {
                h.menu = item;
                h.anchor = at;
            });
        };
        a.close_menu = [change](App& app) { change(app, [](StripHost& h) { h.menu.reset(); }); };
        // Logs the command as its enum number followed by the tab id, so an expected line has to
        // be built with the same cast.
        a.tab_command = [change](Window&, App& app, TabId id, TabCommand c) {
            change(app, [&](StripHost& h) {
                h.log.push_back(
                    "command " + std::to_string(static_cast<int>(c)) + " " + std::to_string(id));
            });
        };
        // An empty colour clears the pane's own colour, and an id that matches no tab changes
        // nothing.
        a.set_pane_colour = [change](App& app, TabId id, std::optional<std::string> colour) {
            change(app, [&](StripHost& h) {
                for (auto& t : h.tabs)
                    if (t.id == id)
                        t.colour = colour;
            });
        };
        StripData d;
        // Tabs, workspaces and collapsed groups go in as pointers to the host's own members, so
        // they have to stay in place while the strip reads them.
        d.tabs = &tabs;
        d.groups = groups;
        d.workspaces = &workspaces;
        d.shown_tab = shown_tab;
        d.shown_workspace = shown_workspace;
        d.collapsed_groups = &collapsed;
        d.tab_menu = menu;
        d.menu_anchor = anchor;
        d.close_tab_chord = close_chord;
        d.strip_layout = layout;
        return into_element(
            div()
                .size_full()
                .bg(components::col(theme.surface.canvas))
                .child(div()
                           .id("strip_box")
                           .flex()
                           .flex_row()
                           .items_center()
                           .h(44)
                           .px(12)
                           .bg(components::col(tarvo_ui::theme::strip_theme(theme).surface.chrome))
                           .child(render_session_tabs(chrome_test::look(theme, zoom), d, a))));
    }
};

class TabStrip : public testing::Test {
protected:
    TabStrip() { chrome_test::prepare(t.app()); }
    TestView<StripHost> open(StripHost h)
    {
        // Replaces whatever theme the caller put in h. A test that wants the light theme sets dark
        // to false before it calls open.
        h.theme = chrome_test::theme(dark);
        return t.open_window(
            { 1200, 420 }, [&](Window&, App& app) { return app.new_entity(std::move(h)); });
    }
    void right_click(TestView<StripHost>& win, const std::string& id)
    {
        // The point comes from the drawn bounds, so the element has to be on screen already.
        // Pressing near the top left corner keeps clear of controls further inside the tab.
        const auto b = win.bounds_of(id);
        win.click_at({ b.origin.x + 5, b.origin.y + 5 }, MouseButton::Right);
    }
    TestApp t;
    bool dark = true;
};

} // namespace

TEST(TabsSummary, CountsAndJoinsTheTitles)
{
    std::vector<SessionTab> tabs;
    tabs.push_back(local_tab(1, "web"));
    tabs.push_back(local_tab(2, "db"));
    tabs.push_back(local_tab(3, "cache"));
    EXPECT_EQ(tabs_summary(tabs, { 1, 2, 3 }), "3 sessions: web, db, cache");
    // No tab has the id 9, so it is left out of both the count and the titles.
    EXPECT_EQ(tabs_summary(tabs, { 2, 9 }), "1 session: db");
}

TEST_F(TabStrip, GroupsGatherTheirTabsAndWorkspacesTheirPanes)
{
    StripHost h;
    h.tabs.push_back(ssh_tab(1, "web", true));
    // Stands between two tabs of the same group on purpose, to show that the group pulls db ahead
    // of it.
    h.tabs.push_back(local_tab(2, "zsh"));
    h.tabs.push_back(ssh_tab(3, "db", true));
    h.tabs.push_back(ssh_tab(4, "pane-a", true));
    h.tabs.push_back(ssh_tab(5, "pane-b", false));
    // Tab 4 is listed in prod and is also a pane of workspace 9. The workspace wins, so the group
    // holds only 1 and 3.
    h.groups = { { 1, { "prod", "#e06c75" } }, { 3, { "prod", "#e06c75" } },
        { 4, { "prod", "#e06c75" } } };
    h.workspaces.push_back(workspace(9, { 4, 5 }, true));
    h.shown_tab = 2;
    auto win = open(std::move(h));
    // prod (web, db) stands at the place of its first tab; pane-a is only in its workspace.
    EXPECT_TRUE(win.find("tab_group#0/group_chip#0"));
    EXPECT_TRUE(win.find("session_tab#3"));
    EXPECT_LT(win.bounds_of("session_tab#3").origin.x, win.bounds_of("session_tab#2").origin.x);
    EXPECT_TRUE(win.find("workspace_tab#9"));
    EXPECT_FALSE(win.find("session_tab#4"));
    EXPECT_TRUE(win.find_text("2")); // member count
    // Only the shown tab has a close button and the smaller right padding.
    EXPECT_TRUE(win.find("close_tab#2"));
    EXPECT_FALSE(win.find("close_tab#1"));
    EXPECT_FALSE(win.find("close_workspace#9"));
    win.read([](const StripHost& s) {
        // The five tabs fold into three entries: the group with 1 and 3, tab 2 alone, and the
        // workspace with 4 and 5. The size is asserted first because the lines below index into
        // the record.
        ASSERT_EQ(s.layout->size(), 3u);
        EXPECT_TRUE(std::holds_alternative<StripItem::Group>((*s.layout)[0].first.value));
        EXPECT_TRUE(std::holds_alternative<StripItem::Tab>((*s.layout)[1].first.value));
        EXPECT_TRUE(std::holds_alternative<StripItem::Workspace>((*s.layout)[2].first.value));
    });
    EXPECT_EQ(win.bounds_of("session_tab#2").size.height, 30);
    win.save_png(chrome_test::output("tab_strip_dark.png"));
}

TEST_F(TabStrip, TabsShowCloseAndFollowTheMiddleButton)
{
    StripHost h;
    h.tabs.push_back(local_tab(1, "one"));
    h.tabs.push_back(local_tab(2, "two", std::string("Mirelock")));
    auto win = open(std::move(h));
    // Only the shown tab has a close button, so the tab is selected first to give the next click
    // something to hit.
    win.click_on("session_tab#1");
    EXPECT_TRUE(win.find("close_tab#1"));
    win.click_on("close_tab#1");
    win.read([](const StripHost& s) {
        EXPECT_EQ(s.log,
            (std::vector<std::string> {
                "show 1", "close 1" })); // the close did not show the tab again
    });
    // Measured after tab 1 is gone, because its closing moves this tab. Tab 2 was never shown and
    // has no close button, yet a middle press closes it.
    const auto b = win.bounds_of("session_tab#2");
    win.click_at({ b.origin.x + 5, b.origin.y + 5 }, MouseButton::Middle);
    win.read([](const StripHost& s) {
        EXPECT_EQ(s.log.back(), "close 2");
        EXPECT_TRUE(s.tabs.empty());
    });
    EXPECT_FALSE(win.find("session_tab#2"));
}

TEST_F(TabStrip, GroupChipCollapsesAndCloseAsksFirst)
{
    StripHost h;
    h.tabs.push_back(ssh_tab(1, "web", true));
    h.tabs.push_back(ssh_tab(2, "db", true));
    h.tabs.push_back(ssh_tab(3, "cache", true));
    h.groups = { { 1, { "prod", "#e06c75" } }, { 2, { "prod", "#e06c75" } },
        { 3, { "prod", "#e06c75" } } };
    auto win = open(std::move(h));
    // Folding hides the tabs and leaves their number on the chip; a second press brings them back.
    win.click_on("group_chip#0");
    EXPECT_FALSE(win.find("session_tab#1"));
    EXPECT_TRUE(win.find_text("3"));
    win.click_on("group_chip#0");
    EXPECT_TRUE(win.find("session_tab#1"));

    win.click_on("group_close#0");
    win.read([](const StripHost& s) {
        ASSERT_TRUE(s.confirm.has_value());
        EXPECT_EQ(s.confirm->title, "Close group prod?");
        EXPECT_EQ(s.confirm->message, "This disconnects 3 sessions: web, db, cache.");
        EXPECT_EQ(s.confirm->button, "Close all");
        EXPECT_TRUE(s.collapsed.empty()); // the close button does not fold the group
    });
    // The action changes the host, so it is copied out first and run after the read has ended.
    auto action = win.read([](const StripHost& s) { return s.confirm->action; });
    t.app().update([&](App& app) { action(win.window(), app); });
    t.run_until_parked();
    win.read([](const StripHost& s) {
        // The group is closed tab by tab in strip order, with no separate handler for the whole
        // group.
        EXPECT_EQ(s.log, (std::vector<std::string> { "close 1", "close 2", "close 3" }));
    });
}

TEST_F(TabStrip, WorkspaceTabSelectsEditsAndAsksToClose)
{
    StripHost h;
    h.tabs.push_back(ssh_tab(4, "a", true));
    h.tabs.push_back(ssh_tab(5, "b", true));
    h.workspaces.push_back(workspace(9, { 4, 5 }));
    auto win = open(std::move(h));
    const auto b = win.bounds_of("workspace_tab#9");
    const Point c { b.origin.x + 8, b.origin.y + 8 };
    win.click_at(c);
    // No time passes between the two presses and they land on the same point, so they count as a
    // double click. The first selects and the second edits, without selecting again.
    win.click_at(c); // the second click of a double click
    win.read([](const StripHost& s) {
        EXPECT_EQ(s.log, (std::vector<std::string> { "workspace 9", "edit 9" }));
    });
    EXPECT_TRUE(win.find("close_workspace#9"));
    // Lets the double click time run out, so that the next press starts a new click instead of
    // joining the last one.
    t.advance_clock(std::chrono::seconds(1));
    win.click_on("close_workspace#9");
    // A middle press asks the same question as the close button, which is why the log ends with
    // two equal lines.
    win.click_at(c, MouseButton::Middle);
    win.read([](const StripHost& s) {
        EXPECT_EQ(s.log,
            (std::vector<std::string> {
                "workspace 9", "edit 9", "ask close workspace 9", "ask close workspace 9" }));
    });
}

TEST_F(TabStrip, ConfirmedCloseOtherTabsClosesEachOtherTabAndNothingElse)
{
    StripHost h;
    h.tabs.push_back(local_tab(1, "zsh"));
    h.tabs.push_back(local_tab(2, "logs"));
    h.tabs.push_back(local_tab(3, "top"));
    // The shown tab is among those to be closed, while the menu is opened on tab 1. The log must
    // still hold no "show 1".
    h.shown_tab = 3;
    auto win = open(std::move(h));
    right_click(win, "session_tab#1");
    win.click_on("tab_menu_close_others");
    std::function<void(Window&, App&)> close_others;
    win.read([&](const StripHost& s) {
        ASSERT_TRUE(s.confirm.has_value());
        close_others = s.confirm->action;
    });
    // An ASSERT inside the lambda leaves only the lambda, not the test. This one stops the test
    // before an empty function could be called.
    ASSERT_TRUE(close_others);
    t.app().update([&](App& app) { close_others(win.window(), app); });
    t.run_until_parked();
    win.read([](const StripHost& s) {
        // What shows afterwards is what closing the shown tab left there.
        EXPECT_EQ(s.log, (std::vector<std::string> { "close unasked 2", "close unasked 3" }));
    });
}

TEST_F(TabStrip, MenuRowsFollowTheTab)
{
    StripHost h;
    h.tabs.push_back(ssh_tab(1, "adhoc", false));
    h.tabs.push_back(local_tab(2, "zsh"));
    h.tabs.push_back(serial_tab(3, true, false));
    auto win = open(std::move(h));

    right_click(win, "session_tab#1");
    EXPECT_TRUE(win.find("tab_menu_close"));
    EXPECT_TRUE(win.find_text("Ctrl+Shift+W"));
    {
        // The row under the pointer takes the theme's selected background.
        const auto row = win.bounds_of("tab_menu_close");
        win.mouse_move(row.center());
        t.run_until_parked();
        // Samples 3 pixels from the row's left edge, where there should be background and no
        // label. The tolerance of 0.02 is about 5 steps of 255, enough for rounding.
        const QColor got
            = win.window().render_image().pixelColor(int(row.left() + 3), int(row.center().y));
        const auto want = chrome_test::theme(dark).interaction.selected_background;
        EXPECT_NEAR(got.redF(), want.r, 0.02);
        EXPECT_NEAR(got.greenF(), want.g, 0.02);
        EXPECT_NEAR(got.blueF(), want.b, 0.02);
    }
    EXPECT_FALSE(win.find("tab_menu_duplicate")); // an SSH tab of no saved host
    EXPECT_TRUE(win.find("tab_menu_close_others"));
    win.click_on("tab_menu_close_others");
    // The confirmation is left unanswered, so all three tabs are still there for the steps that
    // follow.
    win.read([](const StripHost& s) {
        EXPECT_FALSE(s.menu.has_value());
        ASSERT_TRUE(s.confirm.has_value());
        EXPECT_EQ(s.confirm->title, "Close the other tabs?");
        // The menu belongs to tab 1, so the message counts and names the remaining two, tabs 2 and
        // 3.
        EXPECT_EQ(s.confirm->message,
            "This disconnects 2 sessions: zsh, ttyUSB0, panes of workspaces included.");
        EXPECT_EQ(s.confirm->button, "Close others");
    });

    right_click(win, "session_tab#2");
    EXPECT_TRUE(win.find("tab_menu_duplicate"));
    win.click_on("tab_menu_duplicate");
    win.read([](const StripHost& s) {
        EXPECT_EQ(s.log.back(),
            "command " + std::to_string(static_cast<int>(TabCommand::Duplicate)) + " 2");
    });

    right_click(win, "session_tab#3");
    EXPECT_TRUE(win.find_text("Drop DTR"));
    EXPECT_TRUE(win.find_text("Drop RTS"));
    EXPECT_FALSE(win.find("tab_menu_serial_reconnect"));
    EXPECT_FALSE(win.find("tab_menu_duplicate"));
    win.save_png(chrome_test::output("tab_menu_serial_dark.png"));
    // The menu stays open during this change. Its rows are worked out from the tab at each draw,
    // so they follow the new state without being opened again.
    win.update([](StripHost& s, Context<StripHost>& cx) {
        auto* serial = s.tabs[2].kind.as<sessions::TabKind::Serial>();
        serial->serial.dtr = false;
        serial->serial.open_error = "gone";
        cx.notify();
    });
    EXPECT_TRUE(win.find_text("Raise DTR"));
    EXPECT_TRUE(win.find("tab_menu_serial_reconnect"));

    // A press outside closes the menu.
    win.click_at({ 600, 300 });
    win.read([](const StripHost& s) { EXPECT_FALSE(s.menu.has_value()); });
    EXPECT_FALSE(win.find("tab_menu"));
}

TEST_F(TabStrip, SingleTabHasNoCloseOthersAndMenuStaysInside)
{
    StripHost h;
    h.tabs.push_back(local_tab(1, "zsh"));
    auto win = open(std::move(h));
    win.update([](StripHost& s, Context<StripHost>& cx) {
        s.menu = StripItem { StripItem::Tab { 1 } };
        // A menu at least 210 wide that started at x 1190 would reach 1400 in a window 1200 wide,
        // so it has to be moved back inside.
        s.anchor = { 1190, 410 };
        cx.notify();
    });
    EXPECT_FALSE(win.find("tab_menu_close_others"));
    const auto menu = win.bounds_of("tab_menu");
    // The menu keeps 8 pixels from the window's edge, which puts its right side at 1192 at most
    // and its bottom at 412. The 0.01 absorbs float rounding.
    EXPECT_LE(menu.origin.x + menu.size.width, 1200 - 8 + 0.01f);
    EXPECT_LE(menu.origin.y + menu.size.height, 420 - 8 + 0.01f);
    EXPECT_GE(menu.size.width, 210);
}

TEST_F(TabStrip, PaneMenuSetsAndClearsTheColour)
{
    StripHost h;
    h.tabs.push_back(ssh_tab(4, "a", true));
    h.tabs.push_back(ssh_tab(5, "b", true));
    h.workspaces.push_back(workspace(9, { 4, 5 }));
    // A pane has no tab of its own in the strip to right click, so the menu is set in the host
    // directly. Since tab 4 belongs to a workspace, the pane rows come up instead of the tab rows.
    h.menu = StripItem { StripItem::Tab { 4 } };
    h.anchor = { 100, 50 };
    dark = false;
    auto win = open(std::move(h));
    EXPECT_TRUE(win.find("pane_menu_rename"));
    EXPECT_TRUE(win.find("pane_menu_duplicate_window"));
    EXPECT_FALSE(win.find("tab_menu_close"));
    win.save_png(chrome_test::output("tab_menu_pane_light.png"));
    win.click_on("pane_menu_swatch#1");
    win.read([](const StripHost& s) {
        EXPECT_EQ(s.tabs[0].colour, std::optional<std::string>("#4b9fd5"));
        EXPECT_FALSE(s.menu.has_value());
    });
    // Picking a colour closed the menu, so it is opened again here. The anchor keeps its earlier
    // value.
    win.update([](StripHost& s, Context<StripHost>& cx) {
        s.menu = StripItem { StripItem::Tab { 4 } };
        cx.notify();
    });
    // The swatch now matches the pane's colour, so pressing it again passes an empty colour and
    // clears it.
    win.click_on("pane_menu_swatch#1");
    win.read([](const StripHost& s) { EXPECT_FALSE(s.tabs[0].colour.has_value()); });
}

TEST_F(TabStrip, WorkspaceMenuAndAMenuWhoseTabIsGone)
{
    StripHost h;
    h.tabs.push_back(ssh_tab(4, "a", true));
    h.workspaces.push_back(workspace(9, { 4 }));
    auto win = open(std::move(h));
    right_click(win, "workspace_tab#9");
    EXPECT_TRUE(win.find("tab_menu_split"));
    win.click_on("tab_menu_split");
    // The split row calls dissolve_workspace, which the host only logs, so workspace 9 is still in
    // the strip afterwards.
    win.read([](const StripHost& s) { EXPECT_EQ(s.log.back(), "dissolve 9"); });

    win.update([](StripHost& s, Context<StripHost>& cx) {
        // No tab has this id, as when a tab ends while its menu is open.
        s.menu = StripItem { StripItem::Tab { 77 } };
        cx.notify();
    });
    EXPECT_FALSE(win.find("tab_menu"));
    // Drawing does not clear the menu state, even though nothing is shown for it. The press
    // outside still reaches close_menu, which resets it.
    win.read([](const StripHost& s) { EXPECT_TRUE(s.menu.has_value()); });
    win.click_at({ 600, 300 });
    win.read([](const StripHost& s) { EXPECT_FALSE(s.menu.has_value()); });
}
