// The small rules of the workspace operations: which side of a pane a pointer marks, the names
// and colours new workspaces take, and where a torn-off window opens.

#include "tarvo-ui/view/vault/workspaces/operations.hpp"

#include <gtest/gtest.h>

namespace {

using namespace tarvo_ui::view::vault::workspaces;
namespace ws = tarvo_state::workspaces;

TEST(WorkspaceRules, TheSideAPointerMarksFollowsThePanesDiagonals)
{
    const ui::Bounds pane { { 100, 50 }, { 200, 100 } };
    struct Case {
        float fx, fy; // the pointer as fractions of the pane
        DropSide side;
    };
    const Case cases[] = {
        { 0.1F, 0.3F, DropSide::Left }, // |ry| 0.2 <= |rx| 0.4
        { 0.4F, 0.9F, DropSide::Bottom },
        { 0.5F, 0.1F, DropSide::Top },
        { 0.9F, 0.5F, DropSide::Right },
        { 0.5F, 0.5F, DropSide::Right }, // the centre
        { 0.2F, 0.2F, DropSide::Left }, // on a diagonal left or right wins
        { 0.8F, 0.8F, DropSide::Right },
    };
    for (const auto& c : cases)
        EXPECT_EQ(side_at({ 100 + 200 * c.fx, 50 + 100 * c.fy }, pane), c.side)
            << c.fx << "," << c.fy;
    EXPECT_EQ(side_at({ 0, 0 }, { { 0, 0 }, { 0, 0 } }), DropSide::Right) << "an empty pane";
}

TEST(WorkspaceRules, NewWorkspacesTakeTheFirstFreeNameAndColour)
{
    auto live = [](std::string name, std::string colour) {
        return ws::WorkspaceLive::make(
            { std::move(name), std::move(colour), 1, tarvo_core::model::Uuid::new_v4() },
            *ws::PaneTree::preset(ws::WorkspaceLayout::columns, { 1, 2 }));
    };
    ws::Workspaces list;
    EXPECT_EQ(fresh_name(list), "Workspace 1");
    EXPECT_EQ(fresh_colour(list), "#e0b552");
    list.push_back(live("Workspace 2", "#E0B552")); // colours compare without case
    EXPECT_EQ(fresh_name(list), "Workspace 1");
    EXPECT_EQ(fresh_colour(list), "#4b9fd5");
    list.push_back(live("Workspace 1", "#4b9fd5"));
    EXPECT_EQ(fresh_name(list), "Workspace 3");
    for (std::size_t i = 2; i < 8; ++i)
        list.push_back(live("w", TAB_COLOURS[i]));
    EXPECT_EQ(fresh_colour(list), TAB_COLOURS[8 % 8]) << "all in use: by the count";
    list.push_back(live("w", "#000000"));
    EXPECT_EQ(fresh_colour(list), TAB_COLOURS[9 % 8]);
}

TEST(WorkspaceRules, ATornOffWindowOpensUpAndLeftOfThePointerOnTheDisplay)
{
    const ui::Bounds display { { 0, 0 }, { 1280, 800 } };
    const ui::Size size { 600, 400 };
    struct Case {
        ui::Point pointer;
        ui::Point corner;
    };
    const Case cases[] = {
        { { 500, 300 }, { 310, 278 } }, { { 100, 10 }, { 0, 0 } }, // kept inside at the top left
        { { 1270, 790 }, { 680, 400 } }, // and at the bottom right
    };
    for (const auto& c : cases) {
        auto at = torn_off_corner(c.pointer, size, display);
        EXPECT_EQ(at.x, c.corner.x);
        EXPECT_EQ(at.y, c.corner.y);
    }
    auto bare = torn_off_corner({ 500, 300 }, size, std::nullopt);
    EXPECT_EQ(bare.x, 500) << "without display bounds: the pointer itself";
}

} // namespace
