// Typed drag and drop through a window: a tab strip reordered by dragging (ghost at the pointer,
// insertion marker from drag-move, the drop applies it) and files dropped from the desktop.

#include "ui/testing/test_app.hpp"
#include "ui/tests/test_fonts.hpp"
#include "ui/ui.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using namespace ui;

// The payload's type ties the three handlers of a slot together: drag, move and drop are all
// registered for TabDrag. The tab is named by its label, so labels must be unique within a strip.
struct TabDrag {
    std::string tab;
};

// While a drag is on, the move handlers write the would-be target into `strip_drop`, render draws
// the marker from it, and the drop handler takes it out and applies it through the same
// `order_after` that allowed it.
struct Strip {
    std::vector<std::string> tabs { "A", "B", "C" };
    std::optional<std::pair<std::string, bool>> strip_drop; // target tab, after

    // The order if `dragged` were dropped beside `target`, or nothing when it would not change.
    std::optional<std::vector<std::string>> order_after(
        const std::string& dragged, const std::string& target, bool after) const
    {
        // Both indices are taken from the unchanged order. An index equal to the size means the
        // label was not found, and that, like a tab dropped on itself, gives nothing.
        auto order = tabs;
        auto from = std::find(order.begin(), order.end(), dragged) - order.begin();
        auto to = std::find(order.begin(), order.end(), target) - order.begin();
        if (from == std::ptrdiff_t(order.size()) || to == std::ptrdiff_t(order.size())
            || from == to)
            return std::nullopt;
        std::string item = order[std::size_t(from)];
        order.erase(order.begin() + from);
        // Erasing an item left of the target moves the target one place down, hence the last term.
        // A dropped after C: from 0, to 2, so B, C remain and A goes in at 2 + 1 - 1 = 2, giving
        // B, C, A.
        order.insert(order.begin() + (to + (after ? 1 : 0) - (from < to ? 1 : 0)), item);
        // Two different tabs can still give the old order: A before B inserts at 1 + 0 - 1 = 0,
        // where A was.
        if (order == tabs)
            return std::nullopt;
        return order;
    }

    AnyElement render(Window&, Context<Strip>& cx)
    {
        // The handlers below outlive this call, so they hold the view weakly and do not keep it
        // alive themselves.
        auto self = cx.weak_entity();
        std::vector<AnyElement> slots;
        for (const auto& tab : tabs) {
            auto slot
                = div()
                      .id(ElementId("tab_" + tab))
                      .w(100)
                      .h(30)
                      .relative()
                      .on_drag<TabDrag>(TabDrag { tab },
                          [](const TabDrag& d, Point, Window&, App&) {
                              return into_element(div().id("drag_ghost").w(60).h(20).child(d.tab));
                          })
                      .on_drag_move<TabDrag>(
                          [self, tab](const DragMoveEvent<TabDrag>& e, Window&, App& app) {
                              self.update(app, [&](Strip& s, Context<Strip>& c) {
                                  // The handler also runs for slots the pointer is not over, so
                                  // each tests its own bounds. The right and bottom edges are
                                  // excluded: x = 100 belongs to the second tab alone.
                                  const Bounds& b = e.bounds;
                                  bool on = e.position.x >= b.left() && e.position.x < b.right()
                                      && e.position.y >= b.top() && e.position.y < b.bottom();
                                  bool after = e.position.x >= b.left() + b.size.width * 0.5f;
                                  std::optional<std::pair<std::string, bool>> next;
                                  // A drop that would change nothing leaves `next` empty, so no
                                  // marker promises a move that will not happen.
                                  if (on && s.order_after(e.payload.tab, tab, after))
                                      next = { tab, after };
                                  // A slot the pointer has left may clear its own marker but no
                                  // other. Without this, slots handled after the hovered one would
                                  // wipe the marker it has just set.
                                  if (!on && (!s.strip_drop || s.strip_drop->first != tab))
                                      return; // another slot's business
                                  // Moves within the same half of a slot change nothing and ask
                                  // for no redraw.
                                  if (next != s.strip_drop) {
                                      s.strip_drop = next;
                                      c.notify();
                                  }
                              });
                          })
                      .on_drop<TabDrag>([self](const TabDrag& d, Window&, App& app) {
                          self.update(app, [&](Strip& s, Context<Strip>& c) {
                              // The target is cleared before it is used, so the marker goes even
                              // when the order stays as it was. The drop follows what the last
                              // move recorded, not the slot that received it.
                              auto drop = std::exchange(s.strip_drop, std::nullopt);
                              if (drop)
                                  if (auto order = s.order_after(d.tab, drop->first, drop->second))
                                      s.tabs = *order;
                              c.notify();
                          });
                      })
                      .child(tab);
            if (strip_drop && strip_drop->first == tab)
                slots.push_back(into_element(
                    std::move(slot).child(div().id("drop_marker").absolute().top(0).w(2).h(30))));
            else
                slots.push_back(into_element(std::move(slot)));
        }
        return into_element(div().flex().flex_row().size_full().children(std::move(slots)));
    }
};

class StripDrag : public testing::Test {
protected:
    void SetUp() override { ui_test::register_test_fonts(t.app().text_system()); }
    TestApp t;
};

TEST_F(StripDrag, DroppingBesideASlotReordersAndShowsTheMarkerFirst)
{
    struct Case {
        const char* dragged;
        float x; // pointer x at the drop, over tabs at 0..100, 100..200, 200..300
        std::vector<std::string> want;
        bool marker;
    };
    const Case cases[] = {
        { "C", 20, { "C", "A", "B" }, true }, // left half of A
        { "C", 70, { "A", "C", "B" }, true }, // right half of A
        { "C", 50, { "A", "C", "B" }, true }, // the middle counts as the right half
        { "A", 120, { "A", "B", "C" }, false }, // before B is where A already is
        { "A", 280, { "B", "C", "A" }, true },
    };
    // Each case opens a window with a new Strip, so one case's reordering does not reach the next.
    for (const auto& c : cases) {
        auto win = t.open_window(
            { 400, 100 }, [](Window&, App& app) { return app.new_entity(Strip {}); });
        Point from = win.bounds_of(std::string("tab_") + c.dragged).center();
        Point to { c.x, 15 };
        win.mouse_move(from);
        win.mouse_down(from);
        EXPECT_FALSE(win.find("drag_ghost")) << "no drag before the threshold";
        win.mouse_move({ from.x + 2, from.y }, MouseButton::Left);
        EXPECT_FALSE(win.window().has_active_drag());
        // For C dropped at 20 the halfway point is x = (250 + 20) / 2 = 135, far past the
        // threshold. The second move puts the pointer on the drop point, so the marker is worked
        // out for that place.
        win.mouse_move({ (from.x + to.x) / 2, 15 }, MouseButton::Left);
        win.mouse_move(to, MouseButton::Left);
        ASSERT_TRUE(win.window().has_active_drag());
        auto ghost = win.find("drag_ghost");
        ASSERT_TRUE(ghost) << c.dragged << " " << c.x;
        EXPECT_TRUE(ghost->contains(to)); // the ghost is held where it was picked up
        // This has to be read before the release, because the drop clears the marker.
        EXPECT_EQ(bool(win.find("drop_marker")), c.marker) << c.dragged << " " << c.x;
        win.mouse_up(to);
        EXPECT_FALSE(win.window().has_active_drag());
        EXPECT_FALSE(win.find("drag_ghost"));
        EXPECT_FALSE(win.find("drop_marker"));
        EXPECT_EQ(win.read([](const Strip& s) { return s.tabs; }), c.want)
            << c.dragged << " " << c.x;
    }
}

TEST_F(StripDrag, ADragEndsOnReleaseOutsideAnyTargetWithoutChanges)
{
    auto win
        = t.open_window({ 400, 100 }, [](Window&, App& app) { return app.new_entity(Strip {}); });
    win.simulate_drag("tab_C", { 20, 15 });
    EXPECT_EQ(win.read([](const Strip& s) { return s.tabs; }),
        (std::vector<std::string> { "C", "A", "B" }));
    // The slots end at x = 300 and y = 30, so no drop handler runs and the order from the first
    // drag stays.
    win.simulate_drag("tab_C", { 350, 80 }); // released over no slot
    EXPECT_EQ(win.read([](const Strip& s) { return s.tabs; }),
        (std::vector<std::string> { "C", "A", "B" }));
    EXPECT_FALSE(win.window().has_active_drag());
}

struct DropZone {
    std::vector<std::filesystem::path> dropped;
    AnyElement render(Window&, Context<DropZone>& cx)
    {
        auto self = cx.weak_entity();
        return into_element(div().size_full().child(
            div()
                .id("drop_zone")
                .w(200)
                .h(100)
                .bg(white())
                .drag_over<ExternalPaths>([](Style& s) { s.bg(black()); })
                .on_drop<ExternalPaths>([self](const ExternalPaths& p, Window&, App& app) {
                    self.update(app, [&](DropZone& z, Context<DropZone>& c) {
                        // Paths are appended, so the list shows every drop the zone has taken, in
                        // order.
                        z.dropped.insert(z.dropped.end(), p.paths.begin(), p.paths.end());
                        c.notify();
                    });
                })));
    }
};

// Finds the zone by its exact rectangle at the window's origin, so it depends on the sizes in
// DropZone. With no such quad the result is empty and equals no colour.
std::optional<Hsla> zone_background(const Window& w)
{
    for (auto& p : w.scene().primitives())
        if (auto* q = std::get_if<PaintQuad>(&p.item);
            q && q->bounds == Bounds { { 0, 0 }, { 200, 100 } })
            return q->background;
    return std::nullopt;
}

TEST(ExternalDrop, DesktopFilesArriveAsPathsWithDragOverStyling)
{
    TestApp t;
    auto win = t.open_window(
        { 400, 300 }, [](Window&, App& app) { return app.new_entity(DropZone {}); });
    // A space and non-ASCII UTF-8 bytes must come through unchanged.
    std::vector<std::filesystem::path> files { "/tmp/a b.txt", "/tmp/\xC3\xA9t\xC3\xA9.sql" };
    win.window().external_drag_enter(files, { 50, 50 });
    // Pending work has to run before the scene is read, or it would still show the frame from
    // before the drag event.
    t.run_until_parked();
    EXPECT_EQ(zone_background(win.window()), black());
    win.window().external_drag_move({ 300, 250 });
    t.run_until_parked();
    EXPECT_EQ(zone_background(win.window()), white());
    win.window().external_drag_leave();
    t.run_until_parked();
    EXPECT_TRUE(win.read([](const DropZone& z) { return z.dropped.empty(); }));
    win.simulate_file_drop({ files[0] }, { 300, 250 }); // outside the zone: dropped nowhere
    EXPECT_TRUE(win.read([](const DropZone& z) { return z.dropped.empty(); }));
    // Both files come in one drop, and since the drops before it added nothing, the list must
    // equal `files` exactly.
    win.simulate_file_drop(files, { 100, 50 });
    EXPECT_EQ(win.read([](const DropZone& z) { return z.dropped; }), files);
    EXPECT_EQ(zone_background(win.window()), white());
}

} // namespace
