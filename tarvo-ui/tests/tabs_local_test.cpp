// Local terminal tabs with a real login shell on a pseudo-terminal: opening, the event pump,
// titles, closing, reopening and duplicating, and their text at the interface zoom.

#include "sessions_fixture.hpp"

#include "tarvo-ui/shortcuts/overrides.hpp"
#include "tarvo-ui/view/sessions/tab_themes.hpp"
#include "tarvo-ui/view/vault_window.hpp"

#include <fstream>

namespace tarvo_ui::view::sessions::testing {
namespace {

    using namespace std::chrono_literals;

    class LocalTabs : public SessionsTest { };

    TEST_F(LocalTabs, OpensRunsTheShellAndGoesAwayWhenItExits)
    {
        TabId first = open_local();
        ASSERT_NE(first, 0u);
        EXPECT_EQ(shown(), Shown::session(first));
        EXPECT_TRUE(view->window().is_focused(main().tabs.back().focus));
        // The login shell started in HOME, so the tab is named after the shell.
        EXPECT_EQ(main().tabs.back().title, "bash");

        type(first, "echo sum-$((6*7))\r");
        ASSERT_TRUE(settle_until([&] {
            return screen_of(first).find("sum-42") != std::string::npos;
        })) << screen_of(first);

        TabId second = open_local();
        ASSERT_EQ(main().tabs.size(), 2u);
        type(second, "exit\r");
        ASSERT_TRUE(settle_until([&] { return main().tabs.size() == 1; }));
        // An exited shell leaves no closed-tab entry, and its neighbour is shown.
        EXPECT_TRUE(main().closed_tabs.empty());
        EXPECT_EQ(shown(), Shown::session(first));
    }

    TEST_F(LocalTabs, AProgramSetsThePlainTabsTitleButNotANamedOne)
    {
        TabId plain = open_local();
        LocalTabRequest handed;
        handed.title = "Given";
        handed.from = "mirelock";
        TabId from_app = open_local(handed);
        for (TabId id : { plain, from_app })
            type(id, "printf '\\033]0;%s\\007' set-by-program\r");
        ASSERT_TRUE(settle_until([&] { return main().tabs.front().title == "set-by-program"; }));
        EXPECT_EQ(main().tabs.back().title, "Given");

        with([&](SessionWindow& w) {
            w.tab(plain)->custom_title = true;
            w.tab(plain)->title = "Mine";
        });
        type(plain, "printf '\\033]0;%s\\007' again\r");
        type(plain, "echo done-$((1+1))\r");
        ASSERT_TRUE(
            settle_until([&] { return screen_of(plain).find("done-2") != std::string::npos; }));
        EXPECT_EQ(main().tabs.front().title, "Mine");
    }

    TEST_F(LocalTabs, ClosingShowsTheNeighbourAndReopensLikeTabs)
    {
        auto work = home / "work";
        std::filesystem::create_directories(work);
        LocalTabRequest in_dir;
        in_dir.cwd = work;
        in_dir.group = "ops";
        TabId a = open_local();
        TabId b = open_local(in_dir);
        TabId c = open_local();
        EXPECT_EQ(main().tabs[1].title, "work");

        with([&](SessionWindow& w) { close_tab(w, c); });
        EXPECT_EQ(shown(), Shown::session(b));
        with([&](SessionWindow& w) {
            w.show(Shown::session(a));
            close_tab(w, a);
        });
        // The first tab closed: the new first tab is shown.
        EXPECT_EQ(shown(), Shown::session(b));
        with([&](SessionWindow& w) { close_tab(w, b); });
        EXPECT_EQ(shown(), Shown::vault());
        ASSERT_EQ(main().closed_tabs.size(), 3u);

        // Newest first: the tab in "work" comes back with its group, without a title of its own.
        with([&](SessionWindow& w) { reopen_closed_tab(w); });
        ASSERT_EQ(main().tabs.size(), 1u);
        const auto* local = main().tabs.back().kind.as<TabKind::Local>();
        ASSERT_TRUE(local);
        EXPECT_EQ(local->cwd, work);
        EXPECT_EQ(local->group, "ops");
        EXPECT_EQ(main().tabs.back().group_name(nullptr),
            (std::pair<std::string, std::string> { "ops", "#4b9fd5" }));
        EXPECT_EQ(main().tabs.back().title, "work");

        with([&](SessionWindow& w) { reopen_closed_tab(w); });
        with([&](SessionWindow& w) { reopen_closed_tab(w); });
        EXPECT_EQ(main().tabs.size(), 3u);
        with([&](SessionWindow& w) { reopen_closed_tab(w); });
        EXPECT_EQ(main().vault_views.notice, "No closed tab to reopen.");
    }

    // The strip's two confirmed closes in the window: "Close group" closes the group's tabs and
    // "Close other tabs" every tab but the one its menu was opened on; the window goes on.
    TEST_F(LocalTabs, TheStripsConfirmedClosesCloseTheirTabs)
    {
        LocalTabRequest grouped;
        grouped.group = "ops";
        const TabId a = open_local();
        const TabId b = open_local(grouped);
        const TabId c = open_local(grouped);
        const TabId d = open_local();
        auto ids = [&] {
            std::vector<TabId> out;
            for (const auto& tab : main().tabs)
                out.push_back(tab.id);
            return out;
        };
        ASSERT_EQ(ids(), (std::vector<TabId> { a, b, c, d }));
        std::optional<std::string> close_group;
        for (int pos = 0; pos < 4 && !close_group; ++pos)
            if (view->find("group_close#" + std::to_string(pos)))
                close_group = "group_close#" + std::to_string(pos);
        ASSERT_TRUE(close_group);
        view->click_on(*close_group);
        t.run_until_parked();
        ASSERT_TRUE(main().confirm);
        EXPECT_EQ(main().confirm->title, "Close group ops?");
        view->click_on("confirm_ok");
        t.run_until_parked();
        EXPECT_EQ(ids(), (std::vector<TabId> { a, d }));

        const auto slot = view->bounds_of("session_tab#" + std::to_string(a));
        view->click_at({ slot.origin.x + 5, slot.origin.y + 5 }, ui::MouseButton::Right);
        t.run_until_parked();
        view->click_on("tab_menu_close_others");
        t.run_until_parked();
        ASSERT_TRUE(main().confirm);
        EXPECT_EQ(main().confirm->title, "Close the other tabs?");
        view->click_on("confirm_ok");
        t.run_until_parked();
        EXPECT_EQ(ids(), (std::vector<TabId> { a }));
        EXPECT_EQ(shown(), Shown::session(a)) << "closing the shown tab showed its neighbour";
    }

    // A tool's tab (a database tab's dump run in a terminal) gives the view and the keys back
    // to the tab it ran for when it goes, closed or ended, wherever that tab stands; a plain
    // tab that ends leaves the keys with the neighbour shown in its place.
    TEST_F(LocalTabs, AToolsTabGivesTheViewAndTheKeysBackToTheTabItRanFor)
    {
        const TabId origin = open_local();
        const TabId middle = open_local();
        auto focused = [&](TabId id) {
            for (const auto& tab : main().tabs)
                if (tab.id == id)
                    return view->window().is_focused(tab.focus);
            return false;
        };
        for (bool ends : { false, true }) {
            LocalTabRequest tool;
            tool.title = "pg_dump appdb";
            tool.opener = origin;
            if (ends)
                tool.command
                    = tarvo_state::db_admin::ToolCommand { "/bin/sh", { "-c", "sleep 0.3" }, {} };
            const TabId dump = open_local(tool);
            ASSERT_EQ(shown(), Shown::session(dump));
            if (ends)
                ASSERT_TRUE(settle_until([&] { return main().tabs.size() == 2; }));
            else
                with([&](SessionWindow& w) { close_tab(w, dump); });
            EXPECT_EQ(shown(), Shown::session(origin)) << (ends ? "ended" : "closed");
            EXPECT_TRUE(focused(origin)) << (ends ? "ended" : "closed");
        }
        with([&](SessionWindow& w) { w.show(Shown::session(middle)); });
        type(middle, "exit\r");
        ASSERT_TRUE(settle_until([&] { return main().tabs.size() == 1; }));
        EXPECT_EQ(shown(), Shown::session(origin));
        EXPECT_TRUE(focused(origin)) << "the keys went on to the tab shown in its place";
    }

    TEST_F(LocalTabs, AHandedOverTitleSurvivesCloseAndReopenOnlyWithItsSource)
    {
        LocalTabRequest r;
        r.title = "From app";
        r.from = "pellury";
        TabId handed = open_local(r);
        with([&](SessionWindow& w) { close_tab(w, handed); });
        LocalTabRequest plain;
        plain.title = "Plain";
        TabId plain_tab = open_local(plain);
        with([&](SessionWindow& w) { close_tab(w, plain_tab); });
        const auto& entries = main().closed_tabs.entries();
        ASSERT_EQ(entries.size(), 2u);
        EXPECT_EQ(std::get<ClosedTab::Local>(entries[0].tab.value).title, "From app");
        EXPECT_EQ(std::get<ClosedTab::Local>(entries[1].tab.value).title, std::nullopt);
    }

    // The tab menu's Close names the close-tab chord in force: the default, the user's own, or
    // none once the user unbound it.
    TEST_F(LocalTabs, TheTabMenusCloseNamesTheCloseTabChordInForce)
    {
        const TabId id = open_local();
        ASSERT_NE(id, 0u);
        struct Case {
            std::optional<std::string> chord;
            std::optional<std::string> shown;
        };
        const Case cases[] = {
            { "ctrl-shift-w", "Ctrl+Shift+W" },
            { "ctrl-alt-w", "Ctrl+Alt+W" },
            { std::nullopt, std::nullopt },
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.chord.value_or("unbound"));
            auto next = tarvo_ui::shortcuts::overrides(t.app());
            next.set("close-tab", c.chord);
            tarvo_ui::shortcuts::apply(t.app(), std::move(next));
            view->update([&](TarvoView& v, ui::Context<TarvoView>& cx) {
                v.vault_views.workspaces.tab_menu = tarvo_state::workspaces::StripItem {
                    tarvo_state::workspaces::StripItem::Tab { id }
                };
                cx.notify();
            });
            ASSERT_TRUE(view->find("tab_menu_close"));
            for (std::string label : { "Ctrl+Shift+W", "Ctrl+Alt+W" })
                EXPECT_EQ(view->find_text(label).has_value(), c.shown == label) << label;
        }
    }

    TEST_F(LocalTabs, DuplicatingAPaneSplitsTheTwinBesideIt)
    {
        TabId a = open_local();
        TabId b = open_local();
        with([&](SessionWindow& w) {
            auto tree = *tarvo_state::workspaces::PaneTree::chain(
                tarvo_state::workspaces::Axis::SideBySide,
                { tarvo_state::workspaces::PaneTree::leaf(a),
                    tarvo_state::workspaces::PaneTree::leaf(b) });
            auto live = tarvo_state::workspaces::WorkspaceLive::make(
                { "Pair", "#fff", 9, {} }, std::move(tree));
            live.zoomed = a;
            w.workspaces().push_back(std::move(live));
            duplicate_pane(w, a);
        });
        ASSERT_EQ(main().tabs.size(), 3u);
        TabId twin = main().tabs.back().id;
        const auto& ws = main().vault_views.workspaces.live.front();
        EXPECT_EQ(ws.members.size(), 3u);
        EXPECT_TRUE(ws.contains(twin));
        // The maximised pane gives way to the new one.
        EXPECT_EQ(ws.zoomed, twin);

        // Closing the twin remembers its workspace; reopening puts it back into the pair.
        with([&](SessionWindow& w) { close_tab(w, twin); });
        EXPECT_EQ(main().closed_tabs.entries().back().workspace, 9u);
        with([&](SessionWindow& w) { reopen_closed_tab(w); });
        EXPECT_TRUE(main().vault_views.workspaces.live.front().contains(main().tabs.back().id));
    }

    // Ctrl+Shift+D with no workspace does what its row says: the tab and a copy of it side by
    // side in a new workspace, which shows with the copy's terminal taking the keys.
    TEST_F(LocalTabs, CtrlShiftDSplitsAPlainTabBesideItsCopyIntoANewWorkspace)
    {
        const TabId first = open_local();
        view->simulate_keystrokes("ctrl-shift-d");
        ASSERT_EQ(main().tabs.size(), 2u);
        const TabId twin = main().tabs.back().id;
        ASSERT_EQ(main().vault_views.workspaces.live.size(), 1u);
        const auto& ws = main().vault_views.workspaces.live.front();
        EXPECT_EQ(ws.members, (std::vector<TabId> { first, twin }));
        EXPECT_EQ(ws.focus, twin);
        EXPECT_EQ(shown(), Shown::workspace(ws.id));
        EXPECT_TRUE(view->window().is_focused(main().tabs.back().focus));
    }

    // A workspace holds at most four panes, whichever way a tab comes to it: Ctrl+Shift+D in a
    // full workspace opens no copy, and onto it from a tab alone takes no fifth pane, and the
    // status bar says so as a refusal. A tab added from its own view shows the workspace with its
    // pane focused.
    TEST_F(LocalTabs, CtrlShiftDGivesAWorkspaceNoFifthPaneAndShowsTheOneItJoins)
    {
        const TabId first = open_local();
        view->simulate_keystrokes("ctrl-shift-d");
        const auto& list = main().vault_views.workspaces.live;
        ASSERT_EQ(list.size(), 1u);
        view->simulate_keystrokes("ctrl-shift-d");
        ASSERT_EQ(list.front().members.size(), 3u);
        // A tab of its own joins the workspace beside its focused pane, and the window shows it.
        const TabId loose = open_local();
        EXPECT_EQ(shown(), Shown::session(loose));
        view->simulate_keystrokes("ctrl-shift-d");
        ASSERT_EQ(list.front().members.size(), 4u);
        EXPECT_TRUE(list.front().contains(loose));
        EXPECT_EQ(list.front().focus, loose);
        EXPECT_EQ(shown(), Shown::workspace(list.front().id));
        EXPECT_TRUE(view->window().is_focused(main().tabs.back().focus));

        // Full: the fifth is refused on both paths and no tab is opened for it.
        const std::size_t tabs = main().tabs.size();
        view->simulate_keystrokes("ctrl-shift-d");
        EXPECT_EQ(main().tabs.size(), tabs);
        EXPECT_EQ(list.front().members.size(), 4u);
        EXPECT_EQ(main().vault_views.notice, "Workspace is full");
        const TabId fifth = open_local();
        view->simulate_keystrokes("ctrl-shift-d");
        EXPECT_EQ(list.front().members.size(), 4u);
        EXPECT_FALSE(list.front().contains(fifth));
        EXPECT_EQ(shown(), Shown::session(fifth));
        EXPECT_EQ(main().vault_views.notice, "Workspace is full");

        // It is a refusal, which the status bar draws in the warning colour; a notice written
        // after it is a confirmation again.
        EXPECT_TRUE(main().vault_views.notice_refuses());
        view->update([](TarvoView& v, ui::Context<TarvoView>& cx) {
            v.vault_views.notice = "Sent a break.";
            cx.notify();
        });
        EXPECT_FALSE(main().vault_views.notice_refuses());
        (void)first;
    }

    // The terminal's text follows the interface zoom as the rest of the window does, alone in
    // its tab and in the panes of a workspace; a pane's maximise button, and its restore, hand
    // that pane's terminal the keys.
    TEST_F(LocalTabs, TerminalTextFollowsTheInterfaceZoomInTabsAndPanes)
    {
        auto font_of = [&](TabId id) {
            for (const auto& tab : main().tabs)
                if (tab.id == id) {
                    const auto& layout = tab.view.read(t.app()).layout_cache;
                    return layout ? layout->text.font_size : 0.0F;
                }
            return 0.0F;
        };
        auto zoom = [&](std::uint32_t percent) {
            view->update([&](TarvoView& v, ui::Context<TarvoView>& cx) {
                v.set_zoom(percent, view->window(), cx);
            });
            t.run_until_parked();
        };
        const float base = main().session.terminal_font_size;
        const TabId first = open_local();
        t.run_until_parked();
        EXPECT_NEAR(font_of(first), base, 0.01F);
        for (std::uint32_t percent : { 175U, 80U, 100U }) {
            zoom(percent);
            EXPECT_NEAR(font_of(first), base * static_cast<float>(percent) / 100.0F, 0.01F)
                << percent << " %, alone in its tab";
        }

        view->simulate_keystrokes("ctrl-shift-d");
        const TabId twin = main().tabs.back().id;
        ASSERT_NE(twin, first);
        zoom(175);
        for (TabId id : { first, twin })
            EXPECT_NEAR(font_of(id), base * 1.75F, 0.01F) << "a pane of the workspace";
        zoom(100);

        const std::string maximise = "pane_zoom#" + std::to_string(first);
        ASSERT_TRUE(view->find(maximise));
        view->click_on(maximise);
        EXPECT_EQ(main().vault_views.workspaces.live.front().zoomed, first);
        EXPECT_TRUE(view->window().is_focused(main().tabs.front().focus));
        view->click_on(maximise);
        EXPECT_FALSE(main().vault_views.workspaces.live.front().zoomed);
        EXPECT_TRUE(view->window().is_focused(main().tabs.front().focus)) << "back in the split";
    }

    TEST_F(LocalTabs, AFailedStartLeavesTheWindowAsItWas)
    {
        LocalTabRequest r;
        r.command = tarvo_state::db_admin::ToolCommand { "/nonexistent/program", {}, {} };
        with([&](SessionWindow& w) { open_local_tab(w, r); });
        t.run_until_parked();
        EXPECT_TRUE(main().tabs.empty());
        EXPECT_EQ(shown(), Shown::vault());
    }

    // A tab that is gone shows the window's empty-state panel in its place.
    TEST_F(LocalTabs, ATabThatIsGoneShowsTheClosedPanel)
    {
        const TabId id = open_local();
        with([&](SessionWindow& w) {
            close_tab(w, id);
            w.show(Shown::session(id));
        });
        t.run_until_parked();
        ASSERT_TRUE(view->find("session_closed"));
        auto size_of = [&](std::string_view text) {
            for (const auto& p : view->window().scene().primitives()) {
                if (const auto* line = std::get_if<ui::PaintText>(&p.item);
                    line && line->line.text() == text)
                    return line->line.font_size();
                if (const auto* w = std::get_if<ui::PaintWrapped>(&p.item);
                    w && w->text.rows().size() == 1 && w->text.rows()[0].line.text() == text)
                    return w->text.rows()[0].line.font_size();
            }
            return 0.f;
        };
        EXPECT_FLOAT_EQ(size_of("Closed"), 20.f);
        EXPECT_FLOAT_EQ(size_of("That session is gone."), 13.f);
    }

    // A preference changed in this window, or in another one that hands it on, re-shapes the
    // terminals' text only when it is one of the terminal's text; another setting, or a theme
    // that stays, leaves their shaped text.
    TEST_F(LocalTabs, OnlyATerminalTextSettingMakesTheTerminalsReshapeTheirText)
    {
        const TabId id = open_local();
        // The shaped line of the terminal's last (blank) row as last drawn: kept from frame to
        // frame until the text is shaped again.
        auto shaped = [&]() -> const void* {
            for (const auto& tab : main().tabs)
                if (tab.id == id) {
                    const auto& rows = tab.view.read(t.app()).render_cache.rows;
                    return rows.empty() ? nullptr : rows.back().shaped.get();
                }
            return nullptr;
        };
        struct Case {
            const char* what;
            std::function<void(tarvo_state::session::UiSession&)> edit;
            bool reshaped;
        };
        const Case cases[] = {
            { "autocomplete", [](auto& s) { s.terminal_autocomplete = !s.terminal_autocomplete; },
                false },
            { "the same theme", [](auto& s) { s.terminal_theme = " " + s.terminal_theme; }, false },
            { "font size", [](auto& s) { s.terminal_font_size += 1; }, true },
            { "zoom", [](auto& s) { s.ui_scale_percent = s.ui_scale_percent == 110 ? 100 : 110; },
                true },
        };
        for (const bool here : { true, false })
            for (const auto& c : cases) {
                const std::string what = std::string(c.what) + (here ? " here" : " elsewhere");
                t.run_until_parked();
                const void* before = shaped();
                ASSERT_NE(before, nullptr) << what;
                view->update([&](TarvoView& v, ui::Context<TarvoView>& cx) {
                    if (here) {
                        ViewVault(v, *v.window, cx).change_preferences(c.edit);
                        return;
                    }
                    // What another window's change hands on to this one.
                    auto received = v.session;
                    c.edit(received);
                    v.adopt_session(std::move(received), *v.window, cx);
                });
                t.run_until_parked();
                ASSERT_NE(shaped(), nullptr) << what;
                EXPECT_EQ(shaped() != before, c.reshaped) << what;
            }
    }

    // The caret shape preference reaches every open tab and the tabs opened later; a tab whose
    // program chose its own caret (DECSCUSR) keeps it until the program gives it back.
    TEST_F(LocalTabs, TheCaretPreferenceShapesEveryTerminalUnderAProgramsOwnChoice)
    {
        using tarvo_state::session::CursorShape;
        using Core = terminal::core::CursorShape;
        auto caret_of = [&](TabId id) {
            for (const auto& tab : main().tabs)
                if (tab.id == id)
                    return tab.view.read(t.app()).viewport.term->lock()->cursor_style().shape;
            return Core::Hidden;
        };
        auto prefer = [&](CursorShape shape) {
            view->update([&](TarvoView& v, ui::Context<TarvoView>&) { v.session.cursor = shape; });
            with([](SessionWindow& w) { apply_terminal_settings(w); });
        };
        const TabId plain = open_local(), own = open_local();
        EXPECT_EQ(caret_of(plain), Core::Block);
        prefer(CursorShape::bar);
        EXPECT_EQ(caret_of(plain), Core::Beam);
        EXPECT_EQ(caret_of(own), Core::Beam);

        type(own, "printf '\\033[4 q'; echo chose-$((2+2))\r");
        ASSERT_TRUE(
            settle_until([&] { return screen_of(own).find("chose-4") != std::string::npos; }));
        prefer(CursorShape::block);
        EXPECT_EQ(caret_of(plain), Core::Block);
        EXPECT_EQ(caret_of(own), Core::Underline) << "the program's choice wins";

        prefer(CursorShape::underline);
        const TabId later = open_local();
        EXPECT_EQ(caret_of(later), Core::Underline);
        type(own, "printf '\\033[0 q'; echo back-$((2+3))\r");
        ASSERT_TRUE(
            settle_until([&] { return screen_of(own).find("back-5") != std::string::npos; }));
        prefer(CursorShape::bar);
        EXPECT_EQ(caret_of(own), Core::Beam) << "given back, the caret follows the preference";
    }

} // namespace
} // namespace tarvo_ui::view::sessions::testing
