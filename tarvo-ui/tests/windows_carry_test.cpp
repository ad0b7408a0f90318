// Moving tabs between windows: the hit test of title strips, the live move of a carried tab
// into another window's strip and back, and the release that closes an emptied window.

#include "tarvo-ui/tests/windows_fixture.hpp"
#include "tarvo-ui/windows/carry.hpp"

namespace {

using namespace tarvo_test;
namespace windows = tarvo_ui::windows;
using windows::Carry;
using windows::CarryState;
using windows::StripItem;
using windows::WindowFrame;

} // namespace

namespace carry_test {

// A main view that holds tab numbers, with what the carry asks of the real view.
struct TabView {
    std::string name;
    std::vector<std::uint64_t> tabs;
    bool keeper = false;
    CarryState carry;
    std::optional<float> ghost;
    std::vector<ui::Point> drag_moves;
    int focused = 0, persisted = 0;
    ui::AnyElement render(ui::Window&, ui::Context<TabView>&)
    {
        return ui::into_element(ui::div().size_full());
    }
};
using Moved = std::vector<std::uint64_t>;

CarryState& carry_state(TabView& v)
{
    return v.carry;
}
bool keeps_workspaces(const TabView& v)
{
    return v.keeper;
}
void set_keeps_workspaces(TabView& v)
{
    v.keeper = true;
}
void persist_workspaces(TabView& v, ui::Context<TabView>&)
{
    ++v.persisted;
}
std::optional<Moved> release_item(TabView& v, const StripItem& item, ui::Context<TabView>&)
{
    auto* tab = std::get_if<StripItem::Tab>(&item.value);
    if (!tab)
        return std::nullopt;
    auto it = std::find(v.tabs.begin(), v.tabs.end(), tab->tab);
    if (it == v.tabs.end())
        return std::nullopt;
    v.tabs.erase(it);
    return Moved { tab->tab };
}
void adopt(TabView& v, Moved m, ui::Window&, ui::Context<TabView>&)
{
    v.tabs.insert(v.tabs.end(), m.begin(), m.end());
}
Moved hand_over(TabView& v, ui::Context<TabView>&)
{
    return std::exchange(v.tabs, {});
}
bool has_tabs(const TabView& v)
{
    return !v.tabs.empty();
}
bool remote_drag_move(TabView& v, ui::Window& w, ui::Context<TabView>&, float x, float y)
{
    v.drag_moves.push_back({ x, y });
    return windows::within_strip_band({ x, y }, w.viewport_size().width, 100);
}
void set_remote_drag(TabView& v, const StripItem&, float ghost_x)
{
    v.ghost = ghost_x;
}
bool clear_remote_drag(TabView& v)
{
    return std::exchange(v.ghost, std::nullopt).has_value();
}
void focus_active_tab(TabView& v, ui::Window&, ui::Context<TabView>&)
{
    ++v.focused;
}
std::uint32_t zoom_percent(const TabView&)
{
    return 100;
}

class CarryTest : public WindowsTest {
protected:
    std::pair<WindowHandle, ui::Entity<TabView>> open_tabs(std::string name, ui::Bounds bounds,
        Moved tabs, bool keeper = false, std::optional<std::string> display = {})
    {
        windows::WindowOpenOptions options;
        options.bounds = bounds;
        options.display = display;
        auto host = platform().open_window(app(), options);
        EXPECT_TRUE(host);
        TabView v;
        v.name = std::move(name);
        v.tabs = std::move(tabs);
        v.keeper = keeper;
        auto view = app().new_entity(std::move(v));
        (*host)->set_root(view);
        windows::register_window(app(), (*host)->handle(), view);
        return { (*host)->handle(), view };
    }
    const TabView& tv(const ui::Entity<TabView>& v) { return v.read(app()); }
};

TEST(CarryGeometry, TheFrontMostStripBandUnderThePointerWins)
{
    // Front to back: a window at (100, 100) and a larger one behind it at (0, 50).
    const WindowFrame frames[] = { { 100, 100, 800, 500, 44 }, { 0, 50, 1200, 700, 44 } };
    struct Case {
        ui::Point p;
        std::optional<std::size_t> target;
    };
    for (auto c : { Case { { 500, 72 }, 0 }, // 28 px above the front strip
             Case { { 500, 172 }, 0 }, // 28 px below it
             Case {
                 { 500, 173 }, std::nullopt }, // inside the front body: the window behind is hidden
             Case { { 50, 60 }, 1 }, // the back window's strip, left of the front window
             Case { { 500, 71 }, 1 }, // above the front band, within the back strip's band
             Case { { 1300, 60 }, std::nullopt } })
        EXPECT_EQ(windows::carry_target(frames, c.p), c.target) << c.p.x << "," << c.p.y;

    EXPECT_FLOAT_EQ(windows::strip_height(150), 66);
    EXPECT_FLOAT_EQ(windows::ghost_x(100, 150), 40);
    EXPECT_TRUE(windows::within_strip_band({ 10, -56 }, 800, 100));
    EXPECT_TRUE(windows::within_strip_band({ 10, 100 }, 800, 100));
    EXPECT_FALSE(windows::within_strip_band({ 10, 101 }, 800, 100));
    EXPECT_FALSE(windows::within_strip_band({ 801, 0 }, 800, 100));
}

TEST_F(CarryTest, ACarriedTabMovesIntoAnotherStripAndBackOut)
{
    auto target = open_tabs("target", { { 0, 0 }, { 960, 600 } }, { 1 });
    auto other = open_tabs("elsewhere", { { 0, 0 }, { 960, 600 } }, { 9 }, false, "other-display");
    auto torn = open_tabs("torn", { { 1000, 300 }, { 960, 600 } }, { 7 });
    auto drag = open_tabs("drag", { { 1000, 0 }, { 960, 600 } }, { 2, 3 });
    drag.second.update(app(), [&](TabView& v, ui::Context<TabView>&) {
        v.carry = Carry { { StripItem::Tab { 7 } }, torn.first, std::nullopt };
    });

    // Over the target's strip: the tab leaves the torn-off window for the target's strip.
    windows::carry_moved<TabView>(app(), drag.first, { 300, 20 });
    settle();
    EXPECT_EQ(tv(target.second).tabs, (Moved { 1, 7 }));
    EXPECT_TRUE(tv(torn.second).tabs.empty());
    EXPECT_EQ(tv(target.second).ghost, 260);
    EXPECT_EQ(std::get<Carry>(tv(drag.second).carry).over, target.first);
    EXPECT_EQ(tv(other.second).tabs, (Moved { 9 }))
        << "a window on another display is never a target";

    // Within the wider band it only follows the pointer; beyond it the tab goes back.
    windows::carry_moved<TabView>(app(), drag.first, { 320, 95 });
    settle();
    EXPECT_EQ(tv(target.second).tabs, (Moved { 1, 7 }));
    windows::carry_moved<TabView>(app(), drag.first, { 320, 160 });
    settle();
    EXPECT_EQ(tv(target.second).tabs, (Moved { 1 }));
    EXPECT_EQ(tv(torn.second).tabs, (Moved { 7 }));
    EXPECT_FALSE(tv(target.second).ghost);
    EXPECT_FALSE(std::get<Carry>(tv(drag.second).carry).over);

    // In again and released: the emptied torn-off window closes into the target.
    windows::carry_moved<TabView>(app(), drag.first, { 300, 20 });
    settle();
    auto carry = std::get<Carry>(tv(drag.second).carry);
    drag.second.update(
        app(), [&](TabView& v, ui::Context<TabView>&) { v.carry = windows::CarryIdle {}; });
    windows::carry_released<TabView>(app(), carry);
    settle();
    EXPECT_EQ(tv(target.second).tabs, (Moved { 1, 7 }));
    EXPECT_EQ(tv(target.second).focused, 1);
    EXPECT_FALSE(platform().find(torn.first)) << "the emptied window closed";
    EXPECT_TRUE(platform().find(target.first)->is_active());
}

TEST_F(CarryTest, TheWindowThatKeepsTheWorkspacesIsNeverClosedByADrop)
{
    auto target = open_tabs("target", { { 0, 0 }, { 960, 600 } }, {});
    auto keeper = open_tabs("keeper", { { 1000, 0 }, { 960, 600 } }, { 5 }, true);
    keeper.second.update(app(), [&](TabView& v, ui::Context<TabView>&) {
        v.carry = Carry { { StripItem::Tab { 5 } }, keeper.first, std::nullopt };
    });
    windows::carry_moved<TabView>(app(), keeper.first, { 100, 10 });
    settle();
    auto carry = std::get<Carry>(tv(keeper.second).carry);
    ASSERT_TRUE(carry.over);
    windows::carry_released<TabView>(app(), carry);
    settle();
    EXPECT_EQ(tv(target.second).tabs, (Moved { 5 }));
    EXPECT_TRUE(platform().find(keeper.first)) << "the keeper stays open, empty";

    // A group is never taken out of a window.
    keeper.second.update(app(), [&](TabView& v, ui::Context<TabView>&) {
        v.tabs = { 6 };
        v.carry = Carry { { StripItem::Group { "prod" } }, keeper.first, std::nullopt };
    });
    windows::carry_moved<TabView>(app(), keeper.first, { 100, 10 });
    settle();
    EXPECT_FALSE(std::get<Carry>(tv(keeper.second).carry).over);
    EXPECT_EQ(tv(keeper.second).tabs, (Moved { 6 }));
}

} // namespace carry_test
