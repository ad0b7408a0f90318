/*
 * Cuts text into lines, shapes them through a cache, and maps between x positions and source
 * offsets on a truncated line. Line starts found in one scan let a line be sliced as a view
 * without its terminator, and an over-long line is cut and given an ellipsis before shaping. The
 * two truncation mappings walk the same segments in opposite directions, so a change to how one
 * treats the edges of elided text must be matched in the other.
 */
#include "widget-kit/kit/text_input/shaping.hpp"

#include "ui/text_system.hpp"
#include "widget-kit/kit/text_input/highlight.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace widget_kit::kit::text_input {

namespace {

    // A byte of the form 10xxxxxx continues a UTF-8 character, so an index in front of one would
    // split it.
    bool on_boundary(std::string_view text, std::size_t i)
    {
        return i == 0 || i == text.size()
            || (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80);
    }

    // Drops one trailing "\n" and a "\r" before it (when the line is longer than the "\n").
    std::string_view strip_terminator(std::string_view s)
    {
        if (!s.empty() && s.back() == '\n') {
            s.remove_suffix(1);
            if (!s.empty() && s.back() == '\r')
                s.remove_suffix(1);
        }
        return s;
    }

    std::string_view slice_line(std::string_view text, std::span<const std::size_t> starts,
        std::size_t line, std::size_t base)
    {
        if (line >= starts.size())
            return {};
        std::size_t start = starts[line] - std::min(starts[line], base);
        if (start >= text.size())
            return {};
        std::size_t end = line + 1 < starts.size()
            ? std::min(starts[line + 1] - std::min(starts[line + 1], base), text.size())
            : text.size();
        // Starts that do not fit the text, being out of order or inside a character, give an empty
        // line.
        if (end < start || !on_boundary(text, start) || !on_boundary(text, end))
            return {};
        return strip_terminator(text.substr(start, end - start));
    }

} // namespace

// The result has at least one entry, and a final newline opens an empty last line: "ab\n" gives 0
// and 3.
std::vector<std::size_t> compute_line_starts(std::string_view text)
{
    std::vector<std::size_t> starts { 0 };
    for (std::size_t i = text.find('\n'); i != std::string_view::npos; i = text.find('\n', i + 1))
        starts.push_back(i + 1);
    return starts;
}

std::string_view line_slice(
    std::string_view text, std::span<const std::size_t> line_starts, std::size_t line)
{
    return slice_line(text, line_starts, line, 0);
}

LineTextSource LineTextSource::whole(
    std::shared_ptr<const std::string> text, std::shared_ptr<const std::vector<std::size_t>> starts)
{
    LineTextSource s;
    s.text_ = std::move(text);
    s.whole_starts_ = std::move(starts);
    return s;
}

LineTextSource LineTextSource::window(std::shared_ptr<const std::string> text,
    std::vector<std::size_t> starts, std::size_t first, std::size_t last,
    std::optional<std::pair<std::size_t, std::string>> extra)
{
    LineTextSource s;
    s.text_ = std::move(text);
    s.window_starts_ = std::move(starts);
    s.first_ = first;
    s.last_ = last;
    s.is_window_ = true;
    s.extra_ = std::move(extra);
    return s;
}

// The extra line wins over the window and the whole text. The view points into strings the source
// holds, so it must not outlive the source.
std::string_view LineTextSource::line_text(std::size_t line) const
{
    if (extra_ && extra_->first == line)
        return strip_terminator(extra_->second);
    if (!text_)
        return {};
    if (!is_window_)
        return whole_starts_ ? slice_line(*text_, *whole_starts_, line, 0) : std::string_view {};
    if (line < first_ || line >= last_)
        return {};
    return slice_line(*text_, window_starts_, line - first_, 0);
}

std::string ShapingSliceInfo::to_owned_string() const
{
    std::string s(source.substr(0, kept));
    if (cut)
        s += text_truncation::kEllipsis;
    return s;
}

ShapingSliceInfo shaping_slice_info(std::string_view line)
{
    if (line.size() <= max_shaping_bytes)
        return { line, line.size(), line.size(), false };
    // Three bytes are kept back for the ellipsis, so the result stays within the limit; stepping
    // back to a boundary keeps a multi-byte character whole.
    std::size_t kept = max_shaping_bytes - 3;
    while (kept > 0 && !on_boundary(line, kept))
        --kept;
    return { line, kept, kept + 3, true };
}

std::shared_ptr<const std::string> build_shaping_text(std::string_view line)
{
    return std::make_shared<const std::string>(shaping_slice_info(line).to_owned_string());
}

std::int32_t rounded_font_px(float px)
{
    if (std::isnan(px))
        return 0;
    float r = std::round(px);
    // As a float the limit is 2147483648, one above the largest int32, so equality must be caught
    // too: converting that value would be undefined.
    if (r >= float(std::numeric_limits<std::int32_t>::max()))
        return std::numeric_limits<std::int32_t>::max();
    if (r <= float(std::numeric_limits<std::int32_t>::min()))
        return std::numeric_limits<std::int32_t>::min();
    return std::int32_t(r);
}

ui::ShapedLine shape_plain_line_cached(ShapedLineCache& cache, ui::TextSystem& ts,
    const ShapingLine& line, std::span<const ui::TextRun> runs, bool have_runs,
    const ShapingStyle& style)
{
    // A hit returns the earlier shape whatever text, runs or style come with the call, so an entry
    // holds good only while those stay the same.
    ShapedRowCacheKey key { line.line, rounded_font_px(style.font_px) };
    if (auto it = cache.find(key); it != cache.end())
        return it->second;
    auto text = build_shaping_text(line.text);
    ui::ShapedLine shaped;
    if (have_runs) {
        shaped = ts.shape_line(*text, style.font_px, runs);
    } else {
        auto own = runs_for_line(
            style.font, style.color, line.start, text->size(), style.highlights.get());
        shaped = ts.shape_line(*text, style.font_px, own);
    }
    cache.insert_or_assign(key, shaped);
    // Past the limit the whole cache goes, the new entry included; the caller still gets the local
    // copy.
    if (cache.size() > shaped_line_cache_limit)
        cache.clear();
    return shaped;
}

std::size_t truncated_line_source_offset_for_x(
    const TruncationProjection& projection, const ui::ShapedLine& line, float x)
{
    // Written as a negation so that NaN becomes 0 along with negative values.
    if (!(x > 0))
        x = 0;
    std::size_t d = line.closest_index_for_x(x);
    auto segments = projection.segments();
    for (const auto& seg : segments) {
        if (seg.kind != text_truncation::SegmentKind::Elided)
            continue;
        if (d < seg.display.start || d > seg.display.end)
            continue;
        float x0 = line.x_for_index(seg.display.start), x1 = line.x_for_index(seg.display.end);
        // Hidden text has no positions of its own on screen, so the ellipsis's midpoint picks a
        // side: with source 4 to 16 shown at display 4 to 7, the left half gives 4 and the right
        // half 16.
        return x > (x0 + x1) / 2 ? seg.source.end : seg.source.start;
    }
    d = std::min(d, projection.display_len);
    std::optional<std::size_t> best;
    for (const auto& seg : segments) {
        if (d < seg.display.start || d > seg.display.end)
            continue;
        std::size_t v = seg.kind == text_truncation::SegmentKind::Elided
            ? seg.source.start
            : seg.source.start + (d - seg.display.start);
        // Adjoining segments both contain their shared edge; the smaller offset wins, whatever
        // their order.
        best = best ? std::min(*best, v) : v;
    }
    return best.value_or(projection.source_len);
}

float truncated_line_x_for_source_offset(
    const TruncationProjection& projection, const ui::ShapedLine& line, std::size_t offset)
{
    auto segments = projection.segments();
    std::optional<std::size_t> display;
    for (const auto& seg : segments) {
        if (seg.kind != text_truncation::SegmentKind::Elided)
            continue;
        if (offset < seg.source.start || offset > seg.source.end)
            continue;
        std::size_t mid = seg.source.start + (seg.source.end - seg.source.start) / 2;
        // An offset inside hidden text moves to the nearer edge of the ellipsis: for source 4 to
        // 16 the midpoint is 10, so 10 goes to its start and 11 to its end.
        display = offset <= mid ? seg.display.start : seg.display.end;
        break;
    }
    if (!display) {
        // Offsets past the end are clamped first. In shown text the distance from the segment's
        // start carries over: source 18, in a segment from 16 shown at display 7, lands on 9.
        std::size_t q = std::min(offset, projection.source_len);
        for (const auto& seg : segments) {
            if (q < seg.source.start || q > seg.source.end)
                continue;
            std::size_t v;
            if (seg.kind == text_truncation::SegmentKind::Elided)
                v = q == seg.source.end && q != seg.source.start ? seg.display.end
                                                                 : seg.display.start;
            else
                v = seg.display.start + (q - seg.source.start);
            display = display ? std::min(*display, v) : v;
        }
    }
    return line.x_for_index(display.value_or(projection.display_len));
}

} // namespace widget_kit::kit::text_input
