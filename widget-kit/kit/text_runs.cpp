/*
 * Turns styled byte ranges over a text into consecutive text runs that cover it from start to end,
 * with the base style filling the gaps. Ranges already in order, disjoint and on character
 * boundaries are used as given; others are first snapped, sorted and trimmed into that form. Run
 * lengths are byte counts and add up to the text size.
 */
#include "widget-kit/kit/text_runs.hpp"

#include <algorithm>

namespace widget_kit::kit {

namespace {

    // The clipping and boundary moves: the range to use, or nothing when it ends up empty.
    std::optional<ByteRange> snapped(std::string_view text, ByteRange r)
    {
        const std::size_t len = text.size();
        std::size_t e = std::min(r.end, len);
        // Tested before the boundary moves, so an empty range inside a multi-byte character stays
        // empty instead of growing to cover it.
        if (r.start >= e)
            return std::nullopt;
        std::size_t s = r.start;
        // Start moves back and end moves forward, so a partly covered character is styled whole:
        // over a two-byte character, [1, 2) becomes [0, 2).
        while (s > 0 && !is_char_boundary(text, s))
            --s;
        if (e < len)
            while (e < len && !is_char_boundary(text, e))
                ++e;
        if (s >= e)
            return std::nullopt;
        return ByteRange { s, e };
    }

    bool is_canonical(std::string_view text, std::span<const Highlight> hs)
    {
        std::size_t prev_end = 0;
        for (const auto& [r, style] : hs) {
            // Touching ranges pass, since a start may equal the previous end.
            if (r.start < prev_end || r.start >= r.end || r.end > text.size())
                return false;
            if (!is_char_boundary(text, r.start) || !is_char_boundary(text, r.end))
                return false;
            prev_end = r.end;
        }
        return true;
    }

} // namespace

ui::TextRun refined_run(const ui::TextStyle& base, const HighlightStyle* hs, std::size_t len)
{
    ui::TextRun run { len, base.font, base.color, base.background, base.underline,
        base.strikethrough };
    if (!hs)
        return run;
    if (hs->font_weight)
        run.font.weight = *hs->font_weight;
    if (hs->italic)
        run.font.italic = *hs->italic;
    if (hs->color)
        run.color = run.color.blend(*hs->color);
    // Fading comes after the blend, so it scales the alpha of the highlighted colour, not of the
    // base one.
    if (hs->fade_out)
        run.color.a *= 1 - std::clamp(*hs->fade_out, 0.0f, 1.0f);
    if (hs->background_color)
        run.background = hs->background_color;
    if (hs->underline)
        run.underline = hs->underline;
    if (hs->strikethrough)
        run.strikethrough = hs->strikethrough;
    return run;
}

std::vector<Highlight> sanitize_highlights(
    std::string_view text, std::span<const Highlight> highlights)
{
    std::vector<Highlight> kept;
    for (const auto& [r, style] : highlights)
        if (auto s = snapped(text, r))
            kept.emplace_back(*s, style);
    // Stable, so of two equal ranges the one given first comes first and wins below.
    std::stable_sort(kept.begin(), kept.end(), [](const Highlight& a, const Highlight& b) {
        return std::pair(a.first.start, a.first.end) < std::pair(b.first.start, b.first.end);
    });
    std::vector<Highlight> out;
    std::size_t last_end = 0;
    for (auto& [r, style] : kept) {
        // The earlier range keeps the shared bytes: [0, 5) and [3, 8) give [0, 5) and [5, 8),
        // while [2, 4) after [0, 5) is left empty and dropped.
        r.start = std::max(r.start, last_end);
        if (r.start < r.end) {
            last_end = r.end;
            out.emplace_back(r, std::move(style));
        }
    }
    return out;
}

std::vector<ui::TextRun> text_runs_for_highlights(
    std::string_view text, const ui::TextStyle& base, std::span<const Highlight> highlights)
{
    if (highlights.empty())
        return { refined_run(base, nullptr, text.size()) };
    // Declared out here because the span may point into it until the loop ends.
    std::vector<Highlight> cleaned;
    std::span<const Highlight> list = highlights;
    if (!is_canonical(text, highlights)) {
        cleaned = sanitize_highlights(text, highlights);
        list = cleaned;
    }
    std::vector<ui::TextRun> runs;
    // Each highlight adds at most a gap run and its own, plus one tail.
    runs.reserve(list.size() * 2 + 1);
    std::size_t cursor = 0;
    for (const auto& [range, style] : list) {
        auto r = snapped(text, range);
        if (!r || r->end <= cursor)
            continue;
        if (cursor < r->start)
            runs.push_back(refined_run(base, nullptr, r->start - cursor));
        runs.push_back(refined_run(base, &style, r->end - std::max(r->start, cursor)));
        cursor = r->end;
    }
    if (cursor < text.size())
        runs.push_back(refined_run(base, nullptr, text.size() - cursor));
    return runs;
}

} // namespace widget_kit::kit
