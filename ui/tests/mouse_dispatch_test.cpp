// Mouse dispatch through a window: phases and stop-propagation, clicks and click counts, hover
// cursors, wheel scrolling, mouse-down-outside with anchored menus, and a scrollbar whose
// listeners switch to the capture phase while its thumb is dragged.

#include "ui/testing/test_app.hpp"
#include "ui/tests/test_fonts.hpp"
#include "ui/ui.hpp"

#include <gtest/gtest.h>

namespace {

using namespace ui;

using Log = std::shared_ptr<std::vector<std::string>>;

// Gives the render methods and row lists one return type, whichever builder a branch ends with.
// std::forward keeps a temporary builder an rvalue, so it can be moved into the element.
template <class V> AnyElement el(V&& v)
{
    return into_element(std::forward<V>(v));
}

// A 100 by 100 "inner" element at the top left of a full-size "outer" one. Their listeners append
// to one shared log, so the order of its entries is the order of dispatch.
struct Nested {
    Log log;
    bool inner_stops = false;
    AnyElement render(Window&, Context<Nested>&)
    {
        // The listeners capture these local copies instead of `this`, so they hold their own
        // reference to the log.
        Log l = log;
        bool stop = inner_stops;
        // Builds a listener from a label. The returned lambda owns copies of the label and the log
        // pointer, as it runs long after this call has returned.
        auto note = [l](std::string s) {
            return [l, s](const MouseDownEvent&, Window&, App&) { l->push_back(s); };
        };
        return el(div()
                      .id("outer")
                      .size_full()
                      .capture_any_mouse_down(note("capture outer"))
                      .on_mouse_down(MouseButton::Left, note("bubble outer"))
                      .child(div()
                                 .id("inner")
                                 .w(100)
                                 .h(100)
                                 .cursor_pointer()
                                 .capture_any_mouse_down(note("capture inner"))
                                 .on_mouse_down(MouseButton::Left,
                                     [l, stop](const MouseDownEvent&, Window&, App& app) {
                                         // Logged before the stop, so the entry appears in both
                                         // test cases and only the outer element's bubble entry
                                         // depends on `stop`.
                                         l->push_back("bubble inner");
                                         if (stop)
                                             app.stop_propagation();
                                     })
                                 .on_click([l](const ClickEvent& e, Window&, App&) {
                                     l->push_back("click " + std::to_string(e.click_count));
                                 })));
    }
};

TEST(MouseDispatch, CaptureRunsBackToFrontThenBubbleFrontToBack)
{
    struct Case {
        bool inner_stops;
        std::vector<std::string> want;
    };
    const Case cases[] = {
        { false, { "capture outer", "capture inner", "bubble inner", "bubble outer", "click 1" } },
        // Stopping keeps the event from the outer element; the element's own click still counts.
        { true, { "capture outer", "capture inner", "bubble inner", "click 1" } },
    };
    for (const auto& c : cases) {
        // A fresh app and log per case, so neither old entries nor a running click count reach the
        // next one.
        TestApp t;
        Log log = std::make_shared<std::vector<std::string>>();
        auto win = t.open_window({ 400, 300 }, [&](Window&, App& app) {
            return app.new_entity(Nested { log, c.inner_stops });
        });
        win.click_on("inner");
        EXPECT_EQ(*log, c.want) << c.inner_stops;
    }
}

TEST(MouseDispatch, ClickCountsFollowIntervalAndDistance)
{
    TestApp t;
    Log log = std::make_shared<std::vector<std::string>>();
    auto win = t.open_window({ 400, 300 }, [&](Window&, App& app) {
        return app.new_entity(Nested { log, true });
    });
    // Three presses at most one pixel apart with no clock advance between them form one series:
    // counts 1, 2 and 3.
    win.click_at({ 50, 50 });
    win.click_at({ 51, 50 });
    win.click_at({ 50, 51 });
    t.advance_clock(std::chrono::seconds(1)); // too late for a double click
    win.click_at({ 50, 50 });
    // Ten pixels off on both axes from the click before. The clock has not moved, so distance
    // alone restarts the count at 1.
    win.click_at({ 60, 60 }); // too far away
    std::vector<std::string> clicks;
    for (auto& s : *log)
        if (s.starts_with("click"))
            clicks.push_back(s);
    EXPECT_EQ(clicks,
        (std::vector<std::string> { "click 1", "click 2", "click 3", "click 1", "click 1" }));
    // A press inside and a release outside is no click.
    log->clear();
    // The press still logs its capture and bubble entries, so the check below looks for "click"
    // entries and not for an empty log. The release at 200, 200 lies outside the 100 px square.
    win.mouse_down({ 50, 50 });
    win.mouse_up({ 200, 200 });
    EXPECT_TRUE(
        std::none_of(log->begin(), log->end(), [](auto& s) { return s.starts_with("click"); }));
}

TEST(MouseDispatch, CursorFollowsTheHoveredHitbox)
{
    TestApp t;
    Log log = std::make_shared<std::vector<std::string>>();
    auto win = t.open_window({ 400, 300 }, [&](Window&, App& app) {
        return app.new_entity(Nested { log, false });
    });
    win.mouse_move({ 50, 50 });
    EXPECT_EQ(win.window().cursor_style(), CursorStyle::PointingHand);
    // Past the right edge of "inner" at x = 100 only "outer" is under the pointer. It sets no
    // cursor, so the arrow comes back.
    win.mouse_move({ 250, 50 });
    EXPECT_EQ(win.window().cursor_style(), CursorStyle::Arrow);
}

// ----- wheel scrolling -----

struct Scrolling {
    // The view holds the scroll handles, and render passes the same ones to the elements it
    // rebuilds. The scroll position thus survives a new render, and the tests can read it from the
    // view.
    std::shared_ptr<ScrollHandle> outer = ScrollHandle::create(), list = ScrollHandle::create();
    AnyElement render(Window&, Context<Scrolling>&)
    {
        // Two columns of 200 px. On the left, "outer" shows 200 px of 100 + 400 = 500 px, so it
        // can scroll 300; "inner" shows 100 px of 300, so it can scroll 200. On the right, 1000
        // rows of 20 px.
        return el(
            div()
                .flex()
                .flex_row()
                .size_full()
                .child(div()
                           .id("outer")
                           .w(200)
                           .h(200)
                           .overflow_y_scroll()
                           .track_scroll(outer)
                           .child(div().id("inner").h(100).overflow_y_scroll().child(div().h(300)))
                           .child(div().h(400)))
                .child(uniform_list("files", 1000,
                    [](std::size_t first, std::size_t end, Window&, App&) {
                        // Builds rows for the half-open range first .. end only. The name and
                        // index in the id are what the tests look up as "file#0" and so on.
                        std::vector<AnyElement> rows;
                        for (std::size_t i = first; i < end; ++i)
                            rows.push_back(el(div().id(ElementId("file", std::int64_t(i))).h(20)));
                        return rows;
                    })
                           .track_scroll(list)
                           .w(200)
                           .h(200)));
    }
};

TEST(MouseDispatch, WheelScrollsTheInnermostContainerThatCanMove)
{
    TestApp t;
    auto win = t.open_window(
        { 400, 300 }, [&](Window&, App& app) { return app.new_entity(Scrolling {}); });
    auto inner = [&] { return win.bounds_of("inner"); };
    // Taken once, before any scrolling: the point 100, 50. It stays fixed while the content moves
    // under it.
    Point over_inner = inner().center();
    win.simulate_scroll(over_inner, { 0, -150 });
    // The inner container takes all it can (200 of 150: all), the outer one nothing.
    EXPECT_FLOAT_EQ(win.read([](const Scrolling& s) { return s.outer->offset().y; }), 0);
    // The inner container goes from 150 to its limit of 200. The 100 px it cannot use are dropped,
    // not handed on to the outer one.
    win.simulate_scroll(over_inner, { 0, -150 }); // 50 left inside; the event stops there
    EXPECT_FLOAT_EQ(win.read([](const Scrolling& s) { return s.outer->offset().y; }), 0);
    win.simulate_scroll(
        over_inner, { 0, -150 }); // the inner one is at its end: the outer one scrolls
    EXPECT_FLOAT_EQ(win.read([](const Scrolling& s) { return s.outer->offset().y; }), 150);
    // At y = 190 the pointer is below "inner", over the 400 px filler, so the outer container
    // takes the wheel directly: 150 + 1000 is cut to its limit.
    win.simulate_scroll({ 100, 190 }, { 0, -1000 });
    EXPECT_FLOAT_EQ(
        win.read([](const Scrolling& s) { return s.outer->offset().y; }), 300); // 500 - 200
    win.simulate_scroll({ 100, 190 }, { 0, 2000 });
    EXPECT_FLOAT_EQ(win.read([](const Scrolling& s) { return s.outer->offset().y; }), 0);
}

TEST(MouseDispatch, WheelLinesScrollTheUniformList)
{
    TestApp t;
    auto win = t.open_window(
        { 400, 300 }, [&](Window&, App& app) { return app.new_entity(Scrolling {}); });
    EXPECT_TRUE(win.find("file#0"));
    float line = win.window().line_height();
    // The last argument makes the delta count in lines instead of pixels, so the expected offset
    // is ten times the window's line height.
    win.simulate_scroll({ 300, 100 }, { 0, -10 }, true);
    EXPECT_FLOAT_EQ(win.read([](const Scrolling& s) { return s.list->offset().y; }), 10 * line);
    // Index of the row at the top edge after the scroll. With a line height of 20, for instance,
    // it would be 200 / 20 = 10: row 8 must be gone and row 11 present. Skipping the rows right at
    // the edge leaves room for rounding and a partly visible row.
    int first = int(10 * line / 20);
    EXPECT_FALSE(win.find("file#" + std::to_string(first - 2)));
    EXPECT_TRUE(win.find("file#" + std::to_string(first + 1)));
}

// ----- a context menu: anchored, deferred, closed by a press outside -----

struct Rows {
    // Where the menu was asked for, in window coordinates; empty while it is closed.
    std::optional<Point> menu;
    std::vector<std::string> picked;
    AnyElement render(Window&, Context<Rows>& cx)
    {
        // The listeners outlive this call, so they reach the view through a weak handle and not
        // through `this`.
        auto self = cx.weak_entity();
        // Both opening and closing go through here, so a change of `menu` is always followed by
        // the notify that gets the view rendered again.
        auto set_menu = [self](App& app, std::optional<Point> p) {
            self.update(app, [&](Rows& r, Context<Rows>& c) {
                r.menu = p;
                c.notify();
            });
        };
        std::vector<AnyElement> rows;
        // Ten rows of 30 px fill the 300 px test window exactly. A press at y = 50 is on row 1,
        // one at y = 250 on row 8.
        for (int i = 0; i < 10; ++i)
            rows.push_back(
                el(div().id(ElementId("row", i))
                        .h(30)
                        .on_mouse_down(MouseButton::Right,
                            [set_menu](const MouseDownEvent& e, Window&, App& app) {
                                set_menu(app, e.position);
                            })));
        auto root = div().id("rows").size_full().flex().flex_col().children(std::move(rows));
        if (!menu)
            return el(std::move(root));
        // Keeps presses inside the menu from the row beneath it. Without it a right press on the
        // menu would also reach that row's listener and move the menu to the pointer.
        auto stop = [](const MouseDownEvent&, Window&, App& app) { app.stop_propagation(); };
        return el(std::move(root).child(deferred(
            anchored().position(*menu).offset({ 4, 4 }).child(
                div()
                    .id("context_menu")
                    .w(188)
                    .h(120)
                    .flex()
                    .flex_col()
                    .on_mouse_down(MouseButton::Left, stop)
                    .on_mouse_down(MouseButton::Right, stop)
                    .on_mouse_down_out([set_menu](const MouseDownEvent&, Window&, App& app) {
                        set_menu(app, std::nullopt);
                    })
                    .child(div()
                               .id("menu_copy")
                               .h(28)
                               .on_click([self, set_menu](const ClickEvent&, Window&, App& app) {
                                   // This update does not notify by itself; the set_menu call
                                   // after it does so for both changes.
                                   self.update(app,
                                       [](Rows& r, Context<Rows>&) { r.picked.push_back("copy"); });
                                   set_menu(app, std::nullopt);
                               })))).priority(10000)));
    }
};

TEST(Overlays, ContextMenuOpensAnchoredInsideTheWindowAndClosesOnAPressOutside)
{
    TestApp t;
    auto win
        = t.open_window({ 600, 300 }, [&](Window&, App& app) { return app.new_entity(Rows {}); });
    struct Case {
        Point press;
        Point want_origin;
    };
    // The offset of 4 applies on both axes. In the second case the menu would reach 550 + 4 + 188
    // = 742 of 600 px and 250 + 4 + 120 = 374 of 300 px, so it flips both ways, to 358, 126.
    const Case cases[] = {
        { { 100, 50 }, { 104, 54 } }, // below right of the pointer
        { { 550, 250 },
            { 550 - 4 - 188, 250 - 4 - 120 } }, // flipped to stay inside at the bottom right corner
    };
    for (const auto& c : cases) {
        win.mouse_move(c.press);
        // The menu opens on the press, not on the release.
        win.mouse_down(c.press, MouseButton::Right);
        win.mouse_up(c.press, MouseButton::Right);
        auto menu = win.find("context_menu");
        ASSERT_TRUE(menu);
        EXPECT_FLOAT_EQ(menu->origin.x, c.want_origin.x);
        EXPECT_FLOAT_EQ(menu->origin.y, c.want_origin.y);
        // A press inside the menu keeps it; a press outside closes it.
        win.click_at({ menu->origin.x + 100, menu->bottom() - 5 });
        // That click was 115 px down in the menu, below the 28 px "menu_copy" row, so it picked
        // nothing and the final check on `picked` still holds.
        EXPECT_TRUE(win.find("context_menu"));
        win.click_at({ 5, 5 });
        EXPECT_FALSE(win.find("context_menu"));
    }
    // A row of the menu takes a click; the row below it does not open a new menu.
    win.mouse_down({ 100, 50 }, MouseButton::Right);
    win.mouse_up({ 100, 50 }, MouseButton::Right);
    // The press counts as inside the menu, so the outside listener does not close it, and
    // "menu_copy" is still there when the release completes the click.
    win.click_on("menu_copy");
    EXPECT_FALSE(win.find("context_menu"));
    EXPECT_EQ(
        win.read([](const Rows& r) { return r.picked; }), std::vector<std::string> { "copy" });
}

// ----- an overlay scrollbar over a terminal -----

struct Terminal {
    float offset = 0; // distance scrolled from the top, 0..max
    float max = 1000;
    Log seen;
    // Defined further down because it calls scrollbar(), which itself needs the complete Terminal
    // type.
    AnyElement render(Window&, Context<Terminal>& cx);
};

// Computed in the first canvas callback and passed to the second, whose listeners keep a copy.
// `thumb` is the painted 6 px strip; `thumb_hit` has the same height but the full width of the
// bar, so a press beside the strip still grabs it.
struct ScrollbarGeometry {
    Bounds bounds, track, thumb, thumb_hit;
};
struct ScrollbarInteraction {
    // Distance from the thumb's top to the point where it was grabbed; empty when no drag is on.
    // It is shared so that listeners from different frames see the same drag.
    std::shared_ptr<std::optional<float>> drag_offset = std::make_shared<std::optional<float>>();
};

// Sets the offset from the thumb's distance into the track.
void set_from_rel(WeakEntity<Terminal> view, App& app, float rel, const ScrollbarGeometry& g)
{
    float T = g.track.size.height, t = g.thumb.size.height;
    view.update(app, [&](Terminal& v, Context<Terminal>& cx) {
        // The travel is zero when the thumb fills the track; the fraction is then 0 instead of a
        // division by zero. Callers keep `rel` from going negative, and std::min caps it at the
        // end of the travel.
        float r = std::max(T - t, 0.f);
        float f = r > 0 ? std::min(rel, r) / r : 0;
        v.offset = std::clamp(f * v.max, 0.f, v.max);
        cx.notify();
    });
}

// `offset` and `max` are values from the time of the render. The listeners change the view, not
// these copies, so the thumb moves once the view is rendered again.
AnyElement scrollbar(WeakEntity<Terminal> view, float offset, float max)
{
    return el(canvas(
        [offset, max](Bounds b, Window& w, App&) {
            // The track leaves 4 px free at both ends: 400 gives 392.
            float L = b.size.height, T = std::max(L - 8, 0.f);
            // The thumb takes the visible share of the content, at least 24 px but never more than
            // the track. For L = 400 and max = 1000 it is 160000 / 1400 = 114.29, which leaves a
            // travel of 277.71.
            float t = std::min(std::max(L * L / (L + max), 24.f), T), r = std::max(T - t, 0.f);
            // Needs `max` above zero. At offset 1000 this is 4 + 277.71 = 281.71, so the thumb
            // ends at 396, the bottom of the track.
            float p = 4 + offset / max * r;
            w.insert_hitbox(b);
            return ScrollbarGeometry { b, { { b.left(), b.top() + 4 }, { b.size.width, T } },
                { { b.right() - 10, b.top() + p }, { 6, t } },
                { { b.left(), b.top() + p }, { b.size.width, t } } };
        },
        [view](Bounds, ScrollbarGeometry& g, Window& w, App&) {
            // Element state outlives the frame, so a drag begun with one frame's listeners goes on
            // with those of the next.
            auto drag
                = w.with_element_state<ScrollbarInteraction>("scrollbar_interaction").drag_offset;
            w.paint_quad({ g.thumb, Corners::all(3), black(), {}, {} });
            // Fixed at paint time. While idle the bar listens in the bubble phase; during a drag
            // it listens in the capture phase, to act before the terminal's bubble listeners.
            // Starting or ending a drag therefore needs a repaint to take effect.
            auto phase = drag->has_value() ? DispatchPhase::Capture : DispatchPhase::Bubble;
            w.on_mouse_event<MouseDownEvent>([=](const MouseDownEvent& e, DispatchPhase ph,
                                                 Window& win, App& app) {
                // The listener is called for both phases, and this check lets it act in just one
                // of them.
                if (ph != phase || e.button != MouseButton::Left || !g.bounds.contains(e.position))
                    return;
                float q = e.position.y;
                // A grab only records where the thumb is held; the offset stays as it is until the
                // pointer moves.
                if (g.thumb_hit.contains(e.position)) {
                    *drag = q - g.thumb.top();
                } else {
                    // Presses in the 4 px margins count as presses on the nearest track end.
                    // Taking off half the thumb then puts its middle under the pointer: y = 300
                    // gives 238.86 of 277.71, an offset of about 860.
                    float q2 = std::clamp(q, g.track.top(), g.track.bottom());
                    set_from_rel(
                        view, app, std::max(q2 - g.track.top() - g.thumb.size.height / 2, 0.f), g);
                }
                win.refresh();
                app.stop_propagation();
            });
            w.on_mouse_event<MouseMoveEvent>([=](const MouseMoveEvent& e, DispatchPhase ph,
                                                 Window& win, App& app) {
                // There is no bounds check, unlike for the press, so the drag goes on when the
                // pointer leaves the bar.
                if (ph != phase || !drag->has_value() || e.pressed_button != MouseButton::Left)
                    return;
                // Uses the track top and the thumb height, not the thumb's position, so the result
                // follows from the pointer alone and errors do not add up over many moves.
                set_from_rel(view, app, std::max(e.position.y - g.track.top() - **drag, 0.f), g);
                win.refresh();
                app.stop_propagation();
            });
            w.on_mouse_event<MouseUpEvent>(
                [=](const MouseUpEvent& e, DispatchPhase ph, Window& win, App& app) {
                    if (ph != phase || !drag->has_value() || e.button != MouseButton::Left)
                        return;
                    // Done wherever the button is released. The refresh after it registers the
                    // listeners in the bubble phase again.
                    drag->reset();
                    win.refresh();
                    app.stop_propagation();
                });
        }).size_full());
}

AnyElement Terminal::render(Window&, Context<Terminal>& cx)
{
    Log l = seen;
    // The bar lies over the right 16 px of the terminal, so an event there reaches the terminal's
    // own listeners too unless the bar stops it.
    return el(
        div()
            .id("terminal")
            .size_full()
            .relative()
            .on_mouse_move([l](const MouseMoveEvent&, Window&, App&) { l->push_back("move"); })
            .on_mouse_down(MouseButton::Left,
                [l](const MouseDownEvent&, Window&, App&) { l->push_back("down"); })
            .child(div()
                       .id("terminal_scrollbar")
                       .absolute()
                       .top(0)
                       .right(0)
                       .w(16)
                       .h(400)
                       .child(scrollbar(cx.weak_entity(), offset, max))));
}

class ScrollbarTest : public testing::Test {
protected:
    float offset()
    {
        return win->read([](const Terminal& v) { return v.offset; });
    }
    // Notifies as well, so the thumb is laid out for the new offset before the next press is
    // tested against it.
    void set_offset(float o)
    {
        win->update([o](Terminal& v, Context<Terminal>& cx) {
            v.offset = o;
            cx.notify();
        });
    }
    // The order of these members matters: `win` is initialised from `t` and `seen`, so both have
    // to be declared before it.
    TestApp t;
    Log seen = std::make_shared<std::vector<std::string>>();
    std::optional<TestView<Terminal>> win = t.open_window({ 800, 400 }, [&](Window&, App& app) {
        return app.new_entity(Terminal { 0, 1000, seen });
    });
};

// 400 px high with 1000 px to scroll: track 392, thumb 400·400/1400, travel 392 − thumb.
TEST_F(ScrollbarTest, PressOnTheTrackJumpsTheThumbMiddleToThePointer)
{
    const float thumb = 400.f * 400.f / 1400.f, r = 392 - thumb;
    struct Case {
        float y;
        float want;
    };
    // At offset 0 the thumb covers 4 .. 118.29, so these four positions all miss it. For 399 the
    // press is clamped to 396, which gives 334.86, more than the travel, hence the full 1000.
    const Case cases[] = {
        { 300, (300 - 4 - thumb / 2) / r * 1000 }, { 130, (130 - 4 - thumb / 2) / r * 1000 },
        { 2, 0 }, // clamped to the track start
        { 399, 1000 }, // past the travel: the end
    };
    for (const auto& c : cases) {
        // Brings the thumb back to the top; left where the last case put it, it could lie under
        // the next press and turn the jump into a drag.
        set_offset(0);
        seen->clear();
        win->click_at({ 790, c.y });
        EXPECT_NEAR(offset(), c.want, 0.01) << c.y;
        EXPECT_TRUE(std::find(seen->begin(), seen->end(), "down") == seen->end())
            << "the press was claimed";
    }
}

TEST_F(ScrollbarTest, ThumbDragTracksThePointerInCaptureAndEndsOnRelease)
{
    const float thumb = 400.f * 400.f / 1400.f, r = 392 - thumb;
    win->mouse_move({ 790, 50 });
    win->mouse_down({ 790, 50 }); // on the thumb (4 .. 4 + t): a drag, no jump
    EXPECT_FLOAT_EQ(offset(), 0);
    // Drops the "move" logged before the press, when no drag was on and the bar let the event
    // through.
    seen->clear();
    win->mouse_move({ 790, 150 }, MouseButton::Left);
    // 46 is the grab distance, 50 - 4. The thumb's top has moved 100 px of 277.71, so the offset
    // is about 360.
    EXPECT_NEAR(offset(), (150 - 4 - 46) / r * 1000, 0.01);
    // Far outside the scrollbar, over the terminal: the capture listener still drags it and
    // the terminal sees nothing.
    win->mouse_move({ 100, 250 }, MouseButton::Left);
    EXPECT_NEAR(offset(), (250 - 4 - 46) / r * 1000, 0.01);
    EXPECT_TRUE(seen->empty());
    win->mouse_up({ 100, 250 });
    seen->clear();
    // With the drag over, the move leaves the offset alone and reaches the terminal once, which
    // shows that the listeners have let go.
    win->mouse_move({ 100, 260 });
    EXPECT_NEAR(offset(), (250 - 4 - 46) / r * 1000, 0.01);
    EXPECT_EQ(*seen, std::vector<std::string> { "move" });
}

} // namespace
