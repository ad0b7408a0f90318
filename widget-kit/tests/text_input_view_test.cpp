// The text input's render: frame sizes, the minimum height from rows, the caret blink with and
// without a selection, and the root id that changes with focus.

#include "ui/damage.hpp"
#include "widget-kit/kit/text_input/render.hpp"
#include "widget-kit/tests/text_input_fixture.hpp"

#include <QRegion>
#include <gtest/gtest.h>

#include <cmath>

using namespace text_input_test;
using namespace std::chrono_literals;

namespace {

TEST(TextInputView, FrameSizes)
{
    auto framed = single();
    auto bare = single();
    bare.bare = true;
    auto rows3 = multi(3, false);
    InputWindow w({ framed, bare, rows3 }, { 420, 300 }, [](TextInput& t) {
        if (t.multiline)
            t.line_height_override = 20;
    });
    EXPECT_FLOAT_EQ(w.field(0).size.height, 30);
    EXPECT_FLOAT_EQ(w.text_bounds(0).origin.x - w.field(0).origin.x, 1 + 8); // border and padding
    EXPECT_FLOAT_EQ(w.field(1).size.height, 20); // one line, no frame
    EXPECT_FLOAT_EQ(w.text_bounds(1).origin.x, w.field(1).origin.x);
    EXPECT_GE(w.field(2).size.height, 2 * 8 + 3 * 20);
}

TEST(TextInputView, LeadingIconPushesTheTextAfterIt)
{
    InputWindow w(
        { single() }, { 420, 300 }, [](TextInput& t) { t.leading_icon = "icons/search.svg"; });
    // Border 1, the icon box (8 px padding and a 14 px icon), then 6 px before the text.
    EXPECT_FLOAT_EQ(w.text_bounds().origin.x - w.field().origin.x, 1 + 8 + 14 + 6);
}

TEST(TextInputView, CaretBlinksOnlyWithoutASelection)
{
    InputWindow w({ single() });
    w.click();
    w.view().simulate_input("abc");
    EXPECT_TRUE(w.read().cursor_visible);
    w.app().advance_clock(800ms);
    EXPECT_FALSE(w.read().cursor_visible);
    w.app().advance_clock(800ms);
    EXPECT_TRUE(w.read().cursor_visible);
    w.view().simulate_keystrokes("shift-left");
    for (int i = 0; i < 3; ++i) {
        w.app().advance_clock(800ms);
        EXPECT_TRUE(w.read().cursor_visible);
    }
}

// Each blink changes the caret's quad and nothing else: that is all the frame repaints.
TEST(TextInputView, CaretBlinkDamagesOnlyTheCaret)
{
    InputWindow w({ single(), single() });
    w.click();
    w.view().simulate_input("abc");
    ui::Window& window = w.view().window();
    const QSize device(int(window.viewport_size().width), int(window.viewport_size().height));
    for (bool visible_before : { true, false }) {
        SCOPED_TRACE(visible_before ? "blink off" : "blink on");
        ASSERT_EQ(w.read().cursor_visible, visible_before);
        ui::Scene before = window.scene();
        w.app().advance_clock(800ms);
        ASSERT_NE(w.read().cursor_visible, visible_before);
        const ui::Scene& shown = visible_before ? before : window.scene();
        // The caret: a quad 1 px wide inside the field.
        std::optional<ui::Bounds> caret;
        for (const auto& p : shown.primitives())
            if (auto* q = std::get_if<ui::PaintQuad>(&p.item); q && q->bounds.size.width == 1)
                caret = q->bounds;
        ASSERT_TRUE(caret);
        QRegion got;
        for (const auto& r : ui::scene_damage(before, window.scene(), 1, device).rects)
            got += r;
        QRect cell(int(std::floor(caret->left())), int(std::floor(caret->top())),
            int(std::ceil(caret->size.width)), int(std::ceil(caret->size.height)));
        EXPECT_TRUE((QRegion(cell) - got).isEmpty());
        EXPECT_TRUE((got - QRegion(cell.adjusted(-2, -2, 2, 2))).isEmpty())
            << got.boundingRect().width() << "x" << got.boundingRect().height();
    }
}

TEST(TextInputView, FocusMovesTheRootIdAndEndsTheBlink)
{
    InputWindow w({ single(), single() });
    auto id0 = w.input(0).id();
    w.click(0);
    EXPECT_TRUE(w.view().find(ui::ElementId("text_input_root", id0, "focused").to_string()));
    EXPECT_TRUE(w.read(0).blink_task.has_value());
    w.click(1);
    EXPECT_TRUE(w.view().find(ui::ElementId("text_input_root", id0, "blurred").to_string()));
    EXPECT_FALSE(w.read(0).blink_task.has_value());
    EXPECT_TRUE(w.read(1).blink_task.has_value());
}

} // namespace
