// The buttons of a workspace pane's header name themselves after the hover delay: broadcast and
// zoom with their commands' chords ("Maximise pane" turning to "Split view" on the maximised
// pane), detach and close without a tooltip. The workspace's own header: its name button, hint,
// broadcast pill, layout segments and side-panel toggle, and the pane list's restore button.

#include "sessions_fixture.hpp"

#include "tarvo-ui/view/workspace_window.hpp"

namespace tarvo_ui::view::sessions::testing {
namespace {

    namespace ws = tarvo_state::workspaces;

    class PaneHeader : public SessionsTest {
    protected:
        void SetUp() override
        {
            SessionsTest::SetUp();
            with([&](SessionWindow& w) {
                for (int i = 0; i < 2; ++i)
                    open_local_tab(w, {});
                for (const auto& tab : w.tabs())
                    tabs.push_back(tab.id);
                auto live = ws::WorkspaceLive::make(
                    { "Pair", "#e0b552", 41, tarvo_core::model::Uuid::new_v4() },
                    *ws::PaneTree::chain(ws::Axis::SideBySide,
                        { ws::PaneTree::leaf(tabs[0]), ws::PaneTree::leaf(tabs[1]) }));
                live.focus = tabs[0];
                w.workspaces().push_back(std::move(live));
                w.show(Shown::workspace(41));
            });
            t.run_until_parked();
        }
        void zoom(std::optional<TabId> pane)
        {
            view->update([&](TarvoView& v, ui::Context<TarvoView>& cx) {
                v.vault_views.workspaces.live.front().zoomed = pane;
                cx.notify();
            });
            t.run_until_parked();
        }
        /// Hovers the button past the tooltip's delay; the tooltip's text, if one shows.
        bool shows_after_hover(const std::string& button, const std::string& text)
        {
            view->mouse_move({ 2, 2 });
            t.run_until_parked();
            const auto at = view->find(button);
            if (!at)
                return false;
            view->mouse_move(at->center());
            t.advance_clock(std::chrono::milliseconds(700));
            t.run_until_parked();
            return view->find_text(text).has_value();
        }

        std::vector<TabId> tabs;
    };

    TEST_F(PaneHeader, BroadcastAndZoomNameThemselvesWithTheirChords)
    {
        ASSERT_EQ(tabs.size(), 2U);
        const auto id = [&](const char* name, std::size_t pane) {
            return std::string(name) + "#" + std::to_string(tabs[pane]);
        };
        struct Case {
            std::optional<std::size_t> zoomed; // the maximised pane
            std::string button;
            std::string text;
        };
        const Case cases[] = {
            { std::nullopt, id("pane_broadcast", 0), "Broadcast input \u00b7 Ctrl+B" },
            { std::nullopt, id("pane_zoom", 1), "Maximise pane \u00b7 Ctrl+Shift+M" },
            { 0, id("pane_zoom", 0), "Split view \u00b7 Ctrl+Shift+M" },
            { 0, id("pane_broadcast", 0), "Broadcast input \u00b7 Ctrl+B" },
        };
        for (const auto& c : cases) {
            zoom(c.zoomed ? std::optional<TabId>(tabs[*c.zoomed]) : std::nullopt);
            EXPECT_TRUE(shows_after_hover(c.button, c.text)) << c.button << " / " << c.text;
        }
        zoom(std::nullopt);
        for (const char* silent : { "pane_detach", "pane_close" }) {
            EXPECT_FALSE(shows_after_hover(id(silent, 1), "Maximise pane \u00b7 Ctrl+Shift+M"));
            EXPECT_FALSE(view->find_text("Broadcast input \u00b7 Ctrl+B")) << silent;
        }
    }

    TEST_F(PaneHeader, TheWorkspaceHeaderHoldsItsControlsAndNoOthers)
    {
        for (const char* shown :
            { "workspace_name_btn", "workspace_layout", "workspace_layout_segment#0",
                "workspace_layout_segment#1", "workspace_layout_segment#2", "toggle_side_panel" })
            EXPECT_TRUE(view->find(shown)) << shown;
        // Broadcasting is switched from the panes; splitting back lives in the editor and the
        // tab menu.
        for (const char* gone :
            { "workspace_broadcast", "workspace_broadcast_pill", "workspace_dissolve" })
            EXPECT_FALSE(view->find(gone)) << gone;
        EXPECT_TRUE(view->find_text("Pair"));
        EXPECT_TRUE(view->find_text("2 panes \u00b7 drop a tab on a side of a pane to split it"));

        // While typing goes to every pane the pill says so; a click on it stops that quietly.
        view->update([&](TarvoView& v, ui::Context<TarvoView>& cx) {
            v.vault_views.workspaces.live.front().broadcast = true;
            v.vault_views.notice.reset();
            cx.notify();
        });
        t.run_until_parked();
        ASSERT_TRUE(view->find("workspace_broadcast"));
        EXPECT_TRUE(view->find_text("Broadcasting to 2 panes"));
        EXPECT_TRUE(view->find_text("\u00b7 click to stop"));
        view->click_on("workspace_broadcast");
        view->read([](const TarvoView& v) {
            EXPECT_FALSE(v.vault_views.workspaces.live.front().broadcast);
            EXPECT_FALSE(v.vault_views.notice) << "no notice line";
        });
        EXPECT_FALSE(view->find("workspace_broadcast"));

        // The side panel opens under the header, which keeps the whole width.
        view->update([](TarvoView& v, ui::Context<TarvoView>& cx) {
            v.snippet_panel_open = false;
            cx.notify();
        });
        t.run_until_parked();
        view->click_on("toggle_side_panel");
        view->read([](const TarvoView& v) { EXPECT_TRUE(v.snippet_panel_open); });
        const auto header = view->bounds_of("workspace_header");
        const auto panel = view->find("side_panel");
        ASSERT_TRUE(panel) << "the panel shows beside the panes";
        EXPECT_GE(panel->top(), header.bottom() - 0.5f);
        EXPECT_GE(header.right(), panel->right() - 0.5f);
        view->click_on("toggle_side_panel");
        view->read([](const TarvoView& v) { EXPECT_FALSE(v.snippet_panel_open); });
    }

    TEST_F(PaneHeader, TheRestoreButtonNamesItselfAndGivesThePaneTheKeys)
    {
        view->update([&](TarvoView& v, ui::Context<TarvoView>& cx) {
            auto& live = v.vault_views.workspaces.live.front();
            live.zoomed = tabs[1];
            live.focus = tabs[1];
            cx.notify();
        });
        t.run_until_parked();
        EXPECT_TRUE(view->find_text("2 panes \u00b7 1 maximised"));
        EXPECT_TRUE(shows_after_hover("pane_list_restore", "Split view \u00b7 Ctrl+Shift+M"));
        view->window().blur();
        view->click_on("pane_list_restore");
        view->read([&](const TarvoView& v) {
            const auto& live = v.vault_views.workspaces.live.front();
            EXPECT_FALSE(live.zoomed) << "the full tree is back";
            EXPECT_EQ(live.focus, tabs[1]);
        });
        const auto focus = view->read([&](const TarvoView& v) {
            for (const auto& tab : v.tabs)
                if (tab.id == tabs[1])
                    return tab.focus;
            return ui::FocusHandle();
        });
        EXPECT_TRUE(view->window().is_focused(focus)) << "its terminal takes the keys";
    }

    // The frame marks the pane that has the keys, however they got there (a press in its
    // terminal, a focus moved by a key), and the pane actions act on that pane.
    TEST_F(PaneHeader, TheFocusFrameFollowsTheKeysAndCloseTabClosesThatPane)
    {
        const auto pane_focus = [&](std::size_t pane) {
            return view->read([&](const TarvoView& v) {
                for (const auto& tab : v.tabs)
                    if (tab.id == tabs[pane])
                        return tab.focus;
                return ui::FocusHandle();
            });
        };
        const auto focused_member = [&] {
            return view->read(
                [](const TarvoView& v) { return v.vault_views.workspaces.live.front().focus; });
        };
        // A press in a pane's terminal, below its header.
        for (std::size_t p : { 0U, 1U }) {
            const auto pane = view->bounds_of("workspace_pane#" + std::to_string(tabs[p]));
            view->click_at({ pane.center().x, pane.center().y + 40 });
            t.run_until_parked();
            EXPECT_TRUE(view->window().is_focused(pane_focus(p)));
            EXPECT_EQ(focused_member(), tabs[p]);
        }
        // The keys moved back to the first pane's terminal some other way than a press; the
        // close key acts on that pane.
        const auto first = pane_focus(0);
        view->update([&](TarvoView& v, ui::Context<TarvoView>&) { v.window->focus(first); });
        view->simulate_keystrokes("ctrl-shift-w");
        t.run_until_parked();
        view->read([&](const TarvoView& v) {
            ASSERT_EQ(v.tabs.size(), 1U);
            EXPECT_EQ(v.tabs[0].id, tabs[1]) << "the pane that had the keys closed";
            EXPECT_EQ(v.view, MainView::session(tabs[1])) << "the survivor shows alone";
        });
    }

    /// The texts drawn inside the box, in drawing order.
    std::vector<std::string> texts_in(const ui::Window& w, ui::Bounds box)
    {
        std::vector<std::string> out;
        for (const auto& p : w.scene().primitives())
            if (auto* t = std::get_if<ui::PaintText>(&p.item); t && box.contains(t->origin))
                out.push_back(t->line.text());
        return out;
    }

    // In a header too narrow for all its texts the folder and the theme name are cut and the
    // tab's label stays whole; in a wide one all three show whole.
    TEST_F(PaneHeader, ANarrowHeaderCutsTheFolderAndThemeBeforeTheLabel)
    {
        const std::string label = "web-prod-1";
        view->update([&](TarvoView& v, ui::Context<TarvoView>& cx) {
            v.snippet_panel_open = false; // room for every text of the header
            for (auto& tab : v.tabs)
                tab.title = label;
            cx.notify();
        });
        t.run_until_parked();
        const auto n = std::to_string(tabs[0]);
        const auto header = [&] { return view->bounds_of("pane_header#" + n); };
        const auto shown = texts_in(view->window(), header());
        ASSERT_NE(std::find(shown.begin(), shown.end(), label), shown.end())
            << "the wide pane shows the label whole: " << ::testing::PrintToString(shown);
        ASSERT_GE(shown.size(), 3u) << "label, folder and theme";
        const std::string theme_name = shown.back();

        const auto split = view->bounds_of("workspace_split_");
        view->simulate_drag("workspace_divider_", { split.left() + 260, split.center().y });
        t.run_until_parked();
        ASSERT_LT(header().size.width, 280.0F);
        const auto narrow = texts_in(view->window(), header());
        EXPECT_NE(std::find(narrow.begin(), narrow.end(), label), narrow.end())
            << "the label is cut: " << ::testing::PrintToString(narrow);
        EXPECT_EQ(std::find(narrow.begin(), narrow.end(), theme_name), narrow.end())
            << "the theme name " << theme_name << " is whole in " << header().size.width << " px";
    }

    // In a pane narrower than its header's texts, down to the narrowest a divider leaves and
    // below it (four panes made by halving one), the label is still shown, cut with "…", never
    // cut to nothing: the address, the theme name and the badge give their room first, and in a
    // pane narrower than the buttons the ones before close do; close stays inside the pane.
    TEST_F(PaneHeader, ANarrowPaneShowsItsLabelCutNeverNothing)
    {
        const std::string label = "web-prod-1";
        view->update([&](TarvoView& v, ui::Context<TarvoView>& cx) {
            v.snippet_panel_open = false;
            for (auto& tab : v.tabs)
                tab.title = label;
            cx.notify();
        });
        t.run_until_parked();
        const auto n = std::to_string(tabs[0]);
        const auto split = view->bounds_of("workspace_split_");
        // The divider dragged to a point of the split, or the split's ratio set as halving does.
        struct Case {
            float at;
            std::uint16_t ratio;
        };
        for (const auto& c : { Case { 2, 0 }, Case { 165, 0 }, Case { 185, 0 }, Case { 0, 125 } }) {
            if (c.ratio)
                view->update([&](TarvoView& v, ui::Context<TarvoView>& cx) {
                    ASSERT_TRUE(v.vault_views.workspaces.live.front().tree.set_ratio({}, c.ratio));
                    cx.notify();
                });
            else
                view->simulate_drag(
                    "workspace_divider_", { split.left() + c.at, split.center().y });
            t.run_until_parked();
            const auto header = view->bounds_of("pane_header#" + n);
            SCOPED_TRACE(header.size.width);
            ASSERT_LT(header.size.width, c.ratio ? 130.0F : 190.0F);
            const auto shown = texts_in(view->window(), header);
            ASSERT_FALSE(shown.empty()) << "nothing in the header";
            const auto& first = shown.front();
            EXPECT_TRUE(first.size() > 3 && first.ends_with("\u2026")
                && label.starts_with(first.substr(0, first.size() - 3)))
                << "the label cut with an ellipsis: " << ::testing::PrintToString(shown);
            const auto close = view->bounds_of("pane_close#" + n);
            EXPECT_LE(close.right(), header.right());
            EXPECT_GE(close.left(), header.left());
        }
    }

    // However far its divider is dragged, a pane keeps room for its header's buttons, which
    // stay inside it; the texts before them give way.
    TEST_F(PaneHeader, ThePaneHeadersButtonsStayInsideTheNarrowestPane)
    {
        const auto split = view->bounds_of("workspace_split_");
        for (float to : { split.right() - 2, split.left() + 2 }) {
            view->simulate_drag("workspace_divider_", { to, split.center().y });
            t.run_until_parked();
            for (std::size_t p = 0; p < 2; ++p) {
                const auto n = std::to_string(tabs[p]);
                const auto pane = view->bounds_of("workspace_pane#" + n);
                EXPECT_GE(pane.size.width, 150.0F) << "pane " << p << " dragged to " << to;
                for (const char* button :
                    { "pane_broadcast#", "pane_zoom#", "pane_detach#", "pane_close#" }) {
                    const auto b = view->bounds_of(button + n);
                    EXPECT_GE(b.left(), pane.left()) << button << n;
                    EXPECT_LE(b.right(), pane.right()) << button << n << " cut off at " << to;
                }
            }
        }
    }

} // namespace
} // namespace tarvo_ui::view::sessions::testing
