/*
 * Limits shaping to the lines of a text input that are in view. The pixel range becomes a line
 * window, text for it comes from the displayed string or is copied out of the rope, highlight runs
 * are fetched for the same lines, and a ShapedRows carries the result. The plain path counts one
 * row per line. The wrapped path first refreshes the estimated counts in input.wrap_state, then
 * overwrites them with measured ones while shaping, which can move the window once more. Both also
 * shape the caret's line when it lies outside the window.
 */
#include "widget-kit/kit/text_input/visible_rows.hpp"

#include "ui/scroll_handle.hpp"
#include "ui/text_system.hpp"
#include "widget-kit/kit/text_truncation/candidate.hpp"

#include <algorithm>
#include <cmath>

namespace widget_kit::kit::text_input {

namespace {

    // Zero, negative and NaN line heights become 1, so the window calculations never divide by
    // zero.
    float divisor(float h)
    {
        return h > 0 ? h : 1.f;
    }

    // Turns a row position into a line count. The negated test sends NaN to 0 along with zero and
    // negative values, and the cap keeps the cast defined, since converting a float beyond the
    // integer's range is undefined behaviour.
    std::size_t floor_lines(float v)
    {
        if (!(v > 0))
            return 0;
        return v > 1e15f ? std::size_t(1e15) : std::size_t(v);
    }

    std::size_t caret_line_of(std::span<const std::size_t> starts, std::size_t caret)
    {
        if (starts.empty())
            return 0;
        auto it = std::upper_bound(starts.begin(), starts.end(), caret);
        std::size_t line = it == starts.begin() ? 0 : std::size_t(it - starts.begin()) - 1;
        return std::min(line, starts.size() - 1);
    }

    // Runs of line i out of window runs of lines first.., when both offsets exist.
    const std::vector<ui::TextRun>* window_runs_of(const VisibleWindowTextRuns* w,
        std::size_t first, std::size_t i, std::vector<ui::TextRun>& scratch)
    {
        if (!w || i < first)
            return nullptr;
        // Offsets count from the window's first line and are read in pairs: line first + k owns
        // the runs from offsets[k] up to offsets[k + 1], so one entry beyond k has to exist.
        std::size_t k = i - first;
        if (k + 1 >= w->offsets.size())
            return nullptr;
        std::size_t a = w->offsets[k], b = w->offsets[k + 1];
        if (a > b || b > w->runs.size())
            return nullptr;
        // The returned pointer refers to scratch and holds its contents only until the next call
        // with the same vector.
        scratch.assign(w->runs.begin() + std::ptrdiff_t(a), w->runs.begin() + std::ptrdiff_t(b));
        return &scratch;
    }

    // Enough of a line for shaping: longer lines are cut to 4096 bytes with "…" anyway, so only
    // their first bytes (past that length, ending on a character boundary) are copied.
    constexpr std::size_t shaping_copy_limit = max_shaping_bytes + 4;

    void append_line_for_shaping(
        const TextModelSnapshot& snap, std::size_t s, std::size_t e, std::string& out)
    {
        // Needs s <= e, because the unsigned difference would otherwise wrap to a huge length.
        // rope_window_source clamps both ends to the text and relies on ascending starts for this.
        if (e - s <= shaping_copy_limit) {
            out += snap.slice(s, e).str();
            return;
        }
        // The slice ends on the boundary at or before the limit: still longer than 4096 bytes.
        out += snap.slice(s, s + shaping_copy_limit).str();
    }

    // Lines first..end (and an extra line) copied out of the rope, without the whole text.
    LineTextSource rope_window_source(const TextInput& input, std::span<const std::size_t> starts,
        std::size_t first, std::size_t end, std::optional<std::size_t> extra_line)
    {
        auto snap = input.model.snapshot();
        std::size_t len = snap.len();
        // After these two lines end is not below first, so the size passed to reserve cannot wrap.
        first = std::min(first, starts.size() - 1);
        end = std::max(std::min(end, starts.size()), first);
        auto line_end = [&](std::size_t i) {
            return i + 1 < starts.size() ? std::min(starts[i + 1], len) : len;
        };
        auto text = std::make_shared<std::string>();
        std::vector<std::size_t> rel;
        rel.reserve(end - first);
        for (std::size_t i = first; i < end; ++i) {
            // Where line first + i begins in the copy. It is taken from the copied size and not
            // from starts, because a long line may have been cut, which moves the lines after it
            // closer together.
            rel.push_back(text->size());
            append_line_for_shaping(snap, std::min(starts[i], len), line_end(i), *text);
        }
        std::optional<std::pair<std::size_t, std::string>> extra;
        // Inside the window the loop has already copied this line, so it is kept apart only when
        // it lies outside.
        if (extra_line && *extra_line < starts.size()
            && (*extra_line < first || *extra_line >= end)) {
            std::string line;
            append_line_for_shaping(
                snap, std::min(starts[*extra_line], len), line_end(*extra_line), line);
            extra.emplace(*extra_line, std::move(line));
        }
        return LineTextSource::window(
            std::move(text), std::move(rel), first, end, std::move(extra));
    }

} // namespace

// Shifts the viewport into the element's coordinates and intersects the two. An element at y 100
// with height 500 and a viewport at y 150 with height 200 give t = 50 and b = 250, so {50, 250}.
// Without any overlap the result is the full element height, not an empty range.
std::pair<float, float> visible_window(ui::Bounds element, const ui::ScrollHandle* container)
{
    float h = std::max(element.size.height, 0.f);
    std::pair<float, float> def { 0.f, h };
    if (!container)
        return def;
    ui::Bounds vp = container->bounds();
    float t = vp.origin.y - element.origin.y;
    float b = std::max(vp.origin.y + vp.size.height - element.origin.y, 0.f);
    float top = std::max(t, 0.f), bottom = std::min(b, h);
    if (bottom > top)
        return { top, bottom };
    return def;
}

// With top 1000, bottom 1400, line height 20 and 200 lines, f is 50, so first is 26 and end is 70
// + 25 = 95. The clamps keep the window at one line or more, even for an empty text or a position
// below the last line.
LineWindow highlight_line_window(float top, float bottom, float line_height, std::size_t n)
{
    n = std::max<std::size_t>(n, 1);
    float h = divisor(line_height);
    std::size_t f = floor_lines(std::floor(top / h));
    std::size_t first = std::min(f > 24 ? f - 24 : 0, n - 1);
    std::size_t end = std::min(floor_lines(std::ceil(bottom / h)) + 25, n);
    return { first, std::max(end, first + 1) };
}

ByteRange highlight_byte_window(
    std::span<const std::size_t> starts, LineWindow lines, std::size_t len)
{
    // An index past the last line maps to the end of the text, so a window that includes the last
    // line ends at len.
    auto at = [&](std::size_t i) { return i < starts.size() ? std::min(starts[i], len) : len; };
    return { at(lines.first), at(lines.second) };
}

// Works like highlight_line_window with smaller margins: top 1000, bottom 1400, line height 20 and
// 200 lines give {48, 73}. For single-line input the pixel range is ignored.
LineWindow plain_line_window(
    float top, float bottom, float line_height, std::size_t n, bool multiline)
{
    n = std::max<std::size_t>(n, 1);
    if (!multiline)
        return { 0, n };
    float h = divisor(line_height);
    std::size_t f = floor_lines(std::floor(top / h));
    std::size_t first = std::min(f > 2 ? f - 2 : 0, n - 1);
    std::size_t end = std::min(floor_lines(std::ceil(bottom / h)) + 3, n);
    return { first, std::max(end, first + 1) };
}

// Finds the lines touching the view, widened by two row heights on both sides. With tops {0, 20,
// 80, 100, 120}, line height 20, top 110 and bottom 115, t is 70 and b is 155. Two tops are at or
// above 70, so first is 1, the line spanning 20 to 80, and end is 5.
LineWindow visible_wrapped_line_range(std::span<const float> tops, std::size_t,
    std::size_t rows_len, float line_height, float top, float bottom)
{
    if (rows_len == 0)
        return { 0, 0 };
    std::size_t c = std::min(rows_len, tops.size());
    if (c == 0)
        return { 0, 0 };
    float margin = line_height > 0 ? 2 * line_height : 2.f;
    float t = std::max(top - margin, 0.f);
    float b = std::max(bottom + margin, t);
    auto first_c = tops.begin(), end_c = tops.begin() + std::ptrdiff_t(c);
    // A binary search, so the tops must ascend. compute_row_tops ensures that for a positive line
    // height, as it counts at least one row per line.
    auto count_le = [&](float y) {
        return std::size_t(std::partition_point(first_c, end_c, [&](float v) {
            return text_truncation::total_cmp(v, y) <= 0;
        }) - first_c);
    };
    std::size_t n_top = count_le(t);
    // The last line starting at or above t is the one covering it, however many rows it has.
    // Starting one later would lose a tall line whose first row is above the view.
    std::size_t first = std::min(n_top > 0 ? n_top - 1 : 0, c - 1);
    std::size_t end = std::max(count_le(b), first + 1);
    return { first, end };
}

// Adds up the heights of the lines above: rows {1, 3, 1} with h = 20 give {0, 20, 80}. Lines
// without a count keep top 0, which would break the ascending order, so visible_wrapped_line_range
// reads no more than rows_len entries.
std::vector<float> compute_row_tops(
    std::span<const std::uint32_t> rows, std::size_t line_count, float h)
{
    std::vector<float> tops(line_count, 0.f);
    std::size_t n = std::min(rows.size(), line_count);
    float y = 0;
    for (std::size_t i = 0; i < n; ++i) {
        tops[i] = y;
        y += float(std::max<std::uint32_t>(rows[i], 1)) * h;
    }
    return tops;
}

std::pair<ui::WrappedLine, std::uint32_t> shape_wrapped_row(std::size_t line, std::string_view text,
    std::span<const std::size_t> line_starts, float wrap_width,
    const std::vector<ui::TextRun>* runs, const ShapingStyle& style, ui::TextSystem& ts)
{
    std::size_t start = line < line_starts.size() ? line_starts[line] : 0;
    return shape_wrapped_line(
        start, line_slice(text, line_starts, line), wrap_width, runs, style, ts);
}

std::pair<ui::WrappedLine, std::uint32_t> shape_wrapped_line(std::size_t start,
    std::string_view slice, float wrap_width, const std::vector<ui::TextRun>* runs,
    const ShapingStyle& style, ui::TextSystem& ts)
{
    auto shaping = build_shaping_text(slice);
    // An empty line still takes up one row, so it reports 1 without calling the text system.
    if (shaping->empty())
        return { ui::WrappedLine(), 1 };
    // Declared outside the branch because runs may point at it until shape_text returns.
    std::vector<ui::TextRun> own;
    if (!runs) {
        own = runs_for_line(
            style.font, style.color, start, shaping->size(), style.highlights.get());
        runs = &own;
    }
    auto wrapped = ts.shape_text(*shaping, style.font_px, *runs, wrap_width);
    auto rows = std::uint32_t(std::max<std::size_t>(wrapped.rows().size(), 1));
    return { std::move(wrapped), rows };
}

// Replaces bytes, not characters: a two-byte character gives two stars. Line starts computed for
// the text therefore hold for its mask as well.
std::string mask_text(std::string_view text)
{
    std::string out(text.size(), '*');
    for (std::size_t i = 0; i < text.size(); ++i)
        if (text[i] == '\n' || text[i] == '\r')
            out[i] = text[i];
    return out;
}

// Shapes the window through the row cache in input.layout_state, which lasts beyond this call.
// Entry k of the resulting lines is line first_line + k, not line k.
ShapedRows shape_plain_rows(
    TextInput& input, const DisplayText& display, const RowShapingRequest& req)
{
    const auto& starts = *display.starts;
    std::size_t n = display.line_count();
    auto [first, end] = plain_line_window(req.top, req.bottom, req.line_height, n, input.multiline);
    std::size_t caret_line = caret_line_of(starts, req.caret);

    LineTextSource source;
    if (display.text) {
        source = LineTextSource::whole(display.text, display.starts);
    } else {
        // The own text: copy only the window's lines (and the caret's line) out of the rope.
        source = rope_window_source(input, starts, first, end, caret_line);
    }

    auto window_runs = streamed_highlight_runs_for_visible_window(
        input.highlight_state, source, starts, n, first, end, req.style, req.style.highlights);
    PlainLineLayouts plain;
    plain.line_count = n;
    plain.first_line = first;
    plain.lines.reserve(end - first);
    std::vector<ui::TextRun> scratch;
    auto& cache = input.layout_state.shaped_rows;
    for (std::size_t i = first; i < end; ++i) {
        const auto* runs = window_runs_of(window_runs.get(), first, i, scratch);
        ShapingLine line { source.line_text(i), i, i < starts.size() ? starts[i] : 0 };
        plain.lines.push_back(shape_plain_line_cached(cache, req.ts, line,
            runs ? *runs : std::vector<ui::TextRun> {}, runs != nullptr, req.style));
    }
    // The fetched runs cover the window only, so none are passed for the caret's line. The index
    // is in range: with no starts, caret_line is 0 and the window is {0, 1}, which skips this
    // branch.
    if (caret_line < first || caret_line >= end) {
        ShapingLine line { source.line_text(caret_line), caret_line, starts[caret_line] };
        plain.caret_line_index = caret_line;
        plain.caret_line = shape_plain_line_cached(cache, req.ts, line, {}, false, req.style);
    }
    ShapedRows out;
    out.layout.value = std::move(plain);
    out.visible = { first, end };
    return out;
}

// The order matters: counts are refreshed first, row tops follow from the counts, the tops choose
// which lines to shape, and shaping then corrects the counts. Estimates use the rounded width,
// while shaping uses the exact one.
ShapedRows shape_wrapped_rows(
    TextInput& input, const DisplayText& display, const RowShapingRequest& req)
{
    auto& ws = input.wrap_state;
    const auto& starts = *display.starts;
    std::size_t n = display.line_count();
    float w = std::max(req.width, 0.f);
    float rounded = std::round(w);
    std::int32_t key = wrap_width_key(rounded);
    auto snap = input.model.snapshot();
    // Lines come from the displayed text, or straight from the rope for the input's own text.
    LineReader line_text = [&](std::size_t i, std::string& scratch) -> std::string_view {
        if (display.text)
            return line_slice(*display.text, starts, i);
        // A last line that begins at the very end of the text has no bytes and is answered without
        // reading the rope.
        if (i >= starts.size() || starts[i] >= snap.len())
            return {};
        std::size_t end = i + 1 < starts.size() ? starts[i + 1] : snap.len();
        scratch.clear();
        auto chunks = snap.rope().chunks_in_range(starts[i], end);
        for (std::string_view piece; chunks.next(piece);)
            scratch += piece;
        // scratch holds just this line, so its one start is 0. The view reads from scratch and
        // must be used before the next call.
        return line_slice(scratch, std::vector<std::size_t> { 0 }, 0);
    };
    // Deferred because it asks for the entire text; maybe_recompute_wrap_rows calls it only when
    // it starts a job.
    auto whole = [&]() -> SharedText { return display.text ? display.text : input.text(); };
    auto refresh = maybe_recompute_wrap_rows(
        ws, line_text, whole, starts.size(), rounded, req.style.font_px, req.start_job);
    bool changed = refresh.changed;
    // True only for a job that was already running before this call and has the same width and
    // line count.
    bool patching = !refresh.started_job && job_in_flight_for(ws, key, n);

    float h = req.line_height;
    auto tops = compute_row_tops(ws.rows_per_line, n, h);
    auto [a, b] = ws.rows_per_line.empty()
        ? LineWindow { 0, 0 }
        : visible_wrapped_line_range(tops, n, ws.rows_per_line.size(), h, req.top, req.bottom);
    WrappedLineLayouts wrapped;
    // Reuse the last frame's line slots (a text of 100,000 lines needs as many), emptied: the
    // last layout is replaced by this one when it is painted.
    auto* last = input.layout_state.last_layout
        ? std::get_if<WrappedLineLayouts>(&input.layout_state.last_layout->value)
        : nullptr;
    if (last && last->lines.size() == n) {
        // Taking the lines out leaves the old layout hollow, so it is dropped below. last points
        // into it and must not be used after that reset.
        wrapped.lines = std::move(last->lines);
        for (auto& l : wrapped.lines)
            if (!l.rows().empty())
                l = ui::WrappedLine();
        input.layout_state.last_layout.reset();
    } else {
        wrapped.lines.assign(n, ui::WrappedLine());
    }
    // Marks what this call has shaped, the caret's line included, so the second pass does not
    // repeat it.
    std::vector<bool> shaped(n, false);
    std::vector<ui::TextRun> scratch;
    auto start_of = [&](std::size_t i) { return i < starts.size() ? starts[i] : 0; };

    // Shapes a range into slots indexed by absolute line number and writes the measured row counts
    // over the estimates. The text source and the runs are built for this same range, which is why
    // run lookups take from as their first line.
    auto shape_range = [&](std::size_t from, std::size_t to, bool only_unshaped) {
        auto source = display.text ? LineTextSource::whole(display.text, display.starts)
                                   : rope_window_source(input, starts, from, to, std::nullopt);
        auto runs = streamed_highlight_runs_for_visible_window(
            input.highlight_state, source, starts, n, from, to, req.style, req.style.highlights);
        for (std::size_t i = from; i < to && i < n; ++i) {
            if (only_unshaped && shaped[i])
                continue;
            const auto* r = window_runs_of(runs.get(), from, i, scratch);
            auto [line, rows]
                = shape_wrapped_line(start_of(i), source.line_text(i), w, r, req.style, req.ts);
            if (i < ws.rows_per_line.size()) {
                std::uint32_t old = std::max<std::uint32_t>(ws.rows_per_line[i], 1);
                if (rows != old) {
                    changed = true;
                    // A job's result replaces rows_per_line as a whole. The patch lets
                    // apply_wrap_job_result carry this correction over to the new counts.
                    if (patching)
                        push_interpolated_wrap_patch(ws, key, i, old, rows);
                    ws.rows_per_line[i] = rows;
                }
            }
            wrapped.lines[i] = std::move(line);
            shaped[i] = true;
        }
    };
    changed = false;
    shape_range(a, b, false);
    std::size_t caret_line = caret_line_of(starts, req.caret);
    if (caret_line < a || caret_line >= b) {
        auto caret_source = display.text
            ? LineTextSource::whole(display.text, display.starts)
            : rope_window_source(input, starts, caret_line, caret_line + 1, std::nullopt);
        // Null runs make shape_wrapped_line build them from the highlight list, as no run window
        // was fetched for this line.
        auto [line, rows] = shape_wrapped_line(start_of(caret_line),
            caret_source.line_text(caret_line), w, nullptr, req.style, req.ts);
        if (caret_line < ws.rows_per_line.size()
            && rows != std::max<std::uint32_t>(ws.rows_per_line[caret_line], 1)) {
            if (patching)
                push_interpolated_wrap_patch(
                    ws, key, caret_line, ws.rows_per_line[caret_line], rows);
            ws.rows_per_line[caret_line] = rows;
            changed = true;
        }
        wrapped.lines[caret_line] = std::move(line);
        shaped[caret_line] = true;
    }
    changed = changed || refresh.changed;
    if (changed) {
        // One catch-up pass: the counts just measured move the rows below them.
        tops = compute_row_tops(ws.rows_per_line, n, h);
        // If a line estimated at 1 row measured 4 with h = 20, the lines after it move down by 60.
        // Smaller counts pull further lines into view, and those are the ones the second pass has
        // to shape.
        std::tie(a, b)
            = visible_wrapped_line_range(tops, n, ws.rows_per_line.size(), h, req.top, req.bottom);
        shape_range(a, b, true);
    }
    std::size_t total = 0;
    for (auto r : ws.rows_per_line)
        total += std::max<std::uint32_t>(r, 1);
    if (ws.rows_per_line.empty())
        total = 1;
    wrapped.row_tops = std::move(tops);
    wrapped.rows = ws.rows_per_line;
    ShapedRows out;
    out.layout.value = std::move(wrapped);
    out.visible = { a, b };
    // The total is paired with the rounded width it was counted for.
    out.wrap_rows = std::pair<std::size_t, float> { total, rounded };
    return out;
}

// input.truncation must be set, as it is dereferenced without a check. The result is always the
// single line {0, 1}.
ShapedRows shape_truncated_row(TextInput& input, const DisplayText& display,
    const RowShapingRequest& req, const ui::TextStyle& text_style)
{
    ui::TextStyle style = text_style;
    style.color = req.style.color;
    // Only a view: the list stays owned by req.style, and without one the span is empty.
    std::span<const Highlight> highlights;
    if (req.style.highlights)
        highlights = *req.style.highlights;
    auto text = display.text ? display.text : input.text();
    auto layout
        = text_truncation::shape_truncated_line_cached_with_path_anchor({ req.ts, req.rem_size },
            style, text, *input.truncation, highlights, std::max(req.width, 0.f), std::nullopt);
    ShapedRows out;
    out.layout.value = layout;
    out.visible = { 0, 1 };
    return out;
}

} // namespace widget_kit::kit::text_input
