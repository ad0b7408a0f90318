// Shaping of text input lines: long lines cut to 4096 bytes with "…", the shaped-line cache
// and its overflow, masked display text, and source offsets on truncated lines.

#include "ui/tests/test_fonts.hpp"
#include "ui/text_system.hpp"
#include "widget-kit/kit/text_input/highlight.hpp"
#include "widget-kit/kit/text_input/shaping.hpp"

#include <gtest/gtest.h>

using namespace widget_kit::kit;
using namespace widget_kit::kit::text_input;

namespace {

TEST(ShapingText, LongLinesAreCutOnACharacterBoundary)
{
    // The limit itself still fits: 4096 bytes pass through unchanged.
    EXPECT_EQ(*build_shaping_text(std::string(4096, 'a')), std::string(4096, 'a'));
    auto cut = build_shaping_text(std::string(5000, 'a'));
    EXPECT_EQ(cut->size(), 4096u);
    // The ellipsis takes 3 bytes and counts towards the limit, so 4093 bytes of the line are kept.
    EXPECT_EQ(cut->substr(4093), "\xE2\x80\xA6");
    // Byte 4093 inside a two-byte character: the cut moves before it.
    std::string s(4092, 'a');
    // The character takes bytes 4092 and 4093, so a cut at 4093 would split it. Dropping it whole
    // gives 4092 + 3 = 4095 bytes, one below the limit.
    s += "\xC3\xA9";
    s += std::string(100, 'b');
    auto moved = build_shaping_text(s);
    EXPECT_EQ(moved->size(), 4092u + 3u);
    EXPECT_EQ(moved->substr(0, 4092), std::string(4092, 'a'));
}

TEST(ShapingText, WindowSourceYieldsItsLinesAndTheExtraLine)
{
    auto text = std::make_shared<const std::string>("two\nthree\n");
    auto src = LineTextSource::window(
        text, { 0, 4 }, 2, 4, std::pair<std::size_t, std::string> { 9, "caret line\n" });
    EXPECT_EQ(src.line_text(2), "two");
    EXPECT_EQ(src.line_text(3), "three");
    EXPECT_EQ(src.line_text(9), "caret line");
    EXPECT_EQ(src.line_text(1), "");
    EXPECT_EQ(src.line_text(4), "");
}

// Fonts are registered before a test shapes anything. gtest builds a new fixture for each test, so
// no text system is shared between them.
class ShapingCache : public testing::Test {
protected:
    void SetUp() override { ui_test::register_test_fonts(ts); }
    ui::TextSystem ts;
    ShapingStyle style { ui_test::mono(), ui::black(), nullptr, 13 };
};

TEST_F(ShapingCache, LinesAreCachedByLineAndSizeAndTheCacheEmptiesPastItsLimit)
{
    ShapedLineCache cache;
    auto a = shape_plain_line_cached(cache, ts, { "hello", 0, 0 }, {}, false, style);
    EXPECT_EQ(a.text(), "hello");
    // The key has no text: the same line number answers from the cache.
    auto b = shape_plain_line_cached(cache, ts, { "other", 0, 0 }, {}, false, style);
    EXPECT_EQ(b.text(), "hello");
    for (std::size_t i = 1; i < shaped_line_cache_limit; ++i)
        cache.insert_or_assign({ i, 13 }, a);
    EXPECT_EQ(cache.size(), shaped_line_cache_limit);
    // One line more than fits empties the whole cache, and the new line is not kept either.
    // Callers have to use the returned line and not look it up afterwards.
    auto c = shape_plain_line_cached(
        cache, ts, { "new", shaped_line_cache_limit, 0 }, {}, false, style);
    EXPECT_EQ(c.text(), "new");
    EXPECT_TRUE(cache.empty());
    // NaN becomes 0, which gives the cache a usable key, and halves round up.
    EXPECT_EQ(rounded_font_px(NAN), 0);
    EXPECT_EQ(rounded_font_px(12.5f), 13);
}

TEST_F(ShapingCache, TruncatedLineOffsetsAroundTheEllipsis)
{
    // "abcdefghij" shown as "ab…ij": source 2..8 elided.
    TruncationProjection proj;
    // The display is 7 bytes long: 2 kept, 3 for the ellipsis and 2 kept. Each segment pairs a
    // source range with its display range, so source 2..8 stands for display 2..5.
    proj.source_len = 10;
    proj.display_len = 7;
    proj.inline_segments[0] = { text_truncation::SegmentKind::Kept, { 0, 2 }, { 0, 2 } };
    proj.inline_segments[1] = { text_truncation::SegmentKind::Elided, { 2, 8 }, { 2, 5 } };
    proj.inline_segments[2] = { text_truncation::SegmentKind::Kept, { 8, 10 }, { 5, 7 } };
    proj.segment_count = 3;
    auto runs = runs_for_line(style.font, style.color, 0, 7, nullptr);
    auto line = ts.shape_line("ab\xE2\x80\xA6ij", 13, runs);
    float e0 = line.x_for_index(2), e1 = line.x_for_index(5);
    // A hit on the ellipsis goes to the nearer edge of the elided part: at 20% of its width to 2,
    // at 80% to 8. Offsets between them are not returned, and points outside the line are clamped
    // to 0 and 10.
    EXPECT_EQ(truncated_line_source_offset_for_x(proj, line, e0 + 0.2f * (e1 - e0)), 2u);
    EXPECT_EQ(truncated_line_source_offset_for_x(proj, line, e0 + 0.8f * (e1 - e0)), 8u);
    EXPECT_EQ(truncated_line_source_offset_for_x(proj, line, -5), 0u);
    EXPECT_EQ(truncated_line_source_offset_for_x(proj, line, 1e6f), 10u);
    EXPECT_FLOAT_EQ(
        truncated_line_x_for_source_offset(proj, line, 5), e0); // middle of 2..8 goes left
    // The other direction splits at the middle, (2 + 8) / 2 = 5: offset 5 still goes to the left
    // edge and 6 to the right one.
    EXPECT_FLOAT_EQ(truncated_line_x_for_source_offset(proj, line, 6), e1);
    // In a kept segment the distance from its start carries over: 9 is one past 8, so display 5 +
    // 1 = 6. An offset past the source ends at the line's full width.
    EXPECT_FLOAT_EQ(truncated_line_x_for_source_offset(proj, line, 9), line.x_for_index(6));
    EXPECT_FLOAT_EQ(truncated_line_x_for_source_offset(proj, line, 99), line.width());
}

} // namespace
