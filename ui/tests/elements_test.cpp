/*
 * Draws small element trees into a 400 by 300 window and checks what was painted, where, and
 * whether another frame is wanted. A test hands `show` a build function; it becomes the root
 * view's render, and one frame is drawn at once. The test then changes a captured variable, the
 * pointer, a scroll handle or the dispatcher's clock, draws again and reads the scene, whose
 * primitives stand in paint order. RepaintAlone adds two canvases that can be painted again
 * without rendering the view, and tells the two kinds of frame apart by the view's render count.
 */
#include "ui/test_dispatcher.hpp"
#include "ui/tests/test_fonts.hpp"
#include "ui/ui.hpp"

#include <QImage>
#include <gtest/gtest.h>

namespace {

using namespace ui;
using namespace std::chrono_literals;

// A view whose render is a function the test sets.
struct Probe {
    // Runs again in each render, so locals it captures by reference must live until the last draw
    // of the test.
    std::function<AnyElement(Window&, Context<Probe>&)> build;
    // Counts whole renders. A canvas repainted alone leaves it unchanged.
    int renders = 0;
    AnyElement render(Window& w, Context<Probe>& cx)
    {
        ++renders;
        return build(w, cx);
    }
};

class ElementsTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Fonts and assets have to be in place before the first draw, which happens inside `show`.
        ui_test::register_test_fonts(app.text_system());
        app.set_assets(std::make_shared<DirectoryAssets>(UI_TEST_DATA_DIR));
    }
    // One frame has been drawn when this returns, so render counts start at 1 and a test's own
    // draws come on top. A second call in the same test replaces the root view.
    Entity<Probe> show(std::function<AnyElement(Window&, Context<Probe>&)> f)
    {
        auto e = app.new_entity(Probe { std::move(f) });
        window.set_root(e);
        window.draw();
        return e;
    }
    // Colours come in paint order, a later one lying above an earlier one. Quads without a
    // background, text and images are left out, so a plain container adds nothing to the list.
    std::vector<Hsla> quad_colors() const
    {
        std::vector<Hsla> out;
        for (auto& p : window.scene().primitives())
            if (auto* q = std::get_if<PaintQuad>(&p.item); q && q->background)
                out.push_back(*q->background);
        return out;
    }

    // The order of these three matters: the app is built from the dispatcher and the window from
    // the app, and they are destroyed in reverse, the window first.
    std::shared_ptr<TestDispatcher> dispatcher = std::make_shared<TestDispatcher>();
    App app { dispatcher };
    Window window { app, { 400, 300 } };
};

// A bare value that draws nothing. It serves both as state kept under an element id and as an
// entity that no window has drawn.
struct Clicks {
    int frames = 0;
};

TEST_F(ElementsTest, KeyedStateLivesWhileItsElementIsDrawn)
{
    bool present = true;
    int seen = 0;
    auto view = show([&](Window& w, Context<Probe>&) {
        auto root = div().size_full();
        if (present) {
            // The state is found through the ids pushed around it, so each push needs its pop or
            // later ids would nest under "outer".
            w.push_id("outer");
            // The count is raised in the stored state itself. It reaches 3 only if all three
            // frames get the same object back.
            seen = ++w.with_element_state<Clicks>("counter").frames;
            w.pop_id();
        }
        return into_element(std::move(root));
    });
    window.draw();
    window.draw();
    EXPECT_EQ(seen, 3);
    present = false;
    window.draw(); // not drawn in this frame: the state goes
    present = true;
    window.draw();
    EXPECT_EQ(seen, 1);
    // One render from `show`, two with the state, one without it and one after its return.
    EXPECT_EQ(view.read(app).renders, 5);
}

TEST_F(ElementsTest, ReassigningABuiltDivToItselfKeepsItsChildren)
{
    show([&](Window&, Context<Probe>&) {
        auto root = div().size_full();
        // When `child` hands back a reference to the div it was called on, this assignment moves
        // `root` onto itself. It must come through with the child it already has, or the list
        // would hold fewer than the two quads expected.
        root = std::move(root).child(div().size(20).bg(rgb(0xff0000)));
        root = std::move(root).child(div().size(20).bg(rgb(0x00ff00)));
        return into_element(std::move(root));
    });
    EXPECT_EQ(quad_colors().size(), 2u);
}

TEST_F(ElementsTest, NotifyRedrawsOnlyWindowsThatDrewTheEntity)
{
    auto view = show([](Window&, Context<Probe>&) { return into_element(div().size_full()); });
    auto other = app.new_entity(Clicks {});
    // `show` has just drawn, so nothing is pending and a later true can only come from a notify.
    EXPECT_FALSE(window.needs_redraw());
    other.update(app, [](Clicks&, Context<Clicks>& cx) { cx.notify(); });
    EXPECT_FALSE(window.needs_redraw());
    view.update(app, [](Probe&, Context<Probe>& cx) { cx.notify(); });
    EXPECT_TRUE(window.needs_redraw());
}

TEST_F(ElementsTest, DeferredOverlaysPaintAboveTheTreeByPriority)
{
    Hsla base = rgb(0x111111), high = rgb(0x333333), low = rgb(0x222222), after = rgb(0x444444);
    show([&](Window&, Context<Probe>&) {
        return into_element(div()
                                .size_full()
                                .bg(base)
                                .child(deferred(div().size(10).bg(high)).priority(3))
                                .child(deferred(div().size(10).bg(low)).priority(1))
                                .child(div().size(10).bg(after)));
    });
    // The plain sibling `after` paints before both overlays although it is declared last. Among
    // the overlays priority decides, 1 before 3, and not the order of declaration.
    EXPECT_EQ(quad_colors(), (std::vector<Hsla> { base, after, low, high }));
}

TEST(Anchored, PlacementFlipsOrSnapsInsideTheWindow)
{
    struct Case {
        const char* name;
        Point at;
        Corner corner;
        Fit fit;
        Point want;
    };
    // With offset 4, a box asked for at x = 350 would end at 350 + 4 + 100 = 454, past 400, so it
    // flips to 350 - 4 - 100 = 246: the offset changes sides with the box. Snapping with the
    // margin gives 400 - 100 - 8 = 292 and 300 - 50 - 8 = 242. Plain snapping ignores the margin
    // and stops at 0.
    Size box { 100, 50 }, win { 400, 300 };
    const Case cases[] = {
        { "fits as asked", { 10, 10 }, Corner::TopLeft, Fit::SwitchAnchor, { 14, 14 } },
        { "flips left at the right edge", { 350, 10 }, Corner::TopLeft, Fit::SwitchAnchor,
            { 246, 14 } },
        { "flips up at the bottom", { 10, 280 }, Corner::TopLeft, Fit::SwitchAnchor, { 14, 226 } },
        { "bottom-right anchor", { 200, 200 }, Corner::BottomRight, Fit::SwitchAnchor,
            { 96, 146 } },
        { "snaps with the margin", { 380, 290 }, Corner::TopLeft, Fit::SnapToWindowWithMargin,
            { 292, 242 } },
        { "snaps to the edge", { -50, -50 }, Corner::TopLeft, Fit::SnapToWindow, { 0, 0 } },
    };
    for (auto& c : cases) {
        Point p = Anchored::place(c.at, c.corner, { 4, 4 }, c.fit, 8, box, win);
        EXPECT_FLOAT_EQ(p.x, c.want.x) << c.name;
        EXPECT_FLOAT_EQ(p.y, c.want.y) << c.name;
    }
}

TEST_F(ElementsTest, AnchoredMenuIsPlacedAtItsPoint)
{
    // No fit is set, so this also pins the default. To the right the menu would end at 390 + 4 +
    // 188 = 582, so x flips; downwards it ends at 24 + 120 = 144, which fits, so y stays. Each
    // axis is decided by itself.
    show([&](Window&, Context<Probe>&) {
        return into_element(
            div().size_full().child(deferred(anchored()
                                                 .position({ 390, 20 })
                                                 .offset({ 4, 4 })
                                                 .child(div().id("menu").w(188).h(120).bg(white())))
                                        .priority(10000)));
    });
    auto menu = window.bounds_of("menu");
    ASSERT_TRUE(menu);
    EXPECT_FLOAT_EQ(menu->origin.x, 390 - 188 - 4); // switched to the left of the point
    EXPECT_FLOAT_EQ(menu->origin.y, 24);
}

TEST_F(ElementsTest, UniformListBuildsOnlyVisibleItems)
{
    auto handle = ScrollHandle::create();
    std::vector<std::pair<std::size_t, std::size_t>> built;
    show([&](Window&, Context<Probe>&) {
        auto list
            = uniform_list("rows", 100000, [&](std::size_t first, std::size_t end, Window&, App&) {
                  // The range is half open: `end` is one past the last row to build. The callback
                  // must return the items for just that range.
                  built.emplace_back(first, end);
                  std::vector<AnyElement> items;
                  for (std::size_t i = first; i < end; ++i)
                      items.push_back(into_element(div()
                                                       .id(ElementId("row", std::int64_t(i)))
                                                       .h(20)
                                                       .child(std::to_string(i))));
                  return items;
              });
        list.track_scroll(handle).size_full();
        return into_element(std::move(list));
    });
    ASSERT_FALSE(built.empty());
    // The last range is compared, so the test does not depend on how often the list asks for rows
    // in a frame.
    EXPECT_EQ(built.back(), std::make_pair(std::size_t(0), std::size_t(16))); // 300 / 20 + 1
    EXPECT_FLOAT_EQ(handle->max_offset().height, 100000 * 20.f - 300);
    // The new offset is read after the next draw. Row 5000 spans 100000 to 100020, and the list
    // scrolls just far enough to bring its bottom edge to the bottom of the view: 100020 - 300 =
    // 99720.
    handle->scroll_to_item(5000);
    window.draw();
    EXPECT_FLOAT_EQ(handle->offset().y, 5001 * 20.f - 300);
    // An id made from a name and a number is looked up as the name, "#" and the number.
    auto row = window.bounds_of("row#5000");
    ASSERT_TRUE(row);
    EXPECT_FLOAT_EQ(row->bottom(), 300);
    EXPECT_TRUE(window.scene().find_text("5000"));
    EXPECT_FALSE(window.scene().find_text("4000"));
}

// A list as tall as its rows inside a scrolling column builds only the rows in that column's
// view, wherever the column is scrolled.
TEST_F(ElementsTest, UniformListInAScrollingColumnBuildsTheRowsInItsView)
{
    auto outer = ScrollHandle::create();
    std::pair<std::size_t, std::size_t> built;
    show([&](Window&, Context<Probe>&) {
        auto list
            = uniform_list("rows", 1000, [&](std::size_t first, std::size_t end, Window&, App&) {
                  built = { first, end };
                  std::vector<AnyElement> items;
                  for (std::size_t i = first; i < end; ++i)
                      items.push_back(into_element(div().h(20).child("row " + std::to_string(i))));
                  return items;
              });
        // `flex_none` keeps the block at 100 px and the list at 20000 px. Without it the column
        // could shrink them to fit its 300 px, and there would be nothing to scroll.
        return into_element(div()
                                .id("body")
                                .size_full()
                                .flex()
                                .flex_col()
                                .overflow_y_scroll()
                                .track_scroll(outer)
                                .child(div().flex_none().h(100))
                                .child(std::move(list).flex_none().w_full().h(1000 * 20.f)));
    });
    // 200 px of the list show under the 100 px block: rows 0 to 9 and one more.
    EXPECT_EQ(built, std::make_pair(std::size_t(0), std::size_t(11)));
    // 5100 px is the 100 px block plus 250 rows of 20 px.
    outer->set_offset({ 0, 5100 });
    window.draw();
    // The list's top is 5000 px above the view: rows 250 to 264 show, one built on each side.
    EXPECT_EQ(built, std::make_pair(std::size_t(249), std::size_t(266)));
    EXPECT_TRUE(window.scene().find_text("row 255"));
    EXPECT_FALSE(window.scene().find_text("row 10"));
}

TEST_F(ElementsTest, AnimationProgressFollowsTheClockAndAsksForFrames)
{
    std::vector<float> deltas;
    show([&](Window&, Context<Probe>&) {
        // The second field makes the animation repeat. The callback runs once in each frame, so
        // `deltas` holds one entry per draw.
        return into_element(with_animation("spin", Animation { 1s, true },
            svg().path("icons/search.svg").size(14), [&](Svg s, float d) {
                deltas.push_back(d);
                return std::move(s).with_rotation(d * 2 * float(M_PI));
            }));
    });
    // A running animation asks for the next frame itself; nothing else here has marked the window.
    EXPECT_TRUE(window.needs_redraw());
    // Time moves only when the test moves it, so progress can be compared exactly: 250 ms of 1 s
    // is 0.25.
    dispatcher->advance_clock(250ms);
    window.draw();
    dispatcher->advance_clock(1000ms);
    window.draw();
    ASSERT_EQ(deltas.size(), 3u);
    EXPECT_FLOAT_EQ(deltas[0], 0);
    EXPECT_FLOAT_EQ(deltas[1], 0.25f);
    EXPECT_FLOAT_EQ(deltas[2], 0.25f); // repeating: 1.25 s is a quarter turn into the second loop
    // The icon is the sole thing in the tree, so the last primitive is its image. A progress of
    // 0.25 times a full turn of 2 pi gives pi / 2.
    auto* img = std::get_if<PaintImage>(&window.scene().primitives().back().item);
    ASSERT_TRUE(img);
    EXPECT_NEAR(*img->rotation, float(M_PI) / 2, 1e-5);

    // A one-shot animation stops asking for frames once done.
    show([&](Window&, Context<Probe>&) {
        return into_element(with_animation("fade", Animation { 500ms }, div().size(10),
            [](Div d, float t) { return std::move(d).opacity(t); }));
    });
    // 600 ms is past the 500 ms duration. The draw that follows shows the end state and must not
    // ask for another.
    dispatcher->advance_clock(600ms);
    window.draw();
    EXPECT_FALSE(window.needs_redraw());
}

struct Tip {
    AnyElement render(Window&, Context<Tip>&)
    {
        return into_element(
            div().p(4).bg(black()).text_color(white()).text_size(12).whitespace_nowrap().child(
                "Copy path"));
    }
};

TEST_F(ElementsTest, TooltipShowsAfterTheHoverDelay)
{
    show([&](Window&, Context<Probe>&) {
        return into_element(div().size_full().child(div().id("copy").size(40).tooltip(
            [](Window&, App& a) { return AnyView(a.new_entity(Tip {})); })));
    });
    window.set_mouse_position({ 20, 20 });
    // This frame sees the pointer over the box, but the delay has not passed, so no text is there
    // yet.
    window.draw();
    EXPECT_FALSE(window.scene().find_text("Copy path"));
    // Moving the clock by exactly the delay must be enough, and the window must become due for a
    // redraw without any further pointer event.
    dispatcher->advance_clock(Div::tooltip_delay);
    EXPECT_TRUE(window.needs_redraw());
    window.draw();
    auto tip = window.scene().find_text("Copy path");
    ASSERT_TRUE(tip);
    EXPECT_GE(tip->top(), 40); // below the pointer
    window.set_mouse_position({ 300, 200 });
    // The tip has to be gone after the second frame; what the first one shows is left open.
    window.draw();
    window.draw();
    EXPECT_FALSE(window.scene().find_text("Copy path"));
}

TEST_F(ElementsTest, GroupHoverRestylesChildrenAndOpacityZeroKeepsTheSlot)
{
    Hsla idle = rgb(0x888888), hot = rgb(0xff0000);
    show([&](Window&, Context<Probe>&) {
        return into_element(
            div()
                .flex()
                .flex_row()
                .child(div().id("btn").group("win_btn").size(30).child(
                    div().size(10).bg(idle).group_hover("win_btn", [=](Style& s) { s.bg(hot); })))
                .child(div().id("ghost").size(30).opacity(0).bg(idle))
                .child(div().id("after").size(30)));
    });
    // One colour, not two: the box with opacity 0 has a background too, yet paints no quad.
    EXPECT_EQ(quad_colors(), std::vector<Hsla> { idle });
    // The invisible box still takes its 30 px, so the next one starts at 30 + 30 = 60.
    EXPECT_FLOAT_EQ(window.bounds_of("after")->origin.x, 60);
    window.set_mouse_position({ 25, 25 }); // over the group, not over the small child
    window.draw();
    EXPECT_EQ(quad_colors(), std::vector<Hsla> { hot });
}

TEST_F(ElementsTest, TextOfSeveralLinesTakesARowPerLineSizedToItOrWrapped)
{
    // 20 px JetBrains Mono: 12 px a character; rows 24 px high.
    const std::string text = "alpha\nbeta gamma\n\nomega";
    std::vector<Bounds> kids;
    show([&](Window&, Context<Probe>&) {
        // A width of 0 stands for no width set, letting the block size itself to its text.
        auto block = [&](float width) {
            auto d = div().font_family(ui_test::mono_family).text_size(20).line_height(px(24));
            if (width > 0)
                d = std::move(d).w(width);
            return std::move(d).child(text);
        };
        // `items_start` keeps the column from stretching its children. Otherwise the first block
        // would be as wide as the window and its own width could not be measured.
        return into_element(
            div()
                .flex()
                .flex_col()
                .items_start()
                .on_children_prepainted([&](std::span<const Bounds> b, Window&, App&) {
                    kids.assign(b.begin(), b.end());
                })
                .child(block(0))
                .child(block(66)));
    });
    ASSERT_EQ(kids.size(), 2u);
    // "beta gamma" is the widest line, 10 characters of 12 px. The empty line counts as a row,
    // which makes 4.
    EXPECT_NEAR(kids[0].size.width, 10 * 12, 0.2f) << "as wide as its widest line";
    EXPECT_NEAR(kids[0].size.height, 4 * 24, 0.01f);
    // 66 px hold five characters (60 px), so "beta gamma" breaks at its space into two rows while
    // "alpha" and "omega" still fit: 4 + 1 = 5.
    EXPECT_NEAR(kids[1].size.height, 5 * 24, 0.01f) << "the long line wraps in 66 px";
    std::vector<std::size_t> rows;
    for (auto& p : window.scene().primitives())
        if (auto* w = std::get_if<PaintWrapped>(&p.item))
            rows.push_back(w->text.rows().size());
    EXPECT_EQ(rows, (std::vector<std::size_t> { 4, 5 }));
}

TEST_F(ElementsTest, CanvasAndChildrenBoundsCallbackSeeFinalBounds)
{
    Bounds painted;
    std::vector<Bounds> kids;
    show([&](Window&, Context<Probe>&) {
        // What the canvas's first function returns, here a hitbox, is handed by reference to the
        // second one when it paints.
        return into_element(
            div()
                .flex()
                .flex_col()
                .p(10)
                .gap(5)
                .on_children_prepainted([&](std::span<const Bounds> b, Window&, App&) {
                    kids.assign(b.begin(), b.end());
                })
                .child(div().h(20))
                .child(canvas([](Bounds b, Window& w, App&) { return w.insert_hitbox(b); },
                    [&](Bounds b, Hitbox&, Window& w, App&) {
                        painted = b;
                        w.paint_quad(fill(b, rgb(0x00ff00)).corner_radii(3).border(1, black()));
                    }).h(40)));
    });
    // Padding 10, first child 20 and gap 5 put the canvas at y = 35. Its width is 400 less the
    // padding on both sides, 380.
    EXPECT_EQ(painted, (Bounds { { 10, 35 }, { 380, 40 } }));
    ASSERT_EQ(kids.size(), 2u);
    EXPECT_EQ(kids[0], (Bounds { { 10, 10 }, { 380, 20 } }));
}

// Two canvases that repaint alone between boxes drawn by the view: what each one paints, and
// what it does besides, as a case sets it.
struct RepaintAlone : ElementsTest {
    // The canvas functions hold a reference to this, so a test can change the colours or flags
    // between draws and the next prepaint or paint sees them without a render of the view.
    struct Painter {
        std::vector<Hsla> colors;
        bool hitbox = false, refresh = false;
        int prepaints = 0;
        std::function<void()> once; // run by the next prepaint
    };
    Painter a, b;
    // Exists for its id: the second canvas names it as owner, so a repaint asked for this entity
    // concerns that canvas and not the first.
    Entity<Probe> other
        = app.new_entity(Probe { [](Window&, Context<Probe>&) { return AnyElement {}; } });
    Entity<Probe> view;

    const Hsla before = rgb(0xff0000), after = rgb(0x0000ff);
    // `owner` is the entity whose id a test passes to `app.repaint` to have this canvas painted
    // again. `p` must outlive the element, as both functions refer to it.
    AnyElement painter(Painter& p, EntityId owner)
    {
        return into_element(canvas(
            [&p](Bounds bounds, Window& w, App&) {
                ++p.prepaints;
                // The function is taken out before it is called, so it runs once even if it asks
                // for another repaint.
                if (auto f = std::exchange(p.once, nullptr))
                    f();
                // Registered in each prepaint, so a repaint that did not replace the canvas's old
                // listener would show as a growing count.
                w.on_mouse_event([](const MouseEvent&, DispatchPhase, Window&, App&) {});
                if (p.hitbox)
                    w.insert_hitbox(bounds);
                if (p.refresh)
                    w.refresh();
                // No state is needed for painting; the 0 just gives the second function its
                // `int&`.
                return 0;
            },
            [&p](Bounds bounds, int&, Window& w, App&) {
                for (Hsla c : p.colors)
                    w.paint_quad(fill(bounds, c));
            })
                                .size(20)
                                .repaints_alone(owner));
    }
    void SetUp() override
    {
        // The base set-up has to come first, since `show` below already draws a frame. The colours
        // are set before it for the same reason.
        ElementsTest::SetUp();
        a.colors = { rgb(0x00ff00) };
        b.colors = { rgb(0x00ffff) };
        view = show([this](Window&, Context<Probe>& cx) {
            return into_element(div()
                                    .flex()
                                    .child(div().size(10).bg(before))
                                    .child(painter(a, cx.entity_id()))
                                    .child(div().size(10).bg(after))
                                    .child(painter(b, other.id())));
        });
    }
    int renders() { return view.read(app).renders; }
};

TEST_F(RepaintAlone, OnlyTheCanvasesAskedForPaintAgainInTheirPlaceInTheFrame)
{
    // Taken after the frame drawn in set-up, as the measure for both repaints.
    const std::size_t listeners = window.frame_dispatch().mouse_listeners.size();
    const auto frames = window.frame_number();
    a.colors = { rgb(0x111111), rgb(0x222222), rgb(0x333333) };
    app.repaint(view.id());
    ASSERT_TRUE(window.needs_redraw());
    window.draw();
    b.colors = { rgb(0x444444) };
    app.repaint(other.id());
    window.draw();
    EXPECT_EQ(renders(), 1);
    // Each canvas was prepainted once in set-up and once on its own request. A whole frame for
    // either request would have raised both counts and the render count.
    EXPECT_EQ(a.prepaints, 2);
    EXPECT_EQ(b.prepaints, 2);
    EXPECT_EQ(window.frame_number(), frames + 2);
    EXPECT_FALSE(window.needs_redraw());
    EXPECT_EQ(quad_colors(),
        (std::vector<Hsla> {
            before, rgb(0x111111), rgb(0x222222), rgb(0x333333), after, rgb(0x444444) }));
    EXPECT_EQ(window.frame_dispatch().mouse_listeners.size(), listeners)
        << "the listeners of the whole frame stay, none is added";
}

TEST_F(RepaintAlone, ARepaintAskedWhileAFrameIsDrawnIsShownByTheNextFrame)
{
    // The second canvas changes the first one, which this frame has painted already.
    b.once = [this] {
        a.colors = { rgb(0x666666) };
        app.repaint(view.id());
    };
    // A whole frame is forced here so that the second canvas is prepainted and runs `once`.
    window.refresh();
    window.draw();
    const int rendered = renders();
    // The request made during the frame must outlast it. If finishing the frame cleared it, the
    // first canvas would keep its old colour.
    ASSERT_TRUE(window.needs_redraw());
    window.draw();
    EXPECT_EQ(renders(), rendered);
    EXPECT_EQ(quad_colors(), (std::vector<Hsla> { before, rgb(0x666666), after, b.colors[0] }));
}

// The canvas's primitives are replaced where they stand, as many, fewer or more than before,
// with what is drawn after them (a box, the other canvas) kept in order.
TEST_F(RepaintAlone, ACanvasRepaintedWithMoreOrFewerPrimitivesKeepsTheRestInOrder)
{
    // Starting from one primitive the counts go 2, 1, 0, 3, 3: growing, shrinking, vanishing,
    // coming back and staying equal. After the empty step the canvas's place between the two boxes
    // must still be known, though nothing of it is left in the scene.
    const std::vector<std::vector<Hsla>> steps { { rgb(0x111111), rgb(0x222222) },
        { rgb(0x333333) }, {}, { rgb(0x444444), rgb(0x555555), rgb(0x666666) },
        { rgb(0x777777), rgb(0x888888), rgb(0x999999) } };
    for (const auto& colors : steps) {
        a.colors = colors;
        app.repaint(view.id());
        window.draw();
        std::vector<Hsla> expected { before };
        expected.insert(expected.end(), colors.begin(), colors.end());
        expected.insert(expected.end(), { after, rgb(0x00ffff) });
        EXPECT_EQ(quad_colors(), expected) << colors.size() << " primitives";
    }
    EXPECT_EQ(renders(), 1);
}

TEST_F(RepaintAlone, AWholeFrameIsDrawnInsteadWhenTheCanvasNeedsOne)
{
    struct Case {
        const char* name;
        std::function<void()> ask;
    };
    const Case cases[] = {
        { "a hitbox inserted", [this] { a.hitbox = true, app.repaint(view.id()); } },
        { "the window marked for redraw", [this] { a.refresh = true, app.repaint(view.id()); } },
        { "the owner notified as well",
            [this] {
                // Both requests are pending at the same draw, and the notify wins: one render,
                // with the canvas painted once as part of it.
                app.repaint(view.id());
                view.update(app, [](Probe&, Context<Probe>& cx) { cx.notify(); });
            } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int rendered = renders();
        a.colors = { rgb(0x555555) };
        c.ask();
        window.draw();
        // Exactly one more render: the whole frame comes within the same draw call and is not left
        // for a later one.
        EXPECT_EQ(renders(), rendered + 1);
        EXPECT_EQ(quad_colors(), (std::vector<Hsla> { before, rgb(0x555555), after, b.colors[0] }));
        // With `refresh` set, the canvas marks the window again while the whole frame is drawn.
        // Clearing the flags and drawing once more uses that up; left pending, it would force the
        // next case's whole frame and hide whether that case asked for one.
        a.hitbox = a.refresh = false;
        window.draw();
    }
}

} // namespace

namespace {

TEST_F(ElementsTest, ImagesAndIconsPaintInTheirBoundsAndMissingAssetsPaintNothing)
{
    auto red = std::make_shared<QImage>(4, 4, QImage::Format_ARGB32_Premultiplied);
    red->fill(QColor(255, 0, 0));
    // A name that is not in the asset folder and a path that climbs out of it are treated alike:
    // neither adds an image to the scene.
    show([&](Window&, Context<Probe>&) {
        return into_element(
            div()
                .flex()
                .flex_row()
                .gap(10)
                .p(10)
                .child(img(std::shared_ptr<const QImage>(red)).size(20))
                .child(svg().path("icons/search.svg").size(16).text_color(rgb(0x0000ff)))
                .child(svg().path("icons/missing.svg").size(16))
                .child(svg().path("../outside.svg").size(16)));
    });
    std::vector<Bounds> images;
    for (auto& p : window.scene().primitives())
        if (auto* i = std::get_if<PaintImage>(&p.item))
            images.push_back(i->bounds);
    ASSERT_EQ(images.size(), 2u); // the raster image and the one icon that exists
    // The second image starts at 10 + 20 + 10 = 40: padding, first image, gap.
    EXPECT_EQ(images[0], (Bounds { { 10, 10 }, { 20, 20 } }));
    EXPECT_EQ(images[1], (Bounds { { 40, 10 }, { 16, 16 } }));
    QImage frame = window.render_image();
    // (20, 20) is the middle of the red image's box, well away from its edges.
    EXPECT_EQ(frame.pixelColor(20, 20), QColor(255, 0, 0));
    // The icon is drawn in its text colour: some pixel of it is blue.
    bool blue = false;
    // Scans the icon's 16 by 16 box and stops at the first match. The limits leave room for
    // blended edge pixels, which are not pure blue.
    for (int y = 10; y < 26 && !blue; ++y)
        for (int x = 40; x < 56 && !blue; ++x)
            blue = frame.pixelColor(x, y).blue() > 200 && frame.pixelColor(x, y).red() < 80;
    EXPECT_TRUE(blue);
}

} // namespace

namespace {

// A distinct type is all the drag-over style needs to tell payloads apart; the number lets the
// test see that the value itself arrives.
struct TabDrag {
    int tab = 0;
};

TEST_F(ElementsTest, DragOverStyleAppliesOnlyToItsPayloadType)
{
    Hsla idle = rgb(0x888888), target = rgb(0x00aa00);
    show([&](Window&, Context<Probe>&) {
        return into_element(
            div().id("drop").size(50).bg(idle).drag_over<TabDrag>([=](Style& s) { s.bg(target); }));
    });
    // The pointer stays over the box for the whole test, so any change of colour comes from the
    // drag alone.
    window.set_mouse_position({ 25, 25 });
    window.draw();
    EXPECT_EQ(quad_colors(), std::vector<Hsla> { idle });
    // A drag is active over the box, but its payload is a string, so the TabDrag style must stay
    // off.
    app.start_drag(std::string("not a tab"));
    window.draw();
    EXPECT_EQ(quad_colors(), std::vector<Hsla> { idle });
    // Started without ending the string drag: the new payload takes the old one's place.
    app.start_drag(TabDrag { 3 });
    ASSERT_TRUE(app.active_drag<TabDrag>());
    EXPECT_EQ(app.active_drag<TabDrag>()->tab, 3);
    window.draw();
    EXPECT_EQ(quad_colors(), std::vector<Hsla> { target });
    app.end_drag();
    window.draw();
    EXPECT_EQ(quad_colors(), std::vector<Hsla> { idle });
}

} // namespace
