// Mouse selection in a text input: single, double and triple presses, drags that reverse and
// end outside the input, Shift presses and right presses, on texts with underscores, digits,
// punctuation runs, wide characters, emoji with modifiers and combining marks.

#include "widget-kit/tests/text_input_fixture.hpp"

#include <QTextBoundaryFinder>
#include <gtest/gtest.h>

#include <set>

using namespace text_input_test;
using widget_kit::kit::ByteRange;

namespace {

// The window point in the middle of the character that starts at `offset`.
ui::Point on_char(InputWindow& w, std::size_t offset, std::size_t next)
{
    const auto& t = w.read();
    auto a = t.caret_point_for_hit_testing(offset), b = t.caret_point_for_hit_testing(next);
    EXPECT_TRUE(a && b);
    return { (a->x + b->x) / 2, a->y };
}

std::unique_ptr<InputWindow> with_text(const std::string& text)
{
    auto w = std::make_unique<InputWindow>(std::vector { single() }, ui::Size { 620, 100 });
    w->update(0, [&](TextInput& t, auto& cx) { t.set_text(text, cx); });
    return w;
}

TEST(TextInputMouse, MultiPressSelectsTheRunOfOneClass)
{
    struct Case {
        std::string text;
        std::size_t at, next;
        ByteRange selected;
    } cases[] = {
        { "foo_bar1 (baz)", 2, 3, { 0, 8 } }, // letters, underscore and digits are one word
        { "foo_bar1 (baz)", 9, 10, { 9, 10 } }, // the parenthesis alone
        { "a   b", 2, 3, { 1, 4 } }, // the three spaces
        { "a...b", 2, 3, { 1, 4 } }, // the three dots
        { "\xE6\xBC\xA2\xE5\xAD\x97 ok", 0, 3, { 0, 6 } }, // Han letters are word characters
    };
    for (const auto& c : cases) {
        auto window = with_text(c.text);
        auto& w = *window;
        auto p = on_char(w, c.at, c.next);
        w.view().click_at(p);
        w.view().click_at(p);
        EXPECT_EQ(w.read().selected_range, c.selected) << c.text;
        EXPECT_FALSE(w.read().selection_reversed);
        w.view().click_at(p); // a triple press behaves as a double press
        EXPECT_EQ(w.read().selected_range, c.selected) << c.text;
    }
}

TEST(TextInputMouse, DoublePressPastTheEndSelectsTheLastWord)
{
    auto window = with_text("abc def");
    auto& w = *window;
    auto b = w.text_bounds();
    ui::Point past { b.origin.x + b.size.width - 2, b.origin.y + b.size.height / 2 };
    w.view().click_at(past);
    w.view().click_at(past);
    EXPECT_EQ(w.read().selected_range, (ByteRange { 4, 7 }));
}

TEST(TextInputMouse, DragExtendsReversesAndEndsOnReleaseOutside)
{
    auto window = with_text("0123456789");
    auto& w = *window;
    auto& v = w.view();
    v.mouse_down(*w.read().caret_point_for_hit_testing(2));
    v.mouse_move(*w.read().caret_point_for_hit_testing(6), ui::MouseButton::Left);
    EXPECT_EQ(w.read().selected_range, (ByteRange { 2, 6 }));
    EXPECT_FALSE(w.read().selection_reversed);
    // Back past the anchor: the anchor's end stays fixed.
    v.mouse_move(*w.read().caret_point_for_hit_testing(0), ui::MouseButton::Left);
    EXPECT_EQ(w.read().selected_range, (ByteRange { 0, 2 }));
    EXPECT_TRUE(w.read().selection_reversed);
    // Out of the input and below it: the end of the text; released out there ends the drag.
    auto b = w.text_bounds();
    v.mouse_move({ b.origin.x + 10, b.origin.y + 60 }, ui::MouseButton::Left);
    EXPECT_EQ(w.read().selected_range, (ByteRange { 2, 10 }));
    v.mouse_up({ b.origin.x + 10, b.origin.y + 60 });
    EXPECT_FALSE(w.read().selecting);
    v.mouse_move(*w.read().caret_point_for_hit_testing(4));
    EXPECT_EQ(w.read().selected_range, (ByteRange { 2, 10 }));
}

TEST(TextInputMouse, ShiftPressExtendsFromTheAnchor)
{
    auto window = with_text("0123456789");
    auto& w = *window;
    w.view().click_at(*w.read().caret_point_for_hit_testing(3));
    w.view().click_at(*w.read().caret_point_for_hit_testing(8), ui::MouseButton::Left,
        ui::Modifiers { .shift = true });
    EXPECT_EQ(w.read().selected_range, (ByteRange { 3, 8 }));
    w.view().click_at(*w.read().caret_point_for_hit_testing(1), ui::MouseButton::Left,
        ui::Modifiers { .shift = true });
    EXPECT_EQ(w.read().selected_range, (ByteRange { 1, 3 }));
    EXPECT_TRUE(w.read().selection_reversed);
}

TEST(TextInputMouse, RightPressKeepsTheSelectionItFallsInside)
{
    auto window = with_text("0123456789");
    auto& w = *window;
    w.update(0, [](TextInput& t, auto& cx) { t.set_selected_range(2, 6, false, cx); });
    w.view().click_at(*w.read().caret_point_for_hit_testing(4), ui::MouseButton::Right);
    EXPECT_EQ(w.read().selected_range, (ByteRange { 2, 6 }));
    EXPECT_TRUE(w.read().context_menu.has_value());
    w.view().click_at(*w.read().caret_point_for_hit_testing(8), ui::MouseButton::Right);
    EXPECT_EQ(w.read().selected_range, (ByteRange { 8, 8 }));
}

TEST(TextInputMouse, PointsMapOntoGraphemeBoundaries)
{
    // Wide letters, a thumbs-up with a skin-tone modifier, a family joined by zero-width joiners
    // and a combining mark: a pointer anywhere lands on a cluster boundary.
    std::string text
        = "\xE6\xBC\xA2\xE5\xAD\x97 \xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD "
          "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7 e\xCC\x81!";
    auto window = with_text(text);
    auto& w = *window;
    QString q = QString::fromUtf8(text.data(), qsizetype(text.size()));
    std::set<std::size_t> boundaries;
    QTextBoundaryFinder f(QTextBoundaryFinder::Grapheme, q);
    for (qsizetype p = 0; p >= 0; p = f.toNextBoundary())
        boundaries.insert(std::size_t(q.left(p).toUtf8().size()));
    auto b = w.text_bounds();
    for (float x = b.origin.x - 5; x < b.origin.x + b.size.width; x += 1.5f) {
        auto i = w.read().try_index_for_mouse_position({ x, b.origin.y + b.size.height / 2 });
        ASSERT_TRUE(i);
        EXPECT_TRUE(boundaries.contains(*i)) << "offset " << *i << " at x " << x;
    }
}

} // namespace
