/*
 * Checks the state behind a text input without painting it: options, style, selection, row ranges
 * and layout caches. Tests reach the input through a fixture, whose notify counter shows whether a
 * setter saw a real change. Layout and wrap state are filled by hand where a test needs them, so
 * the expected rows do not depend on fonts. Offsets and ranges are in bytes.
 */
#include "text_input_model_fixture.hpp"

#include <gtest/gtest.h>

namespace {

using namespace text_input_testing;
namespace theme = widget_kit::theme;
using widget_kit::kit::TextModel;

TEST(TextInputState, FromOptionsStartsEmptyWithTheDarkStyle)
{
    InputFixture f({ "Search", 0, false, true, true, false });
    const TextInput& in = f.get();
    EXPECT_EQ(f.text(), "");
    EXPECT_EQ(in.selected_range, (ByteRange { 0, 0 }));
    EXPECT_EQ(in.placeholder, "Search");
    EXPECT_TRUE(in.read_only);
    EXPECT_TRUE(in.frameless);
    EXPECT_TRUE(in.focus_handle.tab_stop());
    EXPECT_EQ(in.focus_handle.tab_index(), 0);
    EXPECT_EQ(in.line_separator, "\n");
    EXPECT_TRUE(in.cursor_visible);
    auto dark = theme::AppTheme::from_key("mirelock_dark");
    ASSERT_TRUE(dark);
    EXPECT_EQ(in.style, TextInputStyle::from_theme(*dark));
    // The dark style takes its secondary border's red channel from the theme's secondary
    // foreground but sets its own alpha of 0.55.
    EXPECT_FLOAT_EQ(in.style.border_secondary.a, 0.55f);
    EXPECT_FLOAT_EQ(in.style.border_focused.a, 0.98f);
    EXPECT_EQ(in.style.border_secondary.r, dark->foreground.secondary.r);
}

TEST(TextInputState, SetThemeNotifiesOnlyOnChange)
{
    InputFixture f;
    auto dark = theme::AppTheme::from_key("mirelock_dark");
    auto light = theme::AppTheme::from_key("mirelock_light");
    ASSERT_TRUE(dark && light);
    // The fixture already starts with the dark style, so applying it again must leave the counter
    // at 0.
    f.with([&](TextInput& t, auto& cx) { t.set_theme(*dark, cx); });
    EXPECT_EQ(f.notifies, 0);
    f.with([&](TextInput& t, auto& cx) { t.set_theme(*light, cx); });
    EXPECT_EQ(f.notifies, 1);
    EXPECT_EQ(f.get().style.border_focused, light->interaction.focus_ring);
    EXPECT_EQ(f.get().style.border_secondary, light->interaction.selected_indicator);
}

TEST(TextInputState, SetSelectedRangeOrdersClampsAndSnaps)
{
    InputFixture f;
    f.set_text("a\xC3\xA9z"); // a, e-acute (2 bytes), z
    // The text has character boundaries at 0, 1, 3 and 4. 3..1 is swapped to 1..3, 99 is clamped
    // to 4, and 2 lies inside the two-byte character, so both ends move back to 1.
    struct Case {
        std::size_t a, b;
        ByteRange want;
    } cases[]
        = { { 3, 1, { 1, 3 } }, { 0, 99, { 0, 4 } }, { 2, 2, { 1, 1 } }, { 99, 98, { 4, 4 } } };
    for (const auto& c : cases) {
        f.select(c.a, c.b);
        EXPECT_EQ(f.selection(), c.want) << c.a << ".." << c.b;
        EXPECT_FALSE(f.get().selection_reversed);
    }
    f.select(1, 3);
    int before = f.notifies;
    // 3..1 becomes 1..3 before it is compared with the current selection, so it counts as a
    // repeat.
    f.select(3, 1);
    EXPECT_EQ(f.notifies, before) << "repeating the selection does not notify";
    // The range is still 1..3, yet the request to scroll must be recorded.
    f.with([](TextInput& t, auto& cx) { t.set_selected_range(1, 3, true, cx); });
    EXPECT_TRUE(f.get().scroll_to_caret);
}

TEST(TextInputState, SelectAllOnEmptyText)
{
    InputFixture f;
    f.with([](TextInput& t, auto& cx) { t.select_all_text(cx); });
    EXPECT_EQ(f.selection(), (ByteRange { 0, 0 }));
    f.set_text("hello");
    // Collapsing the selection to 1..1 first means both ends have to move to reach 0..5.
    f.select(1, 1);
    f.with([](TextInput& t, auto& cx) { t.select_all_text(cx); });
    EXPECT_EQ(f.selection(), (ByteRange { 0, 5 }));
}

TEST(TextInputState, SetMaskedInvalidatesOnlyOnChange)
{
    InputFixture f(multi_line());
    // A layout placed by hand makes it visible whether the setter drops the cache.
    f.with([](TextInput& t, auto&) { t.layout_state.last_layout = TextInputLayout {}; });
    f.with([](TextInput& t, auto& cx) { t.set_masked(false, cx); });
    EXPECT_EQ(f.notifies, 0);
    EXPECT_TRUE(f.get().layout_state.last_layout.has_value());
    f.with([](TextInput& t, auto& cx) { t.set_masked(true, cx); });
    EXPECT_EQ(f.notifies, 1);
    EXPECT_FALSE(f.get().layout_state.last_layout.has_value());
    EXPECT_TRUE(f.get().wrap_state.wrap_dirty);
}

TEST(TextInputState, PlaceholderChangeNotifies)
{
    InputFixture f;
    f.with([](TextInput& t, auto& cx) { t.set_placeholder("", cx); });
    EXPECT_EQ(f.notifies, 0);
    f.with([](TextInput& t, auto& cx) { t.set_placeholder("Host", cx); });
    EXPECT_EQ(f.notifies, 1);
}

TEST(TextInputState, ContentWidthLineUnits)
{
    // Units count bytes, not characters: two three-byte characters give 6. The tab after "a" adds
    // 3, so "a\tb" gives 1 + 3 + 1 = 5, and a line feed ending the row adds one more. A row past
    // the end gives 0.
    struct Case {
        const char* text;
        std::uint64_t row;
        std::uint32_t units;
    } cases[] = {
        { "a\tb", 0, 5 },
        { "a\tb\n", 0, 6 },
        { "\xE6\xBC\xA2\xE5\xAD\x97", 0, 6 }, // two three-byte characters
        { "x\n\tab\ty", 1, 9 },
        { "abc", 7, 0 },
    };
    for (const auto& c : cases) {
        TextModel m = TextModel::from_large_text(c.text);
        EXPECT_EQ(TextInput::content_width_line_units(m.snapshot(), c.row), c.units) << c.text;
    }
}

TEST(TextInputState, LogicalRowBoundaries)
{
    InputFixture f(multi_line());
    f.set_text("ab\ncd\n");
    // Offset 2 is the first line feed and still belongs to row 0, whose range leaves the line feed
    // out. The final line feed opens an empty row at 6, which also takes offsets past the end.
    struct Case {
        std::size_t offset;
        ByteRange row;
    } cases[]
        = { { 0, { 0, 2 } }, { 2, { 0, 2 } }, { 3, { 3, 5 } }, { 6, { 6, 6 } }, { 99, { 6, 6 } } };
    for (const auto& c : cases)
        EXPECT_EQ(f.get().logical_row_boundaries(c.offset), c.row) << c.offset;
    InputFixture empty;
    EXPECT_EQ(empty.get().row_boundaries(0), (ByteRange { 0, 0 }));
}

// A wrapped line "hello world again" shown as rows starting at 0, 6 and 12.
TEST(TextInputState, RowBoundariesFollowWrapPositions)
{
    InputFixture f(multi_line());
    f.set_text("first\nhello world again");
    f.with([](TextInput& t, auto&) {
        WrappedLineLayouts w;
        w.lines.emplace_back(std::vector<ui::WrappedRow> { { 0, {} } }, 5);
        // The row starts are out of order here, so the lookup must not rely on their order.
        w.lines.emplace_back(std::vector<ui::WrappedRow> { { 0, {} }, { 12, {} }, { 6, {} } }, 17);
        t.layout_state.last_layout = TextInputLayout { w };
        t.layout_state.last_line_starts = t.model->line_starts();
    });
    struct Case {
        std::size_t offset;
        ByteRange row;
    } cases[] = { { 2, { 0, 5 } }, { 6, { 6, 12 } }, { 12, { 6, 12 } }, { 18, { 12, 18 } },
        { 13, { 12, 18 } }, { 19, { 18, 23 } }, { 23, { 18, 23 } } };
    for (const auto& c : cases)
        EXPECT_EQ(f.get().row_boundaries(c.offset), c.row) << c.offset;
    // Without soft wrap the logical line is used.
    f.with([](TextInput& t, auto&) { t.soft_wrap = false; });
    EXPECT_EQ(f.get().row_boundaries(13), (ByteRange { 6, 23 }));
}

TEST(TextInputState, InvalidateDropsLayoutCaches)
{
    InputFixture f(multi_line());
    f.with([](TextInput& t, auto&) {
        t.layout_state.last_layout = TextInputLayout {};
        t.layout_state.shaped_rows[{ 1, 13 }] = ui::ShapedLine();
        t.wrap_state.rows_per_line = { 1, 2 };
        t.wrap_state.wrap_dirty = true;
        t.wrap_state.wrap_dirty_lines.push_back({ 0, 1 });
        t.invalidate_layout_caches_full();
    });
    const TextInput& in = f.get();
    EXPECT_FALSE(in.layout_state.last_layout);
    EXPECT_TRUE(in.layout_state.shaped_rows.empty());
    EXPECT_TRUE(in.wrap_state.rows_per_line.empty());
    // Unlike set_masked, which leaves wrap_dirty set, the full invalidation clears the flag
    // together with the row counts and the dirty ranges.
    EXPECT_FALSE(in.wrap_state.wrap_dirty);
    EXPECT_TRUE(in.wrap_state.wrap_dirty_lines.empty());
}

} // namespace
