/*
 * Estimates how many visual rows each line takes when soft-wrapped, and keeps the counts current
 * as the text and width change. Glyphs are not measured: a character is one column and a tab
 * reaches to the next multiple of four. Small texts are counted in full during the call. For
 * larger ones a time-limited first pass is followed by a job over the whole text, whose result is
 * accepted only while its key matches the pending one. Corrections made while it runs are kept in
 * WrapState as old and new counts and added to its result.
 */
#include "widget-kit/kit/text_input/wrap.hpp"

#include "widget-kit/kit/text_input/shaping.hpp"
#include "widget-kit/kit/text_truncation/candidate.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <thread>
#include <utility>

namespace widget_kit::kit::text_input {

namespace {

    // Brings a count into the range 1 to the 32-bit maximum, so no line ends up with zero rows.
    std::uint32_t saturate(std::uint64_t rows)
    {
        return rows > std::numeric_limits<std::uint32_t>::max()
            ? std::numeric_limits<std::uint32_t>::max()
            : std::uint32_t(std::max<std::uint64_t>(rows, 1));
    }

    // One character (or tab) of width w at the running column.
    void advance(std::uint64_t& rows, std::size_t& column, std::size_t w, std::size_t C)
    {
        // A row may be filled exactly: column == C is a valid state, and the next row begins only
        // when something more arrives.
        if (column + w <= C) {
            column += w;
            return;
        }
        // An item that does not fit moves to a new row, unless the current row is still empty. An
        // item wider than a row then fills several: with C = 3, column 0 and w = 4, take is 2, one
        // row is added and column ends at 1. C must be at least 1.
        if (column > 0)
            ++rows;
        std::size_t take = (w + C - 1) / C;
        rows += take - 1;
        column = w - (take - 1) * C;
    }

    // A run of n narrow characters from the running column, counted at once.
    void advance_run(std::uint64_t& rows, std::size_t& column, std::size_t n, std::size_t C)
    {
        if (column + n <= C) {
            column += n;
            return;
        }
        // Equals n single steps of advance. With C = 10, column 4 and n = 20, o is 14 and extra is
        // 2, so two rows are added and column ends at 4, just as 24 characters fill two rows and
        // four columns.
        std::size_t o = column + n - C;
        std::size_t extra = (o + C - 1) / C;
        rows += extra;
        column = o - (extra - 1) * C;
    }

    bool all_ascii(std::string_view s)
    {
        std::size_t i = 0;
        for (; i + 8 <= s.size(); i += 8) {
            // Tests eight bytes at a time for a set high bit. memcpy avoids an unaligned read, and
            // byte order does not matter because the mask is the same for each byte.
            std::uint64_t w;
            std::memcpy(&w, s.data() + i, 8);
            if (w & 0x8080808080808080ull)
                return false;
        }
        for (; i < s.size(); ++i)
            if (static_cast<unsigned char>(s[i]) & 0x80)
                return false;
        return true;
    }

} // namespace

// Rounds to whole pixels so that widths can be compared as integers. NaN becomes 0.
std::int32_t wrap_width_key(float width)
{
    if (std::isnan(width))
        return 0;
    float r = std::round(width);
    // The float literal rounds up to 2147483648, so this catches each value the cast below could
    // not represent.
    if (r >= 2147483647.f)
        return std::numeric_limits<std::int32_t>::max();
    if (r <= -2147483647.f)
        return -2147483647;
    return std::int32_t(r);
}

// Takes a column as 0.6 of the font size, but at least one pixel: width 100 at size 10 gives 100 /
// 6, so 16 columns. The result is at least 1, which the divisions in the row counting depend on.
std::size_t wrap_columns(float width, float font_px)
{
    float column = font_px <= 1 ? 1.f : std::max(0.6f * font_px, 1.f);
    float w = width <= 1 || std::isnan(width) ? 1.f : width;
    double n = std::floor(double(w) / double(column));
    // Written as a negation so that NaN, for example from a NaN font size, also gives 1.
    if (!(n >= 1))
        return 1;
    return n > 1e12 ? std::size_t(1e12) : std::size_t(n);
}

// Gives the same result as advance without its division. With 10 columns and column 9 the tab is 3
// wide and does not fit, so a row is added and column becomes 3: the width found on the old row is
// kept on the new one.
void advance_ascii_tab_common(std::uint64_t& rows, std::size_t& column, std::size_t columns)
{
    std::size_t w = 4 - column % 4;
    if (column + w <= columns) {
        column += w;
        return;
    }
    // With 5 or more columns a tab never exceeds a row: it starts the next one.
    if (column > 0)
        ++rows;
    column = w;
}

// For narrow rows, where one tab can cover several: with 2 columns and column 0 the tab is 4 wide,
// adds one row and leaves column at 2.
void advance_ascii_tab_general(std::uint64_t& rows, std::size_t& column, std::size_t columns)
{
    advance(rows, column, 4 - column % 4, std::max<std::size_t>(columns, 1));
}

std::uint32_t estimate_wrap_rows_per_char(std::string_view line, std::size_t columns)
{
    if (line.empty())
        return 1;
    std::size_t C = std::max<std::size_t>(columns, 1), column = 0;
    std::uint64_t rows = 1;
    for (std::size_t i = 0; i < line.size();) {
        unsigned char b = static_cast<unsigned char>(line[i]);
        std::size_t w = b == '\t' ? 4 - column % 4 : 1;
        advance(rows, column, w, C);
        // The lead byte gives the length of the character. A stray continuation byte counts as one
        // character, and a sequence cut off at the end just ends the loop.
        i += b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
    }
    return saturate(rows);
}

// Picks the cheapest way to count: a plain division without tabs, whole runs between tabs for
// ASCII, and one character at a time otherwise. For valid UTF-8 the three must agree, or a line's
// estimate would jump when a tab or an accent is typed.
std::uint32_t estimate_wrap_rows_for_line(std::string_view line, std::size_t columns)
{
    if (line.empty())
        return 1;
    if (line.find('\t') == std::string_view::npos) {
        // Without tabs every character is one column: the rows are ceil(characters / columns).
        std::size_t chars = 0;
        // Continuation bytes are skipped, so this counts characters. 25 of them in 10 columns give
        // (25 + 9) / 10 = 3 rows.
        for (char b : line)
            chars += (static_cast<unsigned char>(b) & 0xC0) != 0x80;
        std::size_t C = std::max<std::size_t>(columns, 1);
        return saturate((chars + C - 1) / C);
    }
    if (!all_ascii(line))
        return estimate_wrap_rows_per_char(line, columns);
    std::size_t C = std::max<std::size_t>(columns, 1), column = 0;
    std::uint64_t rows = 1;
    std::size_t pos = 0;
    // Alternates text runs and tabs. For "ab", a tab and "cdefgh" in 6 columns, the run ends at
    // column 2, the tab at 4, and the last run overflows by 4, giving 2 rows.
    while (pos < line.size()) {
        std::size_t tab = line.find('\t', pos);
        std::size_t run = (tab == std::string_view::npos ? line.size() : tab) - pos;
        if (run > 0)
            advance_run(rows, column, run, C);
        if (tab == std::string_view::npos)
            break;
        if (C >= 5)
            advance_ascii_tab_common(rows, column, C);
        else
            advance_ascii_tab_general(rows, column, C);
        pos = tab + 1;
    }
    return saturate(rows);
}

void estimate_wrap_rows_with_line_starts(std::string_view text, std::span<const std::size_t> starts,
    std::size_t columns, std::vector<std::uint32_t>& out)
{
    out.resize(std::max<std::size_t>(starts.size(), 1), 1);
    for (std::size_t i = 0; i < starts.size(); ++i) {
        out[i] = estimate_wrap_rows_for_line(line_slice(text, starts, i), columns);
        // Gives other threads a turn after every 100 lines of a long text.
        if (i % 100 == 99)
            std::this_thread::yield();
    }
}

// Works from its arguments alone and does not touch WrapState; the counts get there through
// apply_wrap_job_result.
std::vector<std::uint32_t> run_wrap_job(std::string_view text, std::size_t columns)
{
    auto starts = compute_line_starts(text);
    std::vector<std::uint32_t> out;
    estimate_wrap_rows_with_line_starts(text, starts, columns, out);
    return out;
}

bool job_in_flight_for(const WrapState& ws, std::int32_t width_key, std::size_t line_count)
{
    return ws.pending_wrap_job && ws.pending_wrap_job->width_key == width_key
        && ws.pending_wrap_job->line_count == line_count;
}

WrapRefresh maybe_recompute_wrap_rows(WrapState& ws,
    const std::shared_ptr<const std::string>& display_text,
    std::span<const std::size_t> line_starts, float wrap_width, float font_px,
    const WrapJobStarter& start_job)
{
    // A null text is read as empty.
    std::string_view text = display_text ? std::string_view(*display_text) : std::string_view {};
    LineReader line = [&](std::size_t i, std::string&) { return line_slice(text, line_starts, i); };
    return maybe_recompute_wrap_rows(
        ws, line, [&] { return display_text; }, line_starts.size(), wrap_width, font_px, start_job);
}

WrapRefresh maybe_recompute_wrap_rows(WrapState& ws, const LineReader& line,
    const std::function<SharedText()>& whole, std::size_t line_count, float wrap_width,
    float font_px, const WrapJobStarter& start_job)
{
    WrapRefresh out;
    std::string scratch;
    float width = std::round(std::max(wrap_width, 0.f));
    std::int32_t key = wrap_width_key(width);
    std::size_t columns = wrap_columns(width, font_px);
    std::size_t n = std::max<std::size_t>(line_count, 1);
    // New entries start at 1 and old counts keep their index, although an edit may have shifted
    // the lines, so everything is marked for a new estimate.
    if (ws.rows_per_line.size() != n) {
        ws.rows_per_line.resize(n, 1);
        ws.wrap_dirty = true;
    }
    // Compares rounded widths, so a change below the rounding step leaves the counts alone.
    if (!ws.wrap_width_used || *ws.wrap_width_used != width) {
        ws.wrap_width_used = width;
        ws.wrap_dirty = true;
    }
    for (auto& r : ws.rows_per_line)
        r = std::max<std::uint32_t>(r, 1);
    if (n <= sync_wrap_line_limit) {
        // Dropping the key makes apply_wrap_job_result refuse a result that comes in later for a
        // job started when the text was larger.
        ws.pending_wrap_job.reset();
        ws.wrap_patches.clear();
        // Nothing changed since the last estimate (edits mark their lines, width or line-count
        // changes mark everything): the rows, with the exact counts found while shaping, stand.
        if (!ws.wrap_dirty && ws.wrap_dirty_lines.empty())
            return out;
        for (std::size_t i = 0; i < line_count; ++i)
            ws.rows_per_line[i] = estimate_wrap_rows_for_line(line(i, scratch), columns);
        ws.wrap_dirty = false;
        ws.wrap_dirty_lines.clear();
        return out;
    }
    if (ws.wrap_dirty) {
        auto t0 = std::chrono::steady_clock::now();
        for (std::size_t i = 0; i < line_count; ++i) {
            // The clock is read once per 100 lines, and the pass stops after 4 ms. Lines it did
            // not reach keep their earlier counts until the job's result replaces them.
            if (i > 0 && i % 100 == 0
                && std::chrono::steady_clock::now() - t0 >= std::chrono::milliseconds(4))
                break;
            ws.rows_per_line[i] = estimate_wrap_rows_for_line(line(i, scratch), columns);
        }
        ws.wrap_dirty = false;
        // The new generation makes results of earlier jobs fail the key check. Zero is skipped
        // when the counter wraps.
        if (++ws.wrap_generation == 0)
            ws.wrap_generation = 1;
        ws.pending_wrap_job = WrapJobKey { ws.wrap_generation, n, columns, key };
        // Earlier patches describe changes since an older text. The new job gets the current one,
        // so they would be counted twice.
        ws.wrap_patches.clear();
        if (start_job)
            start_job(whole ? whole() : nullptr, *ws.pending_wrap_job);
        out.started_job = true;
    }
    auto ranges = take_normalized_wrap_dirty_ranges(ws, n);
    std::size_t covered = 0;
    for (auto& r : ranges)
        covered += r.end - r.start;
    // The ranges have already been taken out of the state, so the flag has to carry the work over:
    // the next call starts a job instead.
    if (covered > dirty_reestimate_limit) {
        ws.wrap_dirty = true;
        return out;
    }
    // A job started in this call reads text that already contains these edits, so no patches are
    // needed for it.
    bool patching = !out.started_job && job_in_flight_for(ws, key, n);
    for (auto& r : ranges)
        for (std::size_t i = r.start; i < r.end; ++i) {
            std::uint32_t now = estimate_wrap_rows_for_line(line(i, scratch), columns);
            std::uint32_t old = std::max<std::uint32_t>(ws.rows_per_line[i], 1);
            if (now == old)
                continue;
            ws.rows_per_line[i] = now;
            out.changed = true;
            if (patching)
                push_interpolated_wrap_patch(ws, key, i, old, now);
        }
    return out;
}

// Accepts a result only if generation, width and line count match the pending job; otherwise it
// returns false and leaves the state as it was.
bool apply_wrap_job_result(
    WrapState& ws, const PendingWrapJob& key, std::vector<std::uint32_t> result)
{
    if (!ws.pending_wrap_job || ws.pending_wrap_job->generation != key.generation
        || ws.pending_wrap_job->width_key != key.width_key
        || ws.pending_wrap_job->line_count != key.line_count)
        return false;
    result.resize(key.line_count, 1);
    for (auto& r : result)
        r = std::max<std::uint32_t>(r, 1);
    for (const auto& patch : ws.wrap_patches) {
        if (patch.width_key != key.width_key)
            continue;
        for (std::size_t i = 0; i < patch.old_rows.size() && i < patch.new_rows.size()
             && patch.first_line + i < result.size();
             ++i) {
            auto& entry = result[patch.first_line + i];
            // Applies the difference and not the new count: if the job found 3 rows and a patch
            // says 2 became 5, the line gets 6. Several patches for one line therefore add up.
            // Signed arithmetic lets the sum drop below zero before the clamp.
            long long v
                = (long long)patch.new_rows[i] + (long long)entry - (long long)patch.old_rows[i];
            entry = std::uint32_t(
                std::clamp<long long>(v, 1, std::numeric_limits<std::uint32_t>::max()));
        }
    }
    ws.wrap_patches.clear();
    ws.rows_per_line = std::move(result);
    ws.pending_wrap_job.reset();
    std::size_t total = 0;
    for (auto r : ws.rows_per_line)
        total += r;
    ws.total_rows = std::max<std::size_t>(total, 1);
    return true;
}

// Empties the dirty list and returns sorted ranges that neither overlap nor touch: {2, 4}, {10,
// 12}, {3, 6} and {6, 7} become {2, 7} and {10, 12}. No line is then estimated or counted twice.
std::vector<LineRange> take_normalized_wrap_dirty_ranges(WrapState& ws, std::size_t line_count)
{
    auto ranges = std::exchange(ws.wrap_dirty_lines, {});
    for (auto& r : ranges)
        r.start = std::min(r.start, line_count), r.end = std::min(r.end, line_count);
    std::erase_if(ranges, [](const LineRange& r) { return r.start >= r.end; });
    auto less = [](const LineRange& a, const LineRange& b) {
        return a.start != b.start ? a.start < b.start : a.end < b.end;
    };
    std::stable_sort(ranges.begin(), ranges.end(), less);
    std::vector<LineRange> merged;
    for (auto& r : ranges) {
        if (!merged.empty() && r.start <= merged.back().end)
            merged.back().end = std::max(merged.back().end, r.end);
        else
            merged.push_back(r);
    }
    return merged;
}

void push_interpolated_wrap_patch(WrapState& ws, std::int32_t width_key, std::size_t line,
    std::uint32_t old_count, std::uint32_t new_count)
{
    if (old_count == new_count)
        return;
    if (!ws.wrap_patches.empty()) {
        auto& last = ws.wrap_patches.back();
        if (last.width_key == width_key && line == last.first_line + last.old_rows.size()) {
            last.old_rows.push_back(old_count);
            last.new_rows.push_back(new_count);
            return;
        }
    }
    // With the list full, the patches are dropped and the next refresh estimates everything again,
    // so no correction has to be kept.
    if (ws.wrap_patches.size() >= max_wrap_patches) {
        ws.wrap_patches.clear();
        ws.wrap_dirty = true;
        return;
    }
    ws.wrap_patches.push_back({ { old_count }, { new_count }, line, width_key });
}

// With an unchanged line count, only the touched range is queued for the next refresh. Otherwise
// line numbers have moved, so a running job's result and the patches no longer refer to the right
// lines and are discarded.
void note_wrap_edit(WrapState& ws, std::size_t new_line_count, LineRange touched)
{
    if (ws.rows_per_line.size() != new_line_count) {
        ws.rows_per_line.resize(new_line_count, 1);
        ws.wrap_dirty = true;
        ws.pending_wrap_job.reset();
        ws.wrap_patches.clear();
        return;
    }
    ws.wrap_dirty_lines.push_back(touched);
}

std::size_t wrapped_line_index_for_y(std::span<const float> tops, std::size_t laid_out, float y)
{
    std::size_t n = std::min(laid_out, tops.size());
    if (n == 0)
        return 0;
    auto end = tops.begin() + std::ptrdiff_t(n);
    auto it = std::partition_point(
        tops.begin(), end, [&](float t) { return text_truncation::total_cmp(t, y) <= 0; });
    std::size_t t = std::max<std::size_t>(std::size_t(it - tops.begin()), 1);
    return std::min(n - 1, t - 1);
}

} // namespace widget_kit::kit::text_input
