// Row estimates of soft-wrapped inputs: the per-character rule and its ASCII fast path, tabs,
// dirty line ranges, patches recorded while a job runs and replayed on its result, and the
// line search over row tops.

#include "widget-kit/kit/text_input/shaping.hpp"
#include "widget-kit/kit/text_input/wrap.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace widget_kit::kit::text_input;

namespace {

TEST(WrapEstimate, RowsOfOneLine)
{
    // A row that is exactly full does not open another: 10 characters in 10 columns take one row,
    // 20 take two and 21 take three. An empty line still takes one row. Columns count characters,
    // so 20 two-byte characters take two rows like 20 ASCII ones.
    struct Case {
        std::string line;
        std::size_t columns;
        std::uint32_t rows;
    } cases[] = {
        { "", 10, 1 }, { std::string(10, 'a'), 10, 1 }, { std::string(20, 'a'), 10, 2 },
        { std::string(21, 'a'), 10, 3 },
        { "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"
          "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9",
            10, 2 }, // 20 two-byte characters
        { "\t", 3, 2 }, // a 4-wide tab in 3 columns takes two rows
        { "\t", 4, 1 }, // exactly one row
        { "\tx", 4, 2 },
        { "abc\td", 5, 1 }, // the tab at column 3 advances one column; 'd' fills column 5
        { std::string(5, 'a'), 0, 5 }, // columns below 1 count as 1
    };
    for (const auto& c : cases) {
        EXPECT_EQ(estimate_wrap_rows_for_line(c.line, c.columns), c.rows)
            << c.line.size() << " bytes, " << c.columns;
        // The per-character rule must give the same count, so a change to either function that
        // makes them disagree shows up here.
        EXPECT_EQ(estimate_wrap_rows_per_char(c.line, c.columns), c.rows);
    }
}

TEST(WrapEstimate, AsciiFastPathMatchesPerCharacterRule)
{
    // The samples are pure ASCII and mix runs of text with single, repeated and trailing tabs.
    // Widths 1 to 3 are narrower than a full tab, so one tab can cross several rows there.
    std::string samples[] = { "a\tbb\tccc\tdddd\t", "\t\t\t\t\t", "x\t", "0123456789\t0123456789",
        "ab\t\tcd efgh\t" };
    for (const auto& s : samples)
        for (std::size_t cols = 1; cols <= 13; ++cols)
            EXPECT_EQ(estimate_wrap_rows_for_line(s, cols), estimate_wrap_rows_per_char(s, cols))
                << s << " @" << cols;
}

TEST(WrapEstimate, TabStopsEveryFourColumns)
{
    // From column 3 the next stop is 4, so the tab advances by one. From 4 it advances by a full
    // four columns to 8.
    std::uint64_t rows = 1;
    std::size_t column = 3;
    advance_ascii_tab_common(rows, column, 80);
    EXPECT_EQ(column, 4u);
    advance_ascii_tab_common(rows, column, 80);
    EXPECT_EQ(column, 8u);
    rows = 1, column = 0;
    // In 3 columns a tab from column 0 fills the first row and leaves one column over, hence row
    // 2, column 1.
    advance_ascii_tab_general(rows, column, 3);
    EXPECT_EQ(rows, 2u);
    EXPECT_EQ(column, 1u);
}

TEST(WrapEstimate, ColumnsFromWidthAndFontSize)
{
    EXPECT_EQ(wrap_columns(100, 10), 16u); // 100 / 6
    EXPECT_EQ(wrap_columns(0, 10), 1u);
    // A column is 0.6 of the font size, which would be 0.3 px here. It is raised to 1 px, so 50 px
    // give 50 columns.
    EXPECT_EQ(wrap_columns(50, 0.5f), 50u); // a column of at least 1 px
    EXPECT_EQ(wrap_width_key(NAN), 0);
    // Widths beyond the integer range saturate at the same magnitude on both sides, and NaN maps
    // to 0, so the key is defined for these inputs too.
    EXPECT_EQ(wrap_width_key(1e20f), 2147483647);
    EXPECT_EQ(wrap_width_key(-1e20f), -2147483647);
}

TEST(WrapLines, LineStartsAndTerminators)
{
    std::string text = "a\r\nb";
    auto starts = compute_line_starts(text);
    ASSERT_EQ(starts.size(), 2u);
    EXPECT_EQ(line_slice(text, starts, 0), "a");
    EXPECT_EQ(line_slice(text, starts, 1), "b");
    EXPECT_EQ(compute_line_starts("a\rb").size(), 1u);
    EXPECT_EQ(compute_line_starts("a\n").size(), 2u);
    EXPECT_EQ(line_slice("a\n", compute_line_starts("a\n"), 1), "");
    // A slice that would start inside a multi-byte character is empty.
    std::vector<std::size_t> bad { 0, 1 };
    EXPECT_EQ(line_slice("\xC3\xA9x", bad, 1), "");
}

// Joins n copies with line feeds and puts none after the last, so the text has exactly n lines. A
// trailing one would add an empty line and shift the tests around the 256-line limit.
std::shared_ptr<const std::string> lines(std::size_t n, const std::string& line)
{
    std::string s;
    for (std::size_t i = 0; i < n; ++i)
        s += line + (i + 1 < n ? "\n" : "");
    return std::make_shared<const std::string>(s);
}

TEST(WrapRefresh, SmallTextIsEstimatedAtOnceAndLargeTextStartsAJob)
{
    // 256 lines is the largest count handled without a job. Width 60 at font size 10 gives 10
    // columns, so each line of 30 characters takes 3 rows.
    for (std::size_t n : { 256u, 257u }) {
        WrapState ws;
        auto text = lines(n, std::string(30, 'x'));
        auto starts = compute_line_starts(*text);
        int jobs = 0;
        auto r = maybe_recompute_wrap_rows(
            ws, text, starts, 60, 10, [&](auto, PendingWrapJob) { ++jobs; });
        EXPECT_EQ(r.started_job, n > 256) << n;
        EXPECT_EQ(jobs, n > 256 ? 1 : 0);
        // The row counts must be there at once in both cases, even though the job's result is
        // never applied in this test.
        EXPECT_EQ(ws.rows_per_line.size(), n);
        EXPECT_EQ(ws.rows_per_line[0], 3u); // 30 chars in 10 columns
        EXPECT_FALSE(ws.wrap_dirty);
    }
}

TEST(WrapRefresh, JobResultIsDroppedWhenTheKeyChanged)
{
    WrapState ws;
    auto text = lines(300, "abc");
    auto starts = compute_line_starts(*text);
    std::optional<PendingWrapJob> job;
    maybe_recompute_wrap_rows(ws, text, starts, 60, 10, [&](auto, PendingWrapJob k) { job = k; });
    ASSERT_TRUE(job);
    // The line count changed meanwhile: the edit path forgot the job.
    note_wrap_edit(ws, 301, { 0, 1 });
    // The job counted 300 lines. Accepting its result would replace the 301 entries with a list
    // that no longer matches the text.
    EXPECT_FALSE(apply_wrap_job_result(ws, *job, run_wrap_job(*text, job->column_count)));
    EXPECT_EQ(ws.rows_per_line.size(), 301u);
}

TEST(WrapRefresh, EditsWhileAJobRunsArePatchedIntoItsResult)
{
    WrapState ws;
    auto text = lines(300, "abc");
    auto starts = compute_line_starts(*text);
    std::optional<PendingWrapJob> job;
    std::shared_ptr<const std::string> job_text;
    // The text handed to the job is kept, because its result has to be computed from the text as
    // it was before the edits.
    maybe_recompute_wrap_rows(
        ws, text, starts, 60, 10, [&](auto t, PendingWrapJob k) { job = k, job_text = t; });
    ASSERT_TRUE(job);
    // Three single-line edits on non-adjacent lines, each making its line 3 rows long.
    std::string edited = *text;
    // Turns "abc" into 30 characters, which is 3 rows in 10 columns. Line starts are computed
    // again on each call because earlier insertions shift the bytes after them.
    auto grow = [&](std::size_t line) {
        auto s = compute_line_starts(edited);
        edited.insert(s[line], std::string(27, 'y'));
        note_wrap_edit(ws, 300, { line, line + 1 });
    };
    grow(10), grow(50), grow(200);
    auto shared = std::make_shared<const std::string>(edited);
    // No job starter is passed, so this refresh has to work from the three dirty ranges. Each
    // becomes a patch, since the lines do not touch.
    maybe_recompute_wrap_rows(ws, shared, compute_line_starts(edited), 60, 10, nullptr);
    EXPECT_EQ(ws.wrap_patches.size(), 3u);
    ASSERT_TRUE(apply_wrap_job_result(ws, *job, run_wrap_job(*job_text, job->column_count)));
    EXPECT_EQ(ws.rows_per_line[10], 3u);
    EXPECT_EQ(ws.rows_per_line[50], 3u);
    EXPECT_EQ(ws.rows_per_line[200], 3u);
    EXPECT_EQ(ws.rows_per_line[11], 1u);
    EXPECT_EQ(ws.total_rows, 300u + 6u);
    EXPECT_TRUE(ws.wrap_patches.empty());
}

TEST(WrapRefresh, AdjacentLinePatchesMergeAndOverflowSchedulesARecompute)
{
    WrapState ws;
    push_interpolated_wrap_patch(ws, 60, 4, 1, 2);
    push_interpolated_wrap_patch(ws, 60, 5, 1, 3);
    ASSERT_EQ(ws.wrap_patches.size(), 1u);
    EXPECT_EQ(ws.wrap_patches[0].new_rows, (std::vector<std::uint32_t> { 2, 3 }));
    push_interpolated_wrap_patch(ws, 60, 9, 2, 2); // unchanged: nothing
    EXPECT_EQ(ws.wrap_patches.size(), 1u);
    // Every second line is used, because neighbouring lines would merge and the list would not
    // grow to its limit.
    for (std::size_t i = 0; ws.wrap_patches.size() < max_wrap_patches; ++i)
        push_interpolated_wrap_patch(ws, 60, 100 + 2 * i, 1, 2);
    // One patch over the limit drops the whole list and marks the wrap state dirty, so the counts
    // are computed again rather than patched in part.
    push_interpolated_wrap_patch(ws, 60, 1'000'000, 1, 2);
    EXPECT_TRUE(ws.wrap_patches.empty());
    EXPECT_TRUE(ws.wrap_dirty);
}

TEST(WrapRefresh, DirtyRangesAreClampedSortedAndMerged)
{
    WrapState ws;
    ws.wrap_dirty_lines = { { 8, 10 }, { 2, 4 }, { 3, 6 }, { 20, 30 }, { 5, 5 }, { 6, 7 } };
    auto r = take_normalized_wrap_dirty_ranges(ws, 25);
    EXPECT_EQ(r, (std::vector<LineRange> { { 2, 7 }, { 8, 10 }, { 20, 25 } }));
    EXPECT_TRUE(ws.wrap_dirty_lines.empty());
}

TEST(WrapLines, LineIndexForY)
{
    std::vector<float> tops { 0, 10, 40, 50 };
    struct Case {
        float y;
        std::size_t laid_out, line;
    } cases[] = { { -5, 4, 0 }, { 0, 4, 0 }, { 9.9f, 4, 0 }, { 10, 4, 1 }, { 45, 4, 2 },
        { 500, 4, 3 }, { 500, 2, 1 }, { 5, 0, 0 }, { -0.f, 4, 0 } };
    for (auto c : cases)
        EXPECT_EQ(wrapped_line_index_for_y(tops, c.laid_out, c.y), c.line) << c.y;
}

} // namespace
