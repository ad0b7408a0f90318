#include "tarvo-state/workspaces/workspaces.hpp"

#include <gtest/gtest.h>

#include <span>

namespace {

using namespace tarvo_state::workspaces;

WorkspaceLive live(
    WorkspaceNumber id, std::vector<TabId> tabs, WorkspaceLayout layout = WorkspaceLayout::columns)
{
    return WorkspaceLive::make(
        { "w", "#e0b552", id, tarvo_core::model::Uuid::new_v4() }, *PaneTree::preset(layout, tabs));
}

std::uint16_t ratio(const PaneTree& t)
{
    return std::get<PaneTree::Split>(t.node()).ratio;
}

TEST(PaneTrees, ChainsAndPresets)
{
    EXPECT_FALSE(PaneTree::chain(Axis::SideBySide, {}));
    EXPECT_EQ(*PaneTree::chain(Axis::SideBySide, { PaneTree::leaf(1) }), PaneTree::leaf(1));
    auto four = *PaneTree::preset(WorkspaceLayout::columns, { 1, 2, 3, 4 });
    EXPECT_EQ(ratio(four), 250);
    EXPECT_EQ(ratio(*std::get<PaneTree::Split>(four.node()).second), 333);
    EXPECT_EQ(four.leaves(), (std::vector<TabId> { 1, 2, 3, 4 }));

    EXPECT_EQ(*PaneTree::preset(WorkspaceLayout::grid, { 7 }), PaneTree::leaf(7));
    auto grid3 = *PaneTree::preset(WorkspaceLayout::grid, { 1, 2, 3 });
    const auto& rows = std::get<PaneTree::Split>(grid3.node());
    EXPECT_EQ(rows.axis, Axis::Stacked);
    EXPECT_EQ(*rows.second, PaneTree::leaf(3)); // the second row: one pane at full width
    EXPECT_EQ(grid3.nearest_layout(), WorkspaceLayout::grid);
    EXPECT_EQ(PaneTree::leaf(1).nearest_layout(), WorkspaceLayout::columns);
    EXPECT_EQ(
        PaneTree::preset(WorkspaceLayout::rows, { 1, 2 })->nearest_layout(), WorkspaceLayout::rows);
    EXPECT_FALSE(PaneTree::preset(WorkspaceLayout::grid, {}));
}

TEST(PaneTrees, SplitsAndPresetsOfLiveWorkspaces)
{
    auto w = live(1, { 1, 2 });
    EXPECT_EQ(w.preset(), WorkspaceLayout::columns);
    auto right = w.tree;
    ASSERT_TRUE(right.split(2, SplitSide::Right, 3));
    w.set_tree(right);
    EXPECT_EQ(w.members, (std::vector<TabId> { 1, 2, 3 }));
    EXPECT_EQ(w.layout, WorkspaceLayout::columns);
    EXPECT_EQ(w.preset(), std::nullopt); // 500 outside, where the preset has 333

    auto w2 = live(2, { 1, 2 });
    auto bottom = w2.tree;
    ASSERT_TRUE(bottom.split(2, SplitSide::Bottom, 3));
    w2.set_tree(bottom);
    EXPECT_EQ(w2.layout, WorkspaceLayout::grid);
    EXPECT_EQ(w2.preset(), std::nullopt);

    auto left = PaneTree::leaf(5);
    ASSERT_TRUE(left.split(5, SplitSide::Left, 6));
    EXPECT_EQ(left.leaves(), (std::vector<TabId> { 6, 5 }));
    EXPECT_FALSE(left.split(99, SplitSide::Top, 7));
    EXPECT_EQ(left.leaves(), (std::vector<TabId> { 6, 5 }));
}

TEST(PaneTrees, DividerRatiosByPath)
{
    // Three columns: a, then (b beside c) in the second child.
    auto three = *PaneTree::preset(WorkspaceLayout::columns, { 1, 2, 3 });
    struct Case {
        std::vector<std::uint8_t> path;
        std::uint16_t ratio;
        bool changed;
    };
    const Case cases[] = {
        { { 1 }, 700, true }, // the inner split only
        { { 1 }, 700, false }, // the same ratio again redraws nothing
        { {}, 150, true }, // the root
        { { 0 }, 400, false }, // ends on the leaf of a
        { { 1, 0 }, 400, false }, // ends on the leaf of b
        { { 1, 1, 0 }, 400, false }, // runs past a leaf
    };
    for (const auto& c : cases)
        EXPECT_EQ(three.set_ratio(c.path, c.ratio), c.changed) << c.path.size();
    EXPECT_EQ(ratio(three), 150);
    EXPECT_EQ(ratio(*std::get<PaneTree::Split>(three.node()).second), 700);
    EXPECT_EQ(three.leaves(), (std::vector<TabId> { 1, 2, 3 }));
}

// A divider stops where a pane on either side would get narrower than its room, counting the
// panes the side holds along the axis, the ratios inside it and the dividers.
TEST(PaneTrees, DividersKeepEveryPaneItsRoom)
{
    // a | (b | c) with the inner split at 500: the second side needs 2 × 140 and a divider.
    const auto three = *PaneTree::preset(WorkspaceLayout::columns, { 1, 2, 3 });
    EXPECT_EQ(three.at({ 1 })->min_length(Axis::SideBySide, 140, 10), 290);
    struct Case {
        float length;
        long wanted;
        std::optional<std::uint16_t> ratio;
    };
    const Case cases[] = {
        { 1010, 500, 500 }, // room on both sides
        { 1010, 50, 150 }, // the fixed bound
        { 1010, 900, 710 }, // b and c keep 140 each: 290 of the 1000 beside the divider
        { 610, 100, 234 }, // a keeps 140 of 600
        { 610, 700, 516 }, // b, c and their divider keep 290 of 600
        { 410, 500, std::nullopt }, // 140 + 290 do not fit in 400: the ratio stays
        { 10, 500, std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ(divider_ratio(three, c.length, 140, 10, c.wanted), c.ratio)
            << c.length << " " << c.wanted;
    // Stacked panes inside a column count once across: (a over b) | c.
    auto tree = *PaneTree::preset(WorkspaceLayout::rows, { 1, 2 });
    tree = PaneTree::pair(Axis::SideBySide, 500, tree, PaneTree::leaf(3));
    EXPECT_EQ(tree.min_length(Axis::SideBySide, 140, 10), 290);
    EXPECT_EQ(tree.min_length(Axis::Stacked, 80, 10), 170);
    EXPECT_EQ(divider_ratio(tree, 1010, 140, 10, 100), std::optional<std::uint16_t>(150));
    EXPECT_EQ(divider_ratio(PaneTree::leaf(1), 1000, 140, 10, 500), std::nullopt);
    EXPECT_EQ(three.at({ 1, 0 }), three.at({ 1 })->at({ 0 }));
    EXPECT_EQ(three.at({ 0, 0 }), nullptr);
}

TEST(LiveWorkspaces, RemovingTabs)
{
    Workspaces list { live(1, { 1, 2 }), live(2, { 3, 4, 5 }) };
    list[1].focus = 3;
    list[1].zoomed = 3;
    auto kept = remove_tab(list, 3);
    ASSERT_TRUE(kept);
    EXPECT_EQ(std::get<TabRemoval::Kept>(kept->value).workspace, 2u);
    EXPECT_EQ(list[1].focus, 4u);
    EXPECT_FALSE(list[1].zoomed);
    EXPECT_EQ(list[1].members, (std::vector<TabId> { 4, 5 }));
    // The sibling collapsed up and kept its ratio.
    EXPECT_EQ(ratio(list[1].tree), 500);

    auto gone = remove_tab(list, 1);
    ASSERT_TRUE(gone);
    const auto& d = std::get<TabRemoval::Dissolved>(gone->value);
    EXPECT_EQ(d.workspace, 1u);
    EXPECT_EQ(d.remaining, 2u);
    EXPECT_EQ(list.size(), 1u);
    EXPECT_FALSE(remove_tab(list, 42));
}

TEST(LiveWorkspaces, SplitOffers)
{
    Workspaces list { live(1, { 1, 2, 3, 4 }), live(2, { 5, 6 }) };
    EXPECT_TRUE(std::holds_alternative<SplitOffer::Same>(split_offer(list, 1, 1)->value));
    EXPECT_TRUE(std::holds_alternative<SplitOffer::Full>(split_offer(list, 9, 1)->value));
    EXPECT_EQ(std::get<SplitOffer::Join>(split_offer(list, 2, 1)->value).workspace, 1u);
    EXPECT_EQ(std::get<SplitOffer::Join>(split_offer(list, 9, 5)->value).workspace, 2u);
    EXPECT_FALSE(split_offer(list, 1, 9));
}

TEST(LiveWorkspaces, StripCyclingBroadcastAndCloseTargets)
{
    Workspaces list { live(1, { 3, 4 }) };
    list[0].broadcast = true;
    std::pair<std::string, std::string> prod { "Prod", "#e06c75" };
    std::vector<StripTab> items { { 1, prod }, { 2, std::nullopt }, { 3, std::nullopt },
        { 5, prod }, { 4, std::nullopt } };
    auto strip = strip_entries(items, list);
    ASSERT_EQ(strip.size(), 3u);
    EXPECT_EQ(std::get<StripEntry::Group>(strip[0].value).tabs, (std::vector<TabId> { 1, 5 }));
    EXPECT_EQ(std::get<StripEntry::Tab>(strip[1].value).tab, 2u);
    EXPECT_EQ(std::get<StripEntry::Workspace>(strip[2].value).workspace, 1u);

    auto stops = cycle_stops(strip);
    EXPECT_EQ(stops,
        (std::vector<CycleStop> { { CycleStop::Tab { 1 } }, { CycleStop::Tab { 5 } },
            { CycleStop::Tab { 2 } }, { CycleStop::Workspace { 1 } } }));
    EXPECT_EQ(broadcast_targets(list, 3), (std::vector<TabId> { 4 }));
    EXPECT_TRUE(broadcast_targets(list, 2).empty());
    list[0].focus = 99;
    EXPECT_EQ(close_target_in_workspace(list, 1), 3u);
    EXPECT_EQ(close_target_in_workspace(list, 7), std::nullopt);
}

TEST(LiveWorkspaces, StandInsRestoreAndPrune)
{
    Workspaces list { live(1, { 2, 3 }), live(2, { 4, 5, 6 }) };
    EXPECT_EQ(stand_in({ 1 }, list, 1), std::nullopt);
    EXPECT_EQ(stand_in({ 1, 9 }, list, 1), (CycleStop { CycleStop::Tab { 9 } }));
    EXPECT_EQ(stand_in({ 1, 2 }, list, 1), (CycleStop { CycleStop::Workspace { 1 } }));
    EXPECT_EQ(stand_in({ 1, 9 }, list, 7), std::nullopt);

    std::vector<tarvo_core::model::Workspace> saved(3);
    saved[0].panes = { tarvo_core::model::HostId::new_v4() };
    saved[1].panes = { tarvo_core::model::HostId::new_v4(), tarvo_core::model::HostId::new_v4() };
    saved[1].layout = tarvo_core::model::WorkspaceLayout::cols;
    saved[2].panes = saved[1].panes;
    auto again = restorable(saved);
    ASSERT_EQ(again.size(), 2u);
    EXPECT_EQ(again[0], &saved[1]);
    EXPECT_EQ(layout_of(saved[1]), WorkspaceLayout::columns);

    auto dissolved = prune(list, { 2, 4, 5 });
    EXPECT_EQ(dissolved, (std::vector<WorkspaceNumber> { 1 }));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].members, (std::vector<TabId> { 4, 5 }));
}

struct ReorderCase {
    StripItem dragged;
    StripItem target;
    bool after;
    std::optional<std::vector<TabId>> expected;
};

void expect_reorders(
    const std::vector<StripTab>& items, const Workspaces& list, std::span<const ReorderCase> cases)
{
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        EXPECT_EQ(reorder(items, list, c.dragged, c.target, c.after), c.expected) << "case " << i;
    }
}

TEST(LiveWorkspaces, ReorderingTheStrip)
{
    Workspaces list { live(1, { 3, 4 }) };
    std::pair<std::string, std::string> g { "G", "#fff" };
    std::vector<StripTab> items { { 1, std::nullopt }, { 2, std::nullopt }, { 3, std::nullopt },
        { 4, std::nullopt }, { 5, g }, { 6, g } };
    using T = StripItem::Tab;
    const ReorderCase cases[] = {
        { { T { 1 } }, { T { 2 } }, true, std::vector<TabId> { 2, 1, 3, 4, 5, 6 } },
        { { T { 2 } }, { T { 1 } }, false, std::vector<TabId> { 2, 1, 3, 4, 5, 6 } },
        { { T { 1 } }, { T { 2 } }, false, std::nullopt }, // already there
        { { StripItem::Workspace { 1 } }, { T { 1 } }, false,
            std::vector<TabId> { 3, 4, 1, 2, 5, 6 } },
        { { StripItem::Group { "G" } }, { T { 1 } }, false,
            std::vector<TabId> { 5, 6, 1, 2, 3, 4 } },
        { { T { 6 } }, { T { 5 } }, false,
            std::vector<TabId> { 1, 2, 3, 4, 6, 5 } }, // inside one group
        { { T { 1 } }, { StripItem::Workspace { 9 } }, false, std::nullopt },
        // A pane dragged out of its two-pane workspace dissolves it and moves as a tab.
        { { T { 4 } }, { T { 1 } }, false, std::vector<TabId> { 4, 1, 2, 3, 5, 6 } },
        // Onto its own workspace's slot: nothing moves, but the drop still takes it out.
        { { T { 4 } }, { StripItem::Workspace { 1 } }, false,
            std::vector<TabId> { 1, 2, 3, 4, 5, 6 } },
        { { T { 3 } }, { T { 4 } }, false, std::vector<TabId> { 1, 2, 3, 4, 5, 6 } },
    };
    expect_reorders(items, list, cases);
}

TEST(LiveWorkspaces, ReorderingComparesWithTheStripNotTheTabList)
{
    // Tab 3 sits between the two panes of workspace 1 in the tab list; the strip shows the
    // workspace first, so dropping 3 after it is where the strip already has it.
    Workspaces list { live(1, { 2, 4 }) };
    std::vector<StripTab> items { { 1, std::nullopt }, { 2, std::nullopt }, { 3, std::nullopt },
        { 4, std::nullopt } };
    using T = StripItem::Tab;
    const ReorderCase cases[] = {
        { { T { 3 } }, { StripItem::Workspace { 1 } }, true, std::nullopt },
        { { T { 3 } }, { StripItem::Workspace { 1 } }, false, std::vector<TabId> { 1, 3, 2, 4 } },
    };
    expect_reorders(items, list, cases);
}

} // namespace
