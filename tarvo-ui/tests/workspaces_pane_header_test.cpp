// The buttons of a workspace pane's header name themselves after the hover delay: broadcast and
// zoom with their commands' chords ("Maximise pane" turning to "Split view" on the maximised
// pane), detach and close without a tooltip.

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

} // namespace
} // namespace tarvo_ui::view::sessions::testing
