/*
 * Checks the cursor's way from grid position to pixels: place_terminal_cursor turns column, line,
 * scroll offset and character into bounds or nothing, and cursor_shape_rects turns bounds into the
 * rectangles to fill. The UTF-16 range of marked text is checked on its own. The tests share no
 * state, and the placement test passes in its own width function, so its numbers depend on no
 * font.
 */
#include "terminal/view/cursor.hpp"

#include <gtest/gtest.h>

namespace terminal::view {
namespace {

    using core::CursorShape;

    TEST(CursorPlacementTest, WidthVisibilityAndPosition)
    {
        const TerminalMetrics m { 14, 20, 9 };
        const GridSize size { 10, 40 };
        // Counts width lookups, to show that a cursor on a plain space asks for none.
        int shaped_calls = 0;
        auto shaped = [&](char32_t c) {
            ++shaped_calls;
            return c == U'\u4e2d' ? 17.3f : 7.5f;
        };
        auto place = [&](bool visible, CursorShape shape, uint64_t col, int32_t line, size_t offset,
                         char32_t c) {
            return place_terminal_cursor(
                visible, shape, col, line, offset, c, size, m, { 5, 7 }, 1, shaped);
        };
        auto on_space = place(true, CursorShape::Block, 3, 2, 0, U' ');
        ASSERT_TRUE(on_space.has_value());
        // With the origin at { 5, 7 } and cells of 9 by 20: x = 5 + 3 × 9 = 32, y = 7 + 2 × 20 =
        // 47.
        EXPECT_EQ(on_space->bounds, (Bounds { 32, 47, 9, 20 }));
        EXPECT_EQ(on_space->ime_bounds, on_space->bounds);
        EXPECT_EQ(shaped_calls, 0);
        // The cell width is the lower bound: 'a' shapes to 7.5 and still gets 9.
        EXPECT_EQ(place(true, CursorShape::Beam, 0, 0, 0, U'a')->bounds.width, 9.f);
        EXPECT_EQ(place(true, CursorShape::Block, 0, 0, 0, U'\u4e2d')->bounds.width, 18.f);
        EXPECT_EQ(place(true, CursorShape::Block, 0, 0, 0, U'\u3000')->bounds.width, 9.f);
        EXPECT_EQ(
            place(true, CursorShape::Underline, 0, 0, 0, U'a')->shape, CursorShape::Underline);

        EXPECT_FALSE(place(false, CursorShape::Block, 3, 2, 0, U' '));
        EXPECT_FALSE(place(true, CursorShape::Hidden, 3, 2, 0, U' '));
        // Columns run from 0 to 39, so 40 is already outside.
        EXPECT_FALSE(place(true, CursorShape::Block, 40, 2, 0, U' '));
        EXPECT_FALSE(place(true, CursorShape::Block, 3, 8, 2, U' ')); // scrolled: row 10
        EXPECT_TRUE(place(true, CursorShape::Block, 3, 7, 2, U' '));
    }

    TEST(CursorShapes, RectanglesPerShape)
    {
        EXPECT_EQ(cursor_shape_rects(CursorShape::Block, { 1, 2, 9, 20 }),
            (std::vector<Bounds> { { 1, 2, 9, 20 } }));
        auto under = cursor_shape_rects(CursorShape::Underline, { 0, 0, 9, 20 });
        ASSERT_EQ(under.size(), 1u);
        // 0.12 of the 20 px height, set against the bottom edge: 20 − 2.4 = 17.6. At height 5 the
        // same share would be 0.6, so the 1 px minimum applies.
        EXPECT_FLOAT_EQ(under[0].height, 2.4f);
        EXPECT_FLOAT_EQ(under[0].y, 17.6f);
        EXPECT_EQ(cursor_shape_rects(CursorShape::Underline, { 0, 0, 9, 5 })[0].height, 1.f);
        EXPECT_EQ(cursor_shape_rects(CursorShape::Beam, { 0, 0, 9, 20 })[0].width, 2.f);
        const Bounds beam = cursor_shape_rects(CursorShape::Beam, { 0, 0, 30, 20 })[0];
        EXPECT_EQ(beam.width, 3.f);
        EXPECT_FLOAT_EQ(beam.y, 1.6f);
        EXPECT_FLOAT_EQ(beam.height, 16.8f);
        // Four edges 1 px thick, inside the bounds: the bottom one starts at 10 + 20 − 1 = 29, the
        // right one at 10 + 9 − 1 = 18.
        EXPECT_EQ(cursor_shape_rects(CursorShape::HollowBlock, { 10, 10, 9, 20 }),
            (std::vector<Bounds> {
                { 10, 10, 9, 1 }, { 10, 29, 9, 1 }, { 10, 10, 1, 20 }, { 18, 10, 1, 20 } }));
        EXPECT_TRUE(cursor_shape_rects(CursorShape::Hidden, { 0, 0, 9, 20 }).empty());
    }

    TEST(MarkedText, RangeInUtf16Units)
    {
        EXPECT_EQ(marked_text_range(std::nullopt), std::nullopt);
        EXPECT_EQ(marked_text_range(std::string()), std::nullopt);
        EXPECT_EQ(marked_text_range(std::string("ab")), (std::pair<size_t, size_t> { 0, 2 }));
        EXPECT_EQ(marked_text_range(std::string("\xc3\xa9\xe4\xb8\xad")),
            (std::pair<size_t, size_t> { 0, 2 }));
        // Four UTF-8 bytes, one code point, but a surrogate pair in UTF-16, hence 2.
        EXPECT_EQ(marked_text_range(std::string("\xf0\x9f\x98\x80")),
            (std::pair<size_t, size_t> { 0, 2 }));
    }

} // namespace
} // namespace terminal::view
