// Tabs moving between main windows in a strip drag, on the headless window platform: a window's
// only tab carried into another window's strip, placed among its tabs and taken back out; a
// window closed in the middle of a carry; a tab torn off as the pointer leaves its window (not by
// a release outside it); a torn-off tab whose new window does not open comes back with its
// shell; a tab duplicated into a new window beside this one.

#include "sessions_fixture.hpp"

#include "tarvo-ui/view/components/inputs.hpp"
#include "tarvo-ui/view/open_window.hpp"
#include "tarvo-ui/view/vault/workspaces/operations.hpp"
#include "tarvo-ui/view/vault/workspaces/page.hpp"
#include "tarvo-ui/view/window_glue.hpp"
#include "tarvo-ui/view/workspace_window.hpp"
#include "tarvo-ui/windows/carry.hpp"
#include "tarvo-ui/windows/platform.hpp"
#include "tarvo-ui/windows/registry.hpp"

namespace tarvo_ui::view::sessions::testing {
namespace {

    namespace tw = tarvo_ui::windows;
    namespace ws = tarvo_state::workspaces;
    namespace wsv = vault::workspaces;

    class WorkspaceWindows : public SessionsTest {
    protected:
        void SetUp() override
        {
            SessionsTest::SetUp();
            platform = std::make_shared<tw::HeadlessPlatform>();
            tw::set_platform(t.app(), platform);
            use_window_platform(t.app());
        }
        void TearDown() override
        {
            t.app().end_drag();
            for (auto& [h, v] : tw::views<TarvoView>(t.app(), std::nullopt))
                tw::update<TarvoView>(
                    t.app(), { h, v }, [](TarvoView& m, ui::Window& w, ui::Context<TarvoView>& cx) {
                        ViewWindow sw(m, w, cx);
                        while (!sw.tabs().empty())
                            close_tab(sw, sw.tabs().front().id);
                    });
            t.run_until_parked();
            tw::set_platform(t.app(), nullptr);
            SessionsTest::TearDown();
        }

        template <class F> auto act(const OpenedWindow& win, F f)
        {
            return tw::update<TarvoView>(t.app(), { win.first, win.second }, f);
        }
        /// A main window over the test's vault at `bounds` with `shells` local tabs; it does not
        /// keep the saved workspaces.
        OpenedWindow window_with(int shells, ui::Bounds bounds)
        {
            auto opened
                = open_tarvo_window(t.app(), view::testing::launch_for(dir.path), quiet_session(),
                    Shared { vault, std::nullopt, std::nullopt, {} }, bounds, std::nullopt);
            EXPECT_TRUE(opened) << (opened ? "" : opened.error());
            act(*opened, [&](TarvoView& v, ui::Window& w, ui::Context<TarvoView>& cx) {
                v.primary = false;
                ViewWindow sw(v, w, cx);
                for (int i = 0; i < shells; ++i)
                    open_local_tab(sw, {});
            });
            t.run_until_parked();
            return *opened;
        }
        const TarvoView& of(const OpenedWindow& win) { return win.second.read(t.app()); }
        /// Places `placed` to the right of `target`: a workspace of the two, shown.
        void split(const OpenedWindow& win, TabId placed, TabId target)
        {
            act(win, [&](TarvoView& v, ui::Window&, ui::Context<TarvoView>& cx) {
                with_workspaces(v, *v.window, cx,
                    [&](auto& ww) { wsv::split_pane(ww, placed, target, wsv::DropSide::Right); });
            });
        }
        std::vector<TabId> ids(const OpenedWindow& win)
        {
            std::vector<TabId> out;
            for (const auto& tab : of(win).tabs)
                out.push_back(tab.id);
            return out;
        }
        void carry_to(const OpenedWindow& source, ui::Point screen)
        {
            tw::carry_moved<TarvoView>(t.app(), source.first, screen);
            t.run_until_parked();
        }
        /// A carry of the tab from `source`, under a strip drag that stays in progress.
        tw::Carry carrying(const OpenedWindow& source, TabId tab)
        {
            tw::Carry carry { ws::StripItem { ws::StripItem::Tab { tab } }, source.first, {} };
            t.app().start_drag(wsv::TabDrag { carry.item, "carried" });
            act(source, [&](TarvoView& v, ui::Window&, ui::Context<TarvoView>&) {
                v.vault_views.workspaces.strip.carry = carry;
            });
            return carry;
        }
        /// Types a command into a tab's shell and waits until `file` holds `text`.
        bool shell_answers(const OpenedWindow& win, TabId tab, const std::string& name)
        {
            const auto file = home / name;
            for (const auto& open : of(win).tabs)
                if (open.id == tab) {
                    const std::string line = "echo alive > " + file.string() + "\r";
                    open.transport()->write(
                        std::span(reinterpret_cast<const std::uint8_t*>(line.data()), line.size()));
                }
            return settle_until([&] { return file_text(file.string()) == "alive\n"; });
        }
        static std::string file_text(const std::string& path)
        {
            std::ifstream in(path);
            return { std::istreambuf_iterator<char>(in), {} };
        }

        std::shared_ptr<tw::HeadlessPlatform> platform;
    };

    TEST_F(WorkspaceWindows, AWindowsOnlyTabIsCarriedIntoAnotherStripPlacedAndTakenBack)
    {
        auto target = window_with(2, { { 0, 0 }, { 1000, 700 } });
        auto source = window_with(1, { { 0, 800 }, { 800, 200 } });
        const TabId carried = ids(source).at(0);
        const auto before = ids(target);
        carrying(source, carried);

        // Within 28 above the target's 44 px strip the tab enters it, behind its own tabs.
        carry_to(source, { 300, -20 });
        EXPECT_TRUE(of(source).tabs.empty());
        EXPECT_EQ(ids(target), (std::vector<TabId> { before[0], before[1], carried }));
        ASSERT_TRUE(of(target).vault_views.workspaces.strip.remote_drag);
        EXPECT_EQ(
            of(target).vault_views.workspaces.strip.remote_drag->label, of(target).tabs[2].title);
        EXPECT_EQ(of(target).vault_views.workspaces.strip.remote_drag->x, 260)
            << "40 left of the pointer";

        // Across the strip it takes a slot's place at the slot's midpoint.
        act(target, [&](TarvoView& v, ui::Window&, ui::Context<TarvoView>&) {
            *v.vault_views.workspaces.strip_layout = {
                { ws::StripItem { ws::StripItem::Tab { before[0] } }, { { 100, 8 }, { 100, 28 } } },
                { ws::StripItem { ws::StripItem::Tab { before[1] } }, { { 200, 8 }, { 100, 28 } } },
                { ws::StripItem { ws::StripItem::Tab { carried } }, { { 300, 8 }, { 100, 28 } } },
            };
        });
        struct Case {
            float x;
            std::vector<TabId> order;
        };
        const Case cases[] = {
            { 120, { carried, before[0], before[1] } }, // left half of the first
            { 250, { before[0], before[1], carried } }, // exactly the second's middle: after
            { 210, { before[0], carried, before[1] } }, // left half of the second
            { 120, { carried, before[0], before[1] } },
        };
        for (const auto& c : cases) {
            carry_to(source, { c.x, 20 });
            EXPECT_EQ(ids(target), c.order) << c.x;
        }

        // More than 56 below the strip it leaves: back to the window it came from.
        carry_to(source, { 300, 44 + 57 });
        EXPECT_EQ(ids(source), (std::vector<TabId> { carried }));
        EXPECT_EQ(of(target).tabs.size(), 2U);
        EXPECT_FALSE(of(target).vault_views.workspaces.strip.remote_drag);

        // Back in and released there: it stays, its shell answers, and the emptied window goes.
        carry_to(source, { 300, 20 });
        auto now = act(source, [](TarvoView& v, ui::Window&, ui::Context<TarvoView>&) {
            return std::get<tw::Carry>(std::exchange(v.vault_views.workspaces.strip.carry, {}));
        });
        ASSERT_TRUE(now && now->over);
        tw::carry_released<TarvoView>(t.app(), *now);
        t.run_until_parked();
        EXPECT_EQ(platform->window_count(), 1U);
        EXPECT_EQ(of(target).tabs.size(), 3U);
        EXPECT_FALSE(of(target).vault_views.workspaces.strip.remote_drag);
        EXPECT_TRUE(shell_answers(target, carried, "carried"));
    }

    // A drag that ended without a release reaching the window it began in (its press reset)
    // leaves no carry behind: the next drawing of that window's strip releases the item where
    // it stands, in the other window's strip.
    TEST_F(WorkspaceWindows, ACarryWhoseDragEndedUnseenIsReleasedAtTheNextDrawOfTheStrip)
    {
        auto target = window_with(1, { { 0, 0 }, { 1000, 700 } });
        auto source = window_with(1, { { 0, 800 }, { 800, 200 } });
        const TabId carried = ids(source).at(0);
        carrying(source, carried);
        carry_to(source, { 300, 20 });
        ASSERT_EQ(of(target).tabs.size(), 2U);
        ASSERT_TRUE(of(target).vault_views.workspaces.strip.remote_drag);

        // Still dragging: the strip keeps the carry as it is drawn.
        act(source, [](TarvoView&, ui::Window&, ui::Context<TarvoView>& cx) { cx.notify(); });
        platform->redraw_all();
        t.run_until_parked();
        EXPECT_TRUE(
            std::holds_alternative<tw::Carry>(of(source).vault_views.workspaces.strip.carry));

        t.app().end_drag();
        act(source, [](TarvoView&, ui::Window&, ui::Context<TarvoView>& cx) { cx.notify(); });
        platform->redraw_all();
        t.run_until_parked();
        EXPECT_TRUE(
            std::holds_alternative<tw::CarryIdle>(of(source).vault_views.workspaces.strip.carry));
        EXPECT_FALSE(of(target).vault_views.workspaces.strip.remote_drag);
        EXPECT_EQ(platform->window_count(), 1U) << "the emptied window went";
        EXPECT_TRUE(shell_answers(target, carried, "released"));
    }

    TEST_F(WorkspaceWindows, AWindowClosedDuringACarryEndsItQuietly)
    {
        auto target = window_with(1, { { 0, 0 }, { 1000, 700 } });
        auto source = window_with(1, { { 0, 800 }, { 800, 200 } });
        const TabId carried = ids(source).at(0);
        const tw::Carry carry = carrying(source, carried);
        carry_to(source, { 300, 20 });
        ASSERT_EQ(of(target).tabs.size(), 2U);

        // The window the drag began in goes: later moves and the release do nothing to the tab.
        platform->find(source.first)->remove();
        t.run_until_parked();
        carry_to(source, { 300, 400 });
        tw::Carry released = carry;
        released.over = target.first;
        tw::carry_released<TarvoView>(t.app(), released);
        t.run_until_parked();
        EXPECT_EQ(of(target).tabs.size(), 2U);
        EXPECT_FALSE(of(target).vault_views.workspaces.strip.remote_drag);
        EXPECT_TRUE(shell_answers(target, carried, "kept"));

        // A carry over a window that closed forgets that window at the next move.
        auto third = window_with(1, { { 0, 800 }, { 800, 200 } });
        auto lone = window_with(1, { { 1000, 0 }, { 800, 700 } });
        carrying(third, ids(third).at(0));
        carry_to(third, { 1300, 20 });
        ASSERT_EQ(of(lone).tabs.size(), 2U);
        platform->find(lone.first)->remove();
        t.run_until_parked();
        carry_to(third, { 1300, 20 });
        const auto* state = std::get_if<tw::Carry>(&of(third).vault_views.workspaces.strip.carry);
        ASSERT_TRUE(state);
        EXPECT_FALSE(state->over);
    }

    TEST_F(WorkspaceWindows, ATabTornOffIntoAWindowThatDoesNotOpenComesBackAlive)
    {
        auto win = window_with(2, { { 0, 0 }, { 1000, 700 } });
        const TabId torn = ids(win).at(1);
        platform->options().fail_open = true;
        act(win, [&](TarvoView& v, ui::Window&, ui::Context<TarvoView>& cx) {
            with_workspaces(v, *v.window, cx, [&](auto& ww) {
                wsv::tear_off(ww, ws::StripItem { ws::StripItem::Tab { torn } }, { 1100, 300 });
            });
        });
        t.run_until_parked();
        EXPECT_EQ(platform->window_count(), 1U);
        EXPECT_EQ(ids(win).size(), 2U);
        EXPECT_TRUE(shell_answers(win, torn, "back")) << "its shell still runs";

        // Once windows open again the same drag opens one, up and left of the pointer.
        platform->options().fail_open = false;
        act(win, [&](TarvoView& v, ui::Window&, ui::Context<TarvoView>& cx) {
            with_workspaces(v, *v.window, cx, [&](auto& ww) {
                wsv::tear_off(ww, ws::StripItem { ws::StripItem::Tab { torn } }, { 700, 300 });
            });
        });
        t.run_until_parked();
        ASSERT_EQ(platform->window_count(), 2U);
        auto others = tw::views<TarvoView>(t.app(), win.first);
        ASSERT_EQ(others.size(), 1U);
        const OpenedWindow opened { others[0].first, others[0].second };
        EXPECT_EQ(ids(opened), (std::vector<TabId> { torn }));
        const auto at = platform->find(opened.first)->screen_bounds().origin;
        EXPECT_EQ(at.x, 510);
        EXPECT_EQ(at.y, 278);
        EXPECT_TRUE(shell_answers(opened, torn, "moved"));
    }

    // A strip tab goes into a window of its own as the pointer leaves its window, the button
    // held; a release outside the window that no move out of it came before tears nothing off.
    TEST_F(WorkspaceWindows, ATabIsTornOffAsThePointerLeavesAndNotByAReleaseOutside)
    {
        auto win = window_with(2, { { 0, 0 }, { 1000, 700 } });
        const auto before = ids(win);
        ui::Window* window = nullptr;
        act(win, [&](TarvoView&, ui::Window& w, ui::Context<TarvoView>&) { window = &w; });
        platform->redraw_all();
        t.run_until_parked();
        const auto slot = window->bounds_of("session_tab#" + std::to_string(before[1]));
        ASSERT_TRUE(slot);
        const ui::Point at = slot->center();
        const ui::Point out { 1100, 300 };
        auto press_and_drag = [&] {
            window->dispatch_mouse(ui::MouseMoveEvent { at, std::nullopt, {} });
            window->dispatch_mouse(ui::MouseDownEvent { ui::MouseButton::Left, at, {}, 1 });
            for (float dx : { 4.0F, 8.0F })
                window->dispatch_mouse(
                    ui::MouseMoveEvent { { at.x + dx, at.y }, ui::MouseButton::Left, {} });
            t.run_until_parked();
        };

        press_and_drag();
        window->dispatch_mouse(ui::MouseUpEvent { ui::MouseButton::Left, out, {}, 1 });
        t.run_until_parked();
        EXPECT_EQ(platform->window_count(), 1U);
        EXPECT_EQ(ids(win), before);

        press_and_drag();
        window->dispatch_mouse(ui::MouseMoveEvent { out, ui::MouseButton::Left, {} });
        t.run_until_parked();
        EXPECT_EQ(platform->window_count(), 2U) << "torn off before the release";
        window->dispatch_mouse(ui::MouseUpEvent { ui::MouseButton::Left, out, {}, 1 });
        t.run_until_parked();
        EXPECT_EQ(platform->window_count(), 2U);
        EXPECT_EQ(ids(win), (std::vector<TabId> { before[0] }));
    }

    TEST_F(WorkspaceWindows, APaneDuplicatedInANewWindowOpensItsTwinThere)
    {
        auto win = window_with(2, { { 100, 100 }, { 1000, 700 } });
        const auto tabs = ids(win);
        act(win, [&](TarvoView& v, ui::Window&, ui::Context<TarvoView>& cx) {
            with_workspaces(v, *v.window, cx,
                [&](auto& ww) { wsv::split_pane(ww, tabs[1], tabs[0], wsv::DropSide::Right); });
            with_workspaces(
                v, *v.window, cx, [&](auto& ww) { wsv::duplicate_in_new_window(ww, tabs[1]); });
        });
        t.run_until_parked();
        ASSERT_EQ(platform->window_count(), 2U);
        auto others = tw::views<TarvoView>(t.app(), win.first);
        ASSERT_EQ(others.size(), 1U);
        const OpenedWindow opened { others[0].first, others[0].second };
        const auto bounds = platform->find(opened.first)->screen_bounds();
        EXPECT_EQ(bounds.origin.x, 140);
        EXPECT_EQ(bounds.origin.y, 140);
        EXPECT_EQ(bounds.size.width, 1000);
        ASSERT_EQ(of(opened).tabs.size(), 1U);
        EXPECT_TRUE(of(opened).tabs[0].kind.as<TabKind::Local>());
        EXPECT_EQ(ids(win), tabs) << "the pane stays where it was";
        EXPECT_TRUE(shell_answers(opened, of(opened).tabs[0].id, "twin"));

        // Without a vault nothing opens.
        act(win, [&](TarvoView& v, ui::Window&, ui::Context<TarvoView>& cx) {
            auto open = std::exchange(v.vault, std::nullopt);
            with_workspaces(
                v, *v.window, cx, [&](auto& ww) { wsv::duplicate_in_new_window(ww, tabs[1]); });
            v.vault = std::move(open);
        });
        t.run_until_parked();
        EXPECT_EQ(platform->window_count(), 2U);

        // A window that does not open drops the twin; the failure is only logged.
        platform->options().fail_open = true;
        act(win, [&](TarvoView& v, ui::Window&, ui::Context<TarvoView>& cx) {
            with_workspaces(
                v, *v.window, cx, [&](auto& ww) { wsv::duplicate_in_new_window(ww, tabs[1]); });
        });
        t.run_until_parked();
        EXPECT_EQ(platform->window_count(), 2U);
        EXPECT_EQ(ids(win), tabs);
        EXPECT_FALSE(of(win).vault_views.error.has_value());
    }

    TEST_F(WorkspaceWindows, APaneRenameTakesTheTrimmedTextAndAnEmptyOneGivesTheTitleBack)
    {
        auto win = window_with(2, { { 0, 0 }, { 1000, 700 } });
        const auto tabs = ids(win);
        act(win, [&](TarvoView& v, ui::Window&, ui::Context<TarvoView>& cx) {
            with_workspaces(v, *v.window, cx,
                [&](auto& ww) { wsv::split_pane(ww, tabs[1], tabs[0], wsv::DropSide::Right); });
        });
        struct Case {
            const char* typed;
            bool commit; // Return or a press outside; false for Escape
            const char* title;
            bool own_title;
        };
        const Case cases[] = {
            { "  Web logs  ", true, "Web logs", true },
            { "Other", false, "Web logs", true }, // Escape keeps the title
            { "   ", true, "Web logs", false }, // nothing typed: the terminal names it again
        };
        for (const auto& c : cases) {
            act(win, [&](TarvoView& v, ui::Window&, ui::Context<TarvoView>& cx) {
                with_workspaces(
                    v, *v.window, cx, [&](auto& ww) { wsv::start_pane_rename(ww, tabs[1]); });
                ASSERT_EQ(v.vault_views.workspaces.strip.pane_rename, tabs[1]);
                const auto& input = *v.vault_views.workspaces.name_input;
                EXPECT_EQ(components::input_text(cx, input), v.tabs[1].title);
                components::set_input_text(cx, input, c.typed);
                with_workspaces(
                    v, *v.window, cx, [&](auto& ww) { wsv::finish_pane_rename(ww, c.commit); });
            });
            const auto& tab = of(win).tabs[1];
            EXPECT_EQ(tab.title, c.title) << c.typed;
            EXPECT_EQ(tab.custom_title, c.own_title) << c.typed;
            EXPECT_FALSE(of(win).vault_views.workspaces.strip.pane_rename);
        }
    }

    TEST_F(WorkspaceWindows, TheEditorAndAPaneRenameSelectTheWholeNameSoTypingReplacesIt)
    {
        auto win = window_with(2, { { 0, 0 }, { 1000, 700 } });
        const auto tabs = ids(win);
        split(win, tabs[1], tabs[0]);
        act(win, [&](TarvoView& v, ui::Window&, ui::Context<TarvoView>& cx) {
            const auto id = v.vault_views.workspaces.live.front().id;
            auto selected = [&] {
                const auto& in = v.vault_views.workspaces.name_input->read(cx);
                return std::pair { in.selected_range.start, in.selected_range.end };
            };
            with_workspaces(
                v, *v.window, cx, [&](auto& ww) { wsv::open_workspace_editor(ww, id); });
            EXPECT_EQ(selected(), (std::pair<std::size_t, std::size_t> { 0, 11 })) << "Workspace 1";
            with_workspaces(v, *v.window, cx, [&](auto& ww) { wsv::close_workspace_editor(ww); });
            with_workspaces(
                v, *v.window, cx, [&](auto& ww) { wsv::start_pane_rename(ww, tabs[1]); });
            EXPECT_EQ(
                selected(), (std::pair<std::size_t, std::size_t> { 0, v.tabs[1].title.size() }));
        });
    }

    // The editor's name is trimmed of white space of any kind; a name of white space alone
    // changes nothing.
    TEST_F(WorkspaceWindows, TheEditorTrimsWhiteSpaceOfEveryKind)
    {
        auto win = window_with(2, { { 0, 0 }, { 1000, 700 } });
        const auto tabs = ids(win);
        split(win, tabs[1], tabs[0]);
        for (const auto& [typed, kept] :
            { std::pair { "\u3000 Ops\u00a0", "Ops" }, std::pair { "\u3000\u00a0", "Ops" } }) {
            act(win, [&](TarvoView& v, ui::Window&, ui::Context<TarvoView>& cx) {
                const auto id = v.vault_views.workspaces.live.front().id;
                with_workspaces(
                    v, *v.window, cx, [&](auto& ww) { wsv::open_workspace_editor(ww, id); });
                components::set_input_text(cx, *v.vault_views.workspaces.name_input, typed);
                with_workspaces(
                    v, *v.window, cx, [&](auto& ww) { wsv::close_workspace_editor(ww); });
            });
            EXPECT_EQ(of(win).vault_views.workspaces.live.front().name, kept) << typed;
        }
    }

    TEST_F(WorkspaceWindows, AClosedWorkspaceGivesTheViewToTheWindowsFirstTab)
    {
        auto win = window_with(3, { { 0, 0 }, { 1000, 700 } });
        const auto tabs = ids(win);
        // A workspace of the last two tabs, shown, then closed with its sessions.
        split(win, tabs[2], tabs[1]);
        act(win, [&](TarvoView& v, ui::Window&, ui::Context<TarvoView>& cx) {
            ASSERT_EQ(v.vault_views.workspaces.live.size(), 1U);
            const auto id = v.vault_views.workspaces.live.front().id;
            with_workspaces(
                v, *v.window, cx, [&](auto& ww) { wsv::confirm_close_workspace(ww, id); });
            ASSERT_TRUE(v.confirm);
            EXPECT_EQ(v.confirm->title, "Close Workspace 1?");
            auto action = v.confirm->action;
            v.confirm.reset();
            action(v, *v.window, cx);
        });
        t.run_until_parked();
        EXPECT_TRUE(of(win).vault_views.workspaces.live.empty());
        ASSERT_EQ(ids(win), std::vector<TabId> { tabs[0] });
        act(win, [&](TarvoView& v, ui::Window& w, ui::Context<TarvoView>& cx) {
            EXPECT_EQ(ViewWindow(v, w, cx).shown(), Shown::session(tabs[0]));
        });
    }

} // namespace
} // namespace tarvo_ui::view::sessions::testing
