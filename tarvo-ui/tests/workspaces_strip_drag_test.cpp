// A strip tab dragged while it is shown alone, driven with the pointer on the headless window:
// during the drag the window shows what would stand in for it (the tab before it, else the
// next, as its workspace when it has one), and a release in the window shows the dragged tab
// again, unless it was dropped into a workspace or the view was switched meanwhile.

#include "sessions_fixture.hpp"

#include "tarvo-ui/view/vault/workspaces/operations.hpp"
#include "tarvo-ui/view/vault/workspaces/page.hpp"
#include "tarvo-ui/view/workspace_window.hpp"

namespace tarvo_ui::view::sessions::testing {
namespace {

    namespace wsv = vault::workspaces;

    class StripDrag : public SessionsTest {
    protected:
        void SetUp() override
        {
            SessionsTest::SetUp();
            with([](SessionWindow& w) {
                for (int i = 0; i < 3; ++i)
                    open_local_tab(w, {});
            });
            for (const auto& tab : main().tabs)
                tabs.push_back(tab.id);
            ASSERT_EQ(tabs.size(), 3U);
        }
        void show(MainView shown)
        {
            view->update([&](TarvoView& v, ui::Context<TarvoView>& cx) {
                v.view = shown;
                ViewWindow sw(v, *v.window, cx);
                focus_active_tab(sw);
                cx.notify();
            });
            t.run_until_parked();
        }
        ui::Point slot_of(TabId tab)
        {
            return view->bounds_of("session_tab#" + std::to_string(tab)).center();
        }
        /// Presses on the tab's strip slot and moves past the drag threshold, staying on it.
        void start_drag(TabId tab)
        {
            const ui::Point at = slot_of(tab);
            view->mouse_move(at);
            view->mouse_down(at);
            view->mouse_move({ at.x + 4, at.y + 2 }, ui::MouseButton::Left);
            view->mouse_move({ at.x + 8, at.y + 2 }, ui::MouseButton::Left);
            t.run_until_parked();
        }
        void release_at(ui::Point at)
        {
            view->mouse_move(at, ui::MouseButton::Left);
            view->mouse_up(at);
            t.run_until_parked();
        }
        bool focused(TabId tab)
        {
            for (const auto& open : main().tabs)
                if (open.id == tab)
                    return view->window().is_focused(open.focus);
            return false;
        }

        std::vector<TabId> tabs;
    };

    TEST_F(StripDrag, TheShownTabGivesWayDuringTheDragAndComesBackOnRelease)
    {
        struct Case {
            std::size_t shown, dragged;
            std::optional<std::size_t> substitute;
        };
        const Case cases[] = {
            { 2, 2, 1 }, // the tab before it
            { 0, 0, 1 }, // the first tab: the next one
            { 0, 2, std::nullopt }, // a tab that is not shown changes nothing
        };
        for (const auto& c : cases) {
            const auto label = std::to_string(c.shown) + "/" + std::to_string(c.dragged);
            const auto shown = MainView::session(tabs[c.shown]);
            show(shown);
            start_drag(tabs[c.dragged]);
            if (c.substitute) {
                EXPECT_EQ(main().view, MainView::session(tabs[*c.substitute])) << label;
                EXPECT_TRUE(focused(tabs[*c.substitute])) << label;
            } else {
                EXPECT_EQ(main().view, shown) << label;
            }
            // Released on its own slot: nothing moves, and the window shows what it showed.
            release_at(slot_of(tabs[c.dragged]));
            EXPECT_EQ(main().view, shown) << label;
            EXPECT_TRUE(focused(tabs[c.shown])) << label;
            EXPECT_FALSE(main().vault_views.workspaces.strip.stand_in) << label;
        }
        EXPECT_EQ(main().tabs.size(), 3U);
    }

    TEST_F(StripDrag, AWorkspaceStandsInAndTheTabStaysWhereItWasDroppedOrTheUserWent)
    {
        // Tabs 0 and 1 make a workspace; tab 2, shown alone, has it as its substitute.
        view->update([&](TarvoView& v, ui::Context<TarvoView>& cx) {
            with_workspaces(v, *v.window, cx,
                [&](auto& ww) { wsv::split_pane(ww, tabs[1], tabs[0], wsv::DropSide::Right); });
        });
        ASSERT_EQ(main().vault_views.workspaces.live.size(), 1U);
        const auto workspace = MainView::workspace(main().vault_views.workspaces.live[0].id);
        const auto alone = MainView::session(tabs[2]);

        show(alone);
        start_drag(tabs[2]);
        EXPECT_EQ(main().view, workspace);
        EXPECT_TRUE(focused(main().vault_views.workspaces.live[0].focus));
        release_at(slot_of(tabs[2]));
        EXPECT_EQ(main().view, alone);
        EXPECT_TRUE(focused(tabs[2]));

        // The user shows another tab during the drag: the release leaves it there.
        start_drag(tabs[2]);
        ASSERT_EQ(main().view, workspace);
        show(MainView::session(tabs[0]));
        release_at(slot_of(tabs[2]));
        EXPECT_EQ(main().view, MainView::session(tabs[0]));

        // Dropped on a pane side of the substitute, the tab joins it and the workspace stays.
        show(alone);
        start_drag(tabs[2]);
        ASSERT_EQ(main().view, workspace);
        const ui::Bounds pane = view->bounds_of("workspace_pane#" + std::to_string(tabs[1]));
        release_at({ pane.origin.x + pane.size.width * 0.9F, pane.center().y });
        ASSERT_EQ(main().vault_views.workspaces.live.size(), 1U);
        EXPECT_TRUE(main().vault_views.workspaces.live[0].contains(tabs[2]));
        EXPECT_EQ(main().view, workspace);
    }

    TEST_F(StripDrag, ASlotOffersTheHalfUnderThePointerAndTheDropLandsThere)
    {
        struct Case {
            std::size_t dragged, target;
            float across; // where on the target slot, as a share of its width
            std::vector<std::size_t> order;
        };
        const Case cases[] = {
            { 2, 0, 0.25F, { 2, 0, 1 } }, { 2, 0, 0.75F, { 0, 2, 1 } },
            { 0, 1, 0.25F, { 0, 1, 2 } }, // already there: nothing moves
        };
        for (const auto& c : cases) {
            // Every case starts from the tabs in their first order.
            view->update([&](TarvoView& v, ui::Context<TarvoView>& cx) {
                std::stable_sort(v.tabs.begin(), v.tabs.end(), [&](const auto& a, const auto& b) {
                    return std::find(tabs.begin(), tabs.end(), a.id)
                        < std::find(tabs.begin(), tabs.end(), b.id);
                });
                cx.notify();
            });
            t.run_until_parked();
            start_drag(tabs[c.dragged]);
            const auto slot = view->bounds_of("session_tab#" + std::to_string(tabs[c.target]));
            const ui::Point at { slot.origin.x + slot.size.width * c.across, slot.center().y };
            view->mouse_move(at, ui::MouseButton::Left);
            t.run_until_parked();
            // The strip draws its entries and the drop hint, no insertion line of its own.
            EXPECT_TRUE(view->find("session_tab#" + std::to_string(tabs[c.target])));
            EXPECT_FALSE(view->find("strip_drop_marker")) << c.dragged;
            release_at(at);
            std::vector<TabId> expected;
            for (auto i : c.order)
                expected.push_back(tabs[i]);
            std::vector<TabId> now;
            for (const auto& tab : main().tabs)
                now.push_back(tab.id);
            EXPECT_EQ(now, expected) << c.dragged << " onto " << c.target << " at " << c.across;
        }
    }

    // A terminal shown alone takes a dragged tab's drops in its terminal box: the drop layer
    // covers that box, not the header or the banner above it.
    TEST_F(StripDrag, ATerminalShownAloneTakesDropsInItsTerminalBox)
    {
        show(MainView::session(tabs[0]));
        start_drag(tabs[2]);
        ASSERT_EQ(main().view, MainView::session(tabs[0]));
        const auto layer = view->find("pane_drop#" + std::to_string(tabs[0]));
        ASSERT_TRUE(layer);
        const auto box = view->bounds_of("terminal_box#" + std::to_string(tabs[0]));
        EXPECT_EQ(*layer, box);
        release_at(slot_of(tabs[2]));
        EXPECT_FALSE(view->find("pane_drop#" + std::to_string(tabs[0])));
    }

    TEST_F(StripDrag, AWindowsOnlyTabHasNoSubstitute)
    {
        with([&](SessionWindow& w) {
            close_tab(w, tabs[0]);
            close_tab(w, tabs[1]);
        });
        const auto alone = MainView::session(tabs[2]);
        show(alone);
        start_drag(tabs[2]);
        EXPECT_EQ(main().view, alone);
        EXPECT_FALSE(main().vault_views.workspaces.strip.stand_in);
        release_at(slot_of(tabs[2]));
        EXPECT_EQ(main().view, alone);
        EXPECT_TRUE(focused(tabs[2]));
    }

} // namespace
} // namespace tarvo_ui::view::sessions::testing
