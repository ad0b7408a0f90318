// The text element in a headless window: typing, placeholder and mask, horizontal scroll of a
// long single line, soft wrapping that grows the input, and texts too large to shape whole
// (100,000 lines, a 50 MB line, invalid UTF-8) of which only the visible rows are shaped.

#include "widget-kit/kit/text_input/shaping.hpp"
#include "widget-kit/tests/text_input_fixture.hpp"

#include <QString>
#include <gtest/gtest.h>

using namespace text_input_test;
using widget_kit::kit::text_input::PlainLineLayouts;
using widget_kit::kit::text_input::WrappedLineLayouts;

namespace {

TEST(TextElement, TypedTextIsShownWithTheCaretAfterIt)
{
    InputWindow w({ single("Search") });
    EXPECT_TRUE(w.view().find_text("Search")); // the placeholder while empty
    w.click();
    w.view().simulate_input("hello");
    EXPECT_EQ(w.text(), "hello");
    EXPECT_EQ(w.read().selected_range.end, 5u);
    EXPECT_TRUE(w.view().find_text("hello"));
    EXPECT_FALSE(w.view().find_text("Search"));
    w.view().simulate_keystrokes("left left backspace");
    EXPECT_EQ(w.text(), "helo");
}

// A name shown for renaming draws its hidden characters as marks, as a label does, while the
// text keeps them: the caret steps over a mark as over one character, and Backspace takes the
// character itself out.
TEST(TextElement, AHiddenCharacterIsOneMarkTheCaretStepsOverWhole)
{
    InputWindow w({ single() });
    const std::string name = "bidi\u202Etxt.exe";
    w.update(0, [&](TextInput& t, auto& cx) { t.set_text(name, cx); });
    w.click();
    w.view().simulate_keystrokes("home right right right right");
    EXPECT_EQ(w.read().selected_range.end, 4u);
    const auto before = w.read().caret_point_for_hit_testing(4);
    w.view().simulate_keystrokes("right");
    EXPECT_EQ(w.read().selected_range.end, 7u) << "over the three bytes of U+202E";
    const auto after = w.read().caret_point_for_hit_testing(7);
    ASSERT_TRUE(before && after);
    // "<U+202E>": eight cells of the monospaced font.
    const float cell
        = w.read().caret_point_for_hit_testing(1)->x - w.read().caret_point_for_hit_testing(0)->x;
    EXPECT_NEAR(after->x - before->x, 8 * cell, 0.5f);
    EXPECT_EQ(w.text(), name);
    w.view().simulate_keystrokes("backspace");
    EXPECT_EQ(w.text(), "biditxt.exe");
}

TEST(TextElement, MaskedInputShowsOneStarPerByteAndKeepsOffsets)
{
    InputWindow w({ multi(2, false) });
    w.update(0, [](TextInput& t, auto& cx) {
        t.set_masked(true, cx);
        t.set_text("\xC3\xA9\nx", cx);
    });
    EXPECT_TRUE(w.view().find_text("**"));
    EXPECT_TRUE(w.view().find_text("*"));
    EXPECT_FALSE(w.view().find_text("x"));
    EXPECT_EQ(w.text(), "\xC3\xA9\nx");
}

TEST(TextElement, LongSingleLineScrollsToKeepTheCaretInView)
{
    InputWindow w({ single() });
    w.click();
    w.view().simulate_input(std::string(300, 'w'));
    const auto& t = w.read();
    ASSERT_TRUE(t.layout_state.last_layout && t.layout_state.last_layout->plain());
    const auto& line = t.layout_state.last_layout->plain()->lines.at(0);
    float width = w.text_bounds().size.width;
    EXPECT_GT(t.layout_state.scroll_x, 0);
    EXPECT_FLOAT_EQ(t.layout_state.scroll_x, line.width() - width); // capped at the line's end
    auto caret = t.caret_point_for_hit_testing(t.selected_range.end);
    ASSERT_TRUE(caret);
    EXPECT_LE(caret->x, w.text_bounds().origin.x + width);
    w.view().simulate_keystrokes("home");
    EXPECT_EQ(w.read().layout_state.scroll_x, 0);
}

TEST(TextElement, SoftWrapGrowsTheInputByItsRows)
{
    InputWindow w({ multi(1, true) });
    float one_row = w.text_bounds().size.height;
    w.update(0, [](TextInput& t, auto& cx) {
        t.set_text(std::string(200, 'a') + " " + std::string(10, 'b'), cx);
    });
    const auto& t = w.read();
    ASSERT_TRUE(t.layout_state.last_layout && t.layout_state.last_layout->wrapped());
    auto rows = t.wrap_state.rows_per_line.at(0);
    EXPECT_GT(rows, 3u);
    EXPECT_FLOAT_EQ(w.text_bounds().size.height, one_row * float(rows));
    EXPECT_EQ(t.wrap_state.total_rows, rows);
}

TEST(TextElement, OnlyTheVisibleLinesOfAHugeTextAreShaped)
{
    std::string text;
    for (int i = 0; i < 100000; ++i)
        text += "line " + std::to_string(i) + "\n";
    InputWindow w({ multi(3, false) }, { 420, 300 }, {}, /*scrolling=*/true);
    w.update(0, [&](TextInput& t, auto& cx) {
        t.scroll_container = w.view().read([](const Form& f) { return f.scroll; });
        t.set_text(text, cx);
    });
    const auto& t = w.read();
    ASSERT_TRUE(t.layout_state.last_layout);
    const auto* plain = t.layout_state.last_layout->plain();
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->line_count, 100001u);
    EXPECT_LE(plain->lines.size(), 300u / 20u + 6u);
    EXPECT_LE(t.layout_state.shaped_rows.size(), 30u);
    EXPECT_TRUE(w.view().find_text("line 0"));
}

TEST(TextElement, HugeInvalidPasteIsShownWithoutShapingItWhole)
{
    // 50 MB on one line with stray bytes that are not UTF-8.
    std::string paste(50u << 20, 'x');
    for (std::size_t i = 1000; i < paste.size(); i += 4096)
        paste[i] = char(0xFF);
    InputWindow w({ multi(4, true) });
    w.click();
    w.view().simulate_input(paste);
    const auto& t = w.read();
    EXPECT_GE(t.model.len(), 50u << 20);
    ASSERT_TRUE(t.layout_state.last_layout);
    const auto* wrapped = t.layout_state.last_layout->wrapped();
    ASSERT_TRUE(wrapped);
    ASSERT_EQ(wrapped->lines.size(), 1u);
    EXPECT_LE(wrapped->lines[0].len(), 4096u); // the shaped text is cut with "…"
    // The stored text is valid UTF-8 whatever was pasted.
    const std::string& stored = *t.text();
    EXPECT_EQ(QString::fromUtf8(stored.data(), qsizetype(stored.size())).toUtf8().size(),
        qsizetype(stored.size()));
}

} // namespace

namespace {

// Line starts are patched from one frame's edit instead of rescanning the text: after each
// kind of edit they must equal a fresh scan.
TEST(TextElement, PatchedLineStartsMatchAFreshScan)
{
    InputWindow w({ multi(5, false) });
    w.update(0, [](TextInput& t, auto& cx) { t.set_text("one\ntwo\nthree\nfour", cx); });
    w.click();
    auto check = [&](const char* step) {
        const auto& t = w.read();
        ASSERT_TRUE(t.layout_state.last_line_starts) << step;
        EXPECT_EQ(*t.layout_state.last_line_starts,
            widget_kit::kit::text_input::compute_line_starts(*t.text()))
            << step;
    };
    w.update(0, [](TextInput& t, auto& cx) { t.set_selected_range(5, 5, false, cx); });
    w.view().simulate_input("x\ny");
    check("insert with a line break");
    w.update(0, [](TextInput& t, auto& cx) { t.set_selected_range(2, 12, false, cx); });
    w.view().simulate_keystrokes("backspace");
    check("delete across lines");
    w.view().simulate_keystrokes("enter enter");
    check("two line breaks in one frame");
    w.view().simulate_keystrokes("ctrl-z");
    check("undo");
}

} // namespace

namespace {

// Estimates count one column per character; wide letters and emoji take more room, so the
// rows found while shaping replace the estimates and the input grows to them.
TEST(TextElement, SoftWrapOfWideTextFollowsTheShapedRows)
{
    std::string wide;
    for (int i = 0; i < 40; ++i)
        wide += "\xE6\xBC\xA2\xE5\xAD\x97\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD"
                "e\xCC\x81 ";
    InputWindow w({ multi(1, true) });
    w.update(0, [&](TextInput& t, auto& cx) { t.set_text(wide, cx); });
    const auto& t = w.read();
    const auto* wrapped = t.layout_state.last_layout->wrapped();
    ASSERT_TRUE(wrapped);
    std::size_t shaped_rows = wrapped->lines.at(0).rows().size();
    EXPECT_GT(shaped_rows, 1u);
    EXPECT_EQ(t.wrap_state.rows_per_line.at(0), shaped_rows);
    EXPECT_FLOAT_EQ(w.text_bounds().size.height, 20.f * float(shaped_rows));
    // Every row starts on a grapheme boundary: no cluster is split across rows.
    for (const auto& row : wrapped->lines[0].rows()) {
        std::size_t s = row.start;
        EXPECT_TRUE(s == 0 || wide[s - 1] == ' ' || static_cast<unsigned char>(wide[s]) == 0xE6
            || static_cast<unsigned char>(wide[s]) == 0xE5
            || (wide[s] == '\xF0' && wide[s + 3] == '\x8D') || wide[s] == 'e')
            << "row starts at byte " << s;
    }
    // Moving right steps over whole clusters.
    w.click();
    w.update(0, [](TextInput& in, auto& cx) { in.set_selected_range(0, 0, false, cx); });
    w.view().simulate_keystrokes("right right right right");
    EXPECT_EQ(w.read().selected_range.end, 3u + 3u + 8u + 3u);
}

} // namespace

namespace {

// A read-only single line with a truncation mode shows its text shortened with "…"; pointer
// and caret offsets map through the ellipsis to the real text.
TEST(TextElement, TruncatedPathMapsOffsetsThroughTheEllipsis)
{
    std::string path
        = "/home/operator/projects/torvane/src/kit/text_input/element_layout_notes.txt";
    InputWindow w({ single() }, { 260, 100 }, [](TextInput& t) {
        t.read_only = true;
        t.truncation = widget_kit::kit::text_truncation::TruncationMode::Path;
    });
    w.update(0, [&](TextInput& t, auto& cx) { t.set_text(path, cx); });
    const auto& t = w.read();
    ASSERT_TRUE(t.layout_state.last_layout);
    const auto* trunc = t.layout_state.last_layout->truncated();
    ASSERT_TRUE(trunc);
    const auto& line = (*trunc)->line;
    EXPECT_NE(line.text().find("\xE2\x80\xA6"), std::string::npos);
    EXPECT_LE(line.width(), w.text_bounds().size.width + 0.5f);
    const widget_kit::kit::text_truncation::ProjectionSegment* elided = nullptr;
    for (const auto& s : (*trunc)->projection->segments())
        if (s.kind == widget_kit::kit::text_truncation::SegmentKind::Elided)
            elided = &s;
    ASSERT_TRUE(elided);
    auto b = w.text_bounds();
    float x0 = line.x_for_index(elided->display.start), x1 = line.x_for_index(elided->display.end);
    float y = b.origin.y + b.size.height / 2;
    EXPECT_EQ(t.try_index_for_mouse_position({ b.origin.x + x0 + 0.25f * (x1 - x0), y }),
        elided->source.start);
    EXPECT_EQ(t.try_index_for_mouse_position({ b.origin.x + x0 + 0.75f * (x1 - x0), y }),
        elided->source.end);
    // The text's end is drawn at the end of the display line.
    auto caret = t.caret_point_for_hit_testing(path.size());
    ASSERT_TRUE(caret);
    EXPECT_FLOAT_EQ(caret->x, b.origin.x + line.width());
}

} // namespace

namespace {

// Typing at the end of a long log in a scrolling container keeps the container at its bottom,
// also when the typed text adds wrapped rows; moving the caret to the top scrolls back up.
TEST(TextElement, TypingAtTheEndKeepsTheContainerAtItsBottom)
{
    std::string log;
    for (int i = 0; i < 120; ++i)
        log += "[" + std::to_string(i) + "] a log line\n";
    InputWindow w({ multi(3, true) }, { 420, 300 }, {}, /*scrolling=*/true);
    auto scroll = w.view().read([](const Form& f) { return f.scroll; });
    w.update(0, [&](TextInput& t, auto& cx) {
        t.scroll_container = scroll;
        t.set_text(log, cx);
    });
    auto field = w.field();
    w.view().click_at(
        { field.origin.x + 10, field.origin.y + 10 }); // the part of the field in view
    w.update(0, [&](TextInput& t, auto& cx) {
        t.set_selected_range(t.model.len(), t.model.len(), true, cx);
    });
    ASSERT_GT(scroll->max_offset().height, 0);
    EXPECT_FLOAT_EQ(scroll->offset().y, scroll->max_offset().height);
    w.view().simulate_input(std::string(300, 'w')); // one long line: several new rows
    EXPECT_GT(w.read().wrap_state.rows_per_line.back(), 1u);
    EXPECT_FLOAT_EQ(scroll->offset().y, scroll->max_offset().height);
    // The caret's row is inside the viewport.
    auto caret = w.read().caret_point_for_hit_testing(w.read().selected_range.end);
    ASSERT_TRUE(caret);
    EXPECT_LE(caret->y, scroll->bounds().origin.y + scroll->bounds().size.height);
    w.update(0, [](TextInput& t, auto& cx) { t.set_selected_range(0, 0, true, cx); });
    // The first row's top lies 19 px into the content (padding, border, input padding): it is
    // revealed with a 10 px margin above it.
    EXPECT_FLOAT_EQ(scroll->offset().y, 19 - 10);
}

// A caret at the end of a text that fits its container asks for no frame of its own: the
// window idles with only the caret's blinks, and the request waits for the frame in which the
// container can scroll.
TEST(TextElement, ACaretInAContainerThatCannotScrollLeavesTheWindowIdle)
{
    InputWindow w({ multi(3, true) }, { 420, 300 }, {}, /*scrolling=*/true);
    auto scroll = w.view().read([](const Form& f) { return f.scroll; });
    w.update(0, [&](TextInput& t, auto&) { t.scroll_container = scroll; });
    w.click();
    w.view().simulate_input("line 1\nline 2\nline 3\nline 4");
    ASSERT_EQ(scroll->max_offset().height, 0);
    ASSERT_TRUE(w.read().scroll_to_caret);
    ui::Window& window = w.view().window();
    const auto frames = window.frame_number();
    for (int i = 0; i < 40; ++i)
        w.app().advance_clock(std::chrono::milliseconds(100));
    // Four seconds: the caret blinks every 800 ms, and nothing else is drawn.
    EXPECT_LE(window.frame_number() - frames, 6u);

    window.set_viewport_size({ 420, 60 });
    w.app().run_until_parked();
    ASSERT_GT(scroll->max_offset().height, 0);
    EXPECT_FLOAT_EQ(scroll->offset().y, scroll->max_offset().height);
}

} // namespace

namespace {

// A multi-line input without soft wrap in wide mode is as wide as its widest line (0.6 of the
// font size per column, plus 8 px) and keeps every line unwrapped.
TEST(TextElement, WideModeTakesTheWidthOfTheWidestLine)
{
    InputWindow w(
        { multi(2, false) }, { 420, 300 }, [](TextInput& t) { t.horizontal_scroll = true; });
    w.update(0, [](TextInput& t, auto& cx) {
        t.set_text("short\n" + std::string(200, 'm'), cx);
        t.rebuild_content_width_cache();
        cx.notify();
    });
    EXPECT_FLOAT_EQ(w.text_bounds().size.width, 200 * 0.6f * 13 + 8);
    const auto* plain = w.read().layout_state.last_layout->plain();
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->lines.at(1).len(), 200u);
}

} // namespace
