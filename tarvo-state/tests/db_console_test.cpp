// Where the query console draws over its editor, by tables of cases.

#include "tarvo-state/db_tab/db_console.hpp"

#include <gtest/gtest.h>

#include <string>

using namespace tarvo_state::db_tab;

namespace {

// The line starts the editor keeps: 0, then after every line feed.
TextLines lines_of(const std::string& text)
{
    auto starts = std::make_shared<std::vector<std::size_t>>(1, 0);
    for (std::size_t k = 0; k < text.size(); ++k)
        if (text[k] == '\n')
            starts->push_back(k + 1);
    return { std::move(starts), text };
}

std::string numbered_lines(std::size_t n)
{
    std::string text;
    for (std::size_t k = 0; k < n; ++k)
        text += "select " + std::to_string(k) + ";\n";
    text.pop_back();
    return text;
}

ConsoleView view_of(
    const std::string& text, float scroll_x, float scroll_y, float zoom, float height)
{
    ConsoleView v;
    v.lines = lines_of(text);
    v.scroll_x = scroll_x;
    v.scroll_y = scroll_y;
    v.zoom = zoom;
    v.editor_height = height;
    return v;
}

void expect_place(const Place& got, const Place& want, const std::string& what)
{
    EXPECT_NEAR(got.top, want.top, 1e-3) << what;
    EXPECT_NEAR(got.left, want.left, 1e-3) << what;
    EXPECT_NEAR(got.width, want.width, 1e-3) << what;
    EXPECT_NEAR(got.height, want.height, 1e-3) << what;
}

} // namespace

// The boxes found through the line starts are the ones the whole-text walk draws, on one line
// and over several, with neighbours on a line, blanks after a statement and accented text.
TEST(ConsoleLayout, BoxesFromLineStartsMatchTheWalkOfTheText)
{
    struct Case {
        std::string text;
        std::string statement;
        StatementBox box;
    };
    const Case cases[] = {
        { "a\nb\nSELECT 1234567\nFROM x;\n", "SELECT 1234567\nFROM x;", { 2, 3, 14, 0 } },
        { "select 1; select 22;", "select 1;", { 0, 0, 9, 0 } },
        { "select 1; select 22;", "select 22;", { 0, 0, 10, 10 } },
        { "x;\nselect 'é'; select 2;  ", "select 2;  ", { 1, 1, 9, 12 } },
        { "a;\n  b;\n", "b;", { 1, 1, 2, 2 } },
        { "select 'é',\n  'long line';\n", "select 'é',\n  'long line';", { 0, 1, 14, 0 } },
    };
    for (const auto& c : cases) {
        const auto start = c.text.find(c.statement);
        const auto end = start + c.statement.size();
        EXPECT_EQ(lines_of(c.text).box(start, end), c.box) << c.statement;
        EXPECT_EQ(statement_box(c.text, start, end), c.box) << c.statement;
    }
    // A range past the text is cut to it; an empty text has one line.
    EXPECT_EQ(lines_of("ab").box(1, 99), (StatementBox { 0, 0, 1, 1 }));
    EXPECT_EQ(lines_of("").box(0, 0), (StatementBox { 0, 0, 1, 0 }));
}

// The lines in view follow the scroll at the zoom; the gutter numbers a screen more on each side
// (never past the text) and widens with the number of digits.
TEST(ConsoleLayout, LinesInViewAndNumberedFollowTheScroll)
{
    struct Case {
        std::size_t lines;
        float scroll_y, zoom, height;
        std::size_t first, last, from, to;
        float gutter;
    };
    const Case cases[] = {
        { 100, 0, 1, 200, 0, 12, 0, 25, 44 },
        { 100, 400, 2, 200, 10, 22, 0, 35, 44 },
        { 100, 1000, 1, 200, 50, 62, 37, 75, 44 },
        { 100, 1990, 1, 200, 99, 99, 98, 99, 44 },
        // Scrolled past a text that became shorter: its last line, not an empty window.
        { 5, 1000, 1, 200, 4, 4, 3, 4, 44 },
        { 1000, 0, 1, 100, 0, 7, 0, 15, 4 * CONSOLE_ADVANCE + 14 },
        { 100000, 39990, 1.5F, 300, 1333, 1350, 1315, 1368, 6 * CONSOLE_ADVANCE + 14 },
    };
    for (const auto& c : cases) {
        const std::string text = numbered_lines(c.lines);
        const auto layout = console_layout(view_of(text, 0, c.scroll_y, c.zoom, c.height));
        const std::string what
            = std::to_string(c.lines) + " lines at " + std::to_string(c.scroll_y);
        EXPECT_EQ(layout.first_line, c.first) << what;
        EXPECT_EQ(layout.last_line, c.last) << what;
        EXPECT_EQ(layout.numbered_from, c.from) << what;
        EXPECT_EQ(layout.numbered_to, c.to) << what;
        EXPECT_FLOAT_EQ(layout.gutter_width, c.gutter) << what;
    }
}

// Targets are outlined unless a run goes on or they ran; runs are outlined with their time right
// of their last line; only boxes that reach the lines in view are placed, and a line's gutter
// mark is the last run that starts on it.
TEST(ConsoleLayout, OutlinesTargetsAndRunsInViewWithTheirTimes)
{
    std::string text = "select 1; select 22;\nselect\n  3;\n";
    text += numbered_lines(60);
    const auto at = [&](std::string_view s) {
        const auto k = text.find(s);
        return std::pair { k, k + s.size() };
    };
    const auto one = at("select 1;"), two = at("select 22;"), three = at("select\n  3;"),
               far = at("select 50;");
    auto view = view_of(text, 0, 0, 1, 200);
    view.targets = { one, two, three, far };
    view.runs = { two, one };

    const auto layout = console_layout(view);
    ASSERT_EQ(layout.outlines.size(), 3u);
    // "select\n  3;": lines 1 to 2, as wide as its widest line.
    EXPECT_FALSE(layout.outlines[0].run);
    expect_place(layout.outlines[0].box,
        { 1 * CONSOLE_LINE + 8, 7, 6 * CONSOLE_ADVANCE + 10, 2 * CONSOLE_LINE + 4 }, "target");
    // The runs, in run order; "select 22;" starts 10 characters in. Sharing a line, they stand
    // off their text by less than half a space, so that they do not overlap.
    constexpr float pad = CONSOLE_ADVANCE / 2 - 0.5F;
    EXPECT_EQ(layout.outlines[1].run, 0u);
    expect_place(layout.outlines[1].box,
        { 8, 10 * CONSOLE_ADVANCE + 12 - pad, 10 * CONSOLE_ADVANCE + 2 * pad, CONSOLE_LINE + 4 },
        "run 0");
    expect_place(
        layout.outlines[1].time, { 10, 20 * CONSOLE_ADVANCE + 24, 0, CONSOLE_LINE }, "time 0");
    EXPECT_EQ(layout.outlines[2].run, 1u);
    expect_place(layout.outlines[2].box,
        { 8, 12 - pad, 9 * CONSOLE_ADVANCE + 2 * pad, CONSOLE_LINE + 4 }, "run 1");
    EXPECT_LT(
        layout.outlines[2].box.left + layout.outlines[2].box.width, layout.outlines[1].box.left);
    EXPECT_EQ(layout.marks, (std::map<std::size_t, std::size_t> { { 0, 1 } }));

    // While a run goes on the targets are not outlined; scrolled down, the far target is.
    view.running = true;
    EXPECT_EQ(console_layout(view).outlines.size(), 2u);
    view.running = false;
    view.scroll_y = 50 * CONSOLE_LINE;
    const auto lower = console_layout(view);
    ASSERT_EQ(lower.outlines.size(), 1u);
    EXPECT_FALSE(lower.outlines[0].run);
    EXPECT_NEAR(lower.outlines[0].box.top, 53 * CONSOLE_LINE + 8, 1e-3);
}

// The completion popup sits a line under the caret, moved with the scroll, and is held inside
// the main area: 428 from its right edge, never left of it.
TEST(ConsoleLayout, CompletionPopupStaysInsideTheMainArea)
{
    struct Case {
        std::size_t line, column;
        float scroll_x, scroll_y, zoom, main_width;
        float top, left;
    };
    const Case cases[] = {
        { 0, 0, 0, 0, 1, 1200, 34, 56 },
        { 4, 10, 0, 0, 1, 1200, 114, 10 * CONSOLE_ADVANCE + 56 },
        { 4, 10, 30, 60, 2, 1200, 84, 10 * CONSOLE_ADVANCE + 41 },
        { 0, 200, 0, 0, 1, 1200, 34, 772 },
        { 0, 200, 0, 0, 2, 1200, 34, 172 },
        { 0, 5, 0, 0, 1, 300, 34, 0 },
        { 0, 0, 400, 0, 1, 1200, 34, 0 },
    };
    const std::string text = numbered_lines(10);
    for (const auto& c : cases) {
        const auto view = view_of(text, c.scroll_x, c.scroll_y, c.zoom, 200);
        const auto [top, left] = completion_place(view, 44, c.line, c.column, c.main_width);
        EXPECT_NEAR(top, c.top, 1e-3) << c.line << ":" << c.column;
        EXPECT_NEAR(left, c.left, 1e-3) << c.line << ":" << c.column;
    }
}
