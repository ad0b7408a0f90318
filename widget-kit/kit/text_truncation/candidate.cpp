/*
 * Looks for the widest shortened form of a line that still fits. Each search describes a try as a
 * plan of source ranges, candidate_from_segments turns it into display text, projection and moved
 * highlights, and measure_candidate shapes that to get its width. The searches assume that keeping
 * more characters never makes a line narrower, which lets them halve a range or move two indexes
 * in one direction. Cuts they choose come from char_boundaries, so no multi-byte character is
 * split. The last resort is a bare ellipsis, returned without being measured, so it can be wider
 * than the limit.
 */
#include "widget-kit/kit/text_truncation/candidate.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

namespace widget_kit::kit::text_truncation {

std::strong_ordering total_cmp(float a, float b)
{
    auto key = [](float f) {
        std::int32_t bits = std::bit_cast<std::int32_t>(f);
        // The signed shift gives all ones for a negative float and the unsigned shift then clears
        // the top bit, so the xor flips the lower 31 bits of negatives only, and larger magnitudes
        // sort lower. For -0.0 the key becomes -1, just below the 0 of +0.0.
        return bits ^ std::int32_t(std::uint32_t(bits >> 31) >> 1);
    };
    return key(a) <=> key(b);
}

std::vector<std::size_t> char_boundaries(std::string_view text)
{
    // Both ends are included, so n characters give n + 1 entries: "aé" gives 0, 1, 3. An empty
    // text gives 0 twice; a test for fewer than three entries therefore catches texts of at most
    // one character.
    std::vector<std::size_t> b { 0 };
    for (std::size_t i = 1; i < text.size(); ++i)
        if (is_char_boundary(text, i))
            b.push_back(i);
    b.push_back(text.size());
    return b;
}

namespace candidate {

    namespace {

        bool by_range(const Highlight& a, const Highlight& b)
        {
            return std::pair(a.first.start, a.first.end) < std::pair(b.first.start, b.first.end);
        }

        // Lowest kept source start and highest kept source end.
        std::optional<ByteRange> kept_span(const CandidateLayout& c)
        {
            std::optional<ByteRange> span;
            for (const auto& s : c.projection->segments()) {
                if (s.kind != SegmentKind::Kept)
                    continue;
                // The first kept segment seeds the span. Without one the result stays empty, which
                // the comparison below counts as length 0 at the greatest distance.
                if (!span)
                    span = s.source;
                span->start = std::min(span->start, s.source.start);
                span->end = std::max(span->end, s.source.end);
            }
            return span;
        }

    } // namespace

    std::size_t kept_bytes(const CandidateLayout& c)
    {
        std::size_t n = 0;
        for (const auto& s : c.projection->segments())
            if (s.kind == SegmentKind::Kept)
                n += s.source.end - s.source.start;
        return n;
    }

    std::vector<Highlight> remap_highlights(
        std::span<const ProjectionSegment> segments, std::span<const Highlight> highlights)
    {
        std::vector<Highlight> out;
        for (const auto& seg : segments) {
            if (seg.kind != SegmentKind::Kept)
                continue;
            // A highlight reaching over an elided part is cut into one piece for each kept segment
            // it touches. With source 0-3 kept, 3-8 elided and 8-10 kept, the last segment is
            // displayed at 6-8, so a highlight 2-9 becomes 2-3 and 6-7. The ellipsis gets no piece
            // and takes the base style.
            for (const auto& [r, style] : highlights) {
                const std::size_t a = std::max(r.start, seg.source.start),
                                  b = std::min(r.end, seg.source.end);
                if (a >= b)
                    continue;
                out.emplace_back(ByteRange { seg.display.start + (a - seg.source.start),
                                     seg.display.start + (b - seg.source.start) },
                    style);
            }
        }
        std::stable_sort(out.begin(), out.end(), by_range);
        return out;
    }

    // The plan lists its parts in display order and may hold at most four, the number of slots in
    // the projection. Its ranges must lie on character boundaries inside the text, since the bytes
    // are copied as they are.
    CandidateLayout candidate_from_segments(std::string_view text, std::span<const PlanPart> plan,
        std::span<const Highlight> highlights)
    {
        auto display = std::make_shared<std::string>();
        auto projection = std::make_shared<TruncationProjection>();
        projection->source_len = text.size();
        bool elided = false;
        for (const auto& part : plan) {
            const std::size_t d0 = display->size();
            if (part.kind == SegmentKind::Kept) {
                display->append(
                    text.substr(part.source.start, part.source.end - part.source.start));
            } else {
                display->append(kEllipsis);
                elided = true;
            }
            projection->inline_segments[projection->segment_count++]
                = { part.kind, part.source, { d0, display->size() } };
        }
        projection->display_len = display->size();
        CandidateLayout c;
        // Has to come before the projection is moved into the candidate, because it reads the
        // segments just built.
        c.highlights = remap_highlights(projection->segments(), highlights);
        c.text = std::move(display);
        c.projection = std::move(projection);
        c.has_ellipsis = elided;
        return c;
    }

    CandidateLayout ellipsis_only_candidate(std::size_t source_len)
    {
        auto projection = std::make_shared<TruncationProjection>();
        projection->source_len = source_len;
        projection->display_len = kEllipsis.size();
        // The whole source maps to the ellipsis bytes, so display and source offsets stay related
        // even when no text is left.
        projection->inline_segments[0]
            = { SegmentKind::Elided, { 0, source_len }, { 0, kEllipsis.size() } };
        projection->segment_count = 1;
        return { {}, std::make_shared<const std::string>(kEllipsis), std::move(projection), true };
    }

    CandidateLayout candidate_with_focus_window(
        std::string_view text, std::span<const Highlight> highlights, std::size_t s, std::size_t e)
    {
        std::vector<PlanPart> plan;
        // Elided parts are added only where text is really dropped, because
        // candidate_from_segments writes an ellipsis even for an empty range. A window over the
        // whole text thus shows none.
        if (s > 0)
            plan.push_back({ SegmentKind::Elided, { 0, s } });
        plan.push_back({ SegmentKind::Kept, { s, e } });
        if (e < text.size())
            plan.push_back({ SegmentKind::Elided, { e, text.size() } });
        return candidate_from_segments(text, plan, highlights);
    }

    float measure_candidate(const Measurer& m, const CandidateLayout& c)
    {
        // The highlight styles take part in the shaping because a heavier weight or a slant can
        // change the width; measuring in the base style alone could accept a line that is too wide
        // once drawn.
        auto runs = text_runs_for_highlights(*c.text, m.style, c.highlights);
        return m.text_system.shape_line(*c.text, m.font_size, runs).width();
    }

    CandidateLayout truncate_at_edge(const Measurer& m, std::string_view text,
        std::span<const Highlight> highlights, bool keep_head)
    {
        const auto b = char_boundaries(text);
        const std::size_t n = b.size(), len = text.size();
        if (n < 3)
            return ellipsis_only_candidate(len);
        std::optional<CandidateLayout> best;
        // lo is the largest count of kept characters known to fit, hi the largest still possible.
        // With five characters, 3 is tried first; if it fits, 5 is next, and if that fails, hi
        // drops to 4 and 4 is tried last.
        std::size_t lo = 0, hi = n - 1;
        while (lo < hi) {
            const std::size_t mid = lo + (hi - lo) / 2, k = mid + 1;
            PlanPart plan[2];
            if (keep_head) {
                plan[0] = { SegmentKind::Kept, { 0, b[k] } };
                plan[1] = { SegmentKind::Elided, { b[k], len } };
            } else {
                // Counts k characters back from the end: with six boundaries and k = 2 the tail
                // starts at b[3].
                plan[0] = { SegmentKind::Elided, { 0, b[n - 1 - k] } };
                plan[1] = { SegmentKind::Kept, { b[n - 1 - k], len } };
            }
            auto c = candidate_from_segments(text, plan, highlights);
            if (fits(measure_candidate(m, c), m.max_width)) {
                // k is above every count that fitted before, so the latest success is also the
                // longest and needs no comparison.
                best = std::move(c);
                lo = k;
            } else {
                hi = mid;
            }
        }
        return best ? std::move(*best) : ellipsis_only_candidate(len);
    }

    // A greater result means a better candidate: first the wider one, then the longer kept span,
    // then the one centered closer to the reference, and last the one that starts earlier.
    std::strong_ordering compare_focus_measured_candidates(
        const MeasuredCandidate& a, const MeasuredCandidate& b, ByteRange r)
    {
        if (auto c = total_cmp(a.width, b.width); c != 0)
            return c;
        const auto sa = kept_span(a.candidate), sb = kept_span(b.candidate);
        auto span_len = [](const std::optional<ByteRange>& s) { return s ? s->end - s->start : 0; };
        if (auto c = span_len(sa) <=> span_len(sb); c != 0)
            return c;
        constexpr std::size_t kMax = std::numeric_limits<std::size_t>::max();
        auto distance = [&](const std::optional<ByteRange>& s) {
            if (!s)
                return kMax;
            // The sums are doubled centers, so no half byte is lost to rounding. For the reference
            // 4-6 the sum is 10; a window 2-8 has distance 0 and 3-9 has 2, so the first wins.
            const std::size_t x = s->start + s->end, y = r.start + r.end;
            return x > y ? x - y : y - x;
        };
        if (auto c = distance(sb) <=> distance(sa); c != 0)
            return c; // smaller is better
        auto lo = [&](const std::optional<ByteRange>& s) { return s ? s->start : kMax; };
        return lo(sb) <=> lo(sa);
    }

    // The starts must run from right to left and the ends from left to right. j begins at the
    // farthest end and only moves back, since an end too far for one start is also too far for an
    // earlier one. This takes about one measurement per start and per end instead of one per pair.
    std::optional<MeasuredCandidate> maximize_focus_window_candidate(const Measurer& m,
        std::string_view text, std::span<const Highlight> highlights,
        std::span<const std::size_t> starts, std::span<const std::size_t> ends, ByteRange reference)
    {
        if (starts.empty() || ends.empty())
            return std::nullopt;
        std::optional<MeasuredCandidate> best;
        std::size_t j = ends.size() - 1;
        for (std::size_t s : starts) {
            for (;;) {
                const std::size_t e = ends[j];
                if (s < e) {
                    auto c = candidate_with_focus_window(text, highlights, s, e);
                    const float w = measure_candidate(m, c);
                    if (fits(w, m.max_width)) {
                        MeasuredCandidate mc { std::move(c), w };
                        if (!best || compare_focus_measured_candidates(mc, *best, reference) > 0)
                            best = std::move(mc);
                        break;
                    }
                }
                // Even the nearest end does not fit this start, and the remaining starts would
                // only widen the window, so the search is over.
                if (j == 0)
                    return best;
                --j;
            }
        }
        return best;
    }

} // namespace candidate

CandidateLayout middle_candidate(
    const Measurer& m, std::string_view text, std::span<const Highlight> highlights)
{
    const auto b = char_boundaries(text);
    const std::size_t n = b.size(), len = text.size();
    if (n < 3)
        return candidate::ellipsis_only_candidate(len);
    std::optional<MeasuredCandidate> best;
    // Difference in bytes between the kept head and tail, the last tie-break: 5 and 3 kept bytes
    // give 2.
    auto balance = [&](const CandidateLayout& c) {
        std::size_t head = 0, tail = 0;
        for (const auto& s : c.projection->segments()) {
            if (s.kind != SegmentKind::Kept)
                continue;
            if (s.source.start == 0)
                head = s.source.end;
            if (s.source.end == len)
                tail = len - s.source.start;
        }
        return head > tail ? head - tail : tail - head;
    };
    // q indexes the boundary where the tail starts and is not reset for a longer head, which needs
    // a tail at least as short. For "abcdef" with room for the ellipsis and three equally wide
    // letters, head "a" moves q to 4 ("a…ef"), head "ab" to 5 ("ab…f"), and "abc" finds no fit.
    // The two results tie and the first stays.
    std::size_t q = 1;
    bool done = false;
    for (std::size_t hi = 1; hi + 1 < n && !done; ++hi) {
        const std::size_t h = b[hi];
        for (;;) {
            const std::size_t t = b[q];
            if (h < t) {
                const PlanPart plan[] = { { SegmentKind::Kept, { 0, h } },
                    { SegmentKind::Elided, { h, t } }, { SegmentKind::Kept, { t, len } } };
                auto c = candidate::candidate_from_segments(text, plan, highlights);
                const float w = candidate::measure_candidate(m, c);
                if (fits(w, m.max_width)) {
                    MeasuredCandidate mc { std::move(c), w };
                    bool better = !best;
                    if (best) {
                        auto cw = total_cmp(mc.width, best->width);
                        const auto ka = candidate::kept_bytes(mc.candidate),
                                   kb = candidate::kept_bytes(best->candidate);
                        better = cw > 0
                            || (cw == 0
                                && (ka > kb
                                    || (ka == kb
                                        && balance(mc.candidate) < balance(best->candidate))));
                    }
                    if (better)
                        best = std::move(mc);
                    break;
                }
            }
            // At n - 2 the tail is a single character. If that is too wide, no longer head can fit
            // either, so the outer loop stops as well.
            if (q == n - 2) {
                done = true;
                break;
            }
            ++q;
        }
    }
    if (best)
        return std::move(best->candidate);
    // Reached when one character on each side is already too wide, or when the text has two
    // characters and nothing lies between head and tail.
    return candidate::truncate_at_edge(m, text, highlights, true);
}

CandidateLayout focus_candidate(
    const Measurer& m, std::string_view text, std::span<const Highlight> highlights, ByteRange f)
{
    const auto b = char_boundaries(text);
    const std::size_t n = b.size();
    // The focus must lie on character boundaries; only then are b[i] and b[j] its exact ends.
    const std::size_t i = std::size_t(std::lower_bound(b.begin(), b.end(), f.start) - b.begin());
    const std::size_t j = std::size_t(std::lower_bound(b.begin(), b.end(), f.end) - b.begin());
    auto w = candidate::candidate_with_focus_window(text, highlights, f.start, f.end);
    // When the focus fits together with its ellipses, the window only grows outward from it:
    // starts lie at or before the focus and ends at or after it, so it stays visible in full.
    if (fits(candidate::measure_candidate(m, w), m.max_width)) {
        std::vector<std::size_t> starts, ends;
        for (std::size_t k = i + 1; k-- > 0;)
            starts.push_back(b[k]);
        for (std::size_t k = j; k < n; ++k)
            ends.push_back(b[k]);
        auto grown
            = candidate::maximize_focus_window_candidate(m, text, highlights, starts, ends, f);
        return grown ? std::move(grown->candidate) : std::move(w);
    }
    if (i >= j)
        return candidate::ellipsis_only_candidate(text.size());
    const std::size_t mid = f.start + (f.end - f.start) / 2;
    std::vector<std::pair<std::size_t, std::size_t>> seeds; // boundary indexes
    const auto at = std::lower_bound(b.begin(), b.end(), mid);
    const std::size_t c_at = std::size_t(at - b.begin());
    // For a focus too wide to show, the window grows from its middle. A midpoint on an inner
    // boundary gives two equal choices, the character before and the one after: focus 2-6 in ASCII
    // text has midpoint 4 and seeds 3-4 and 4-5.
    if (at != b.end() && *at == mid && c_at > i && c_at < j) {
        seeds = { { c_at - 1, c_at }, { c_at, c_at + 1 } };
    } else {
        // Otherwise the seed is the character that holds the midpoint. A focus on one three-byte
        // character at 1-4 has midpoint 2; the next boundary is 4, so the seed is 1-4.
        std::size_t c = std::size_t(std::upper_bound(b.begin(), b.end(), mid) - b.begin());
        c = std::min(std::max(c, i + 1), j);
        const std::size_t s0 = std::max(i, c - 1);
        if (s0 >= c)
            return candidate::ellipsis_only_candidate(text.size());
        seeds = { { s0, c } };
    }
    std::optional<MeasuredCandidate> best;
    for (auto [s0, e0] : seeds) {
        std::vector<std::size_t> starts, ends;
        // Growth stops at i and j, the edges of the focus, so the room goes to focus text and not
        // to its surroundings.
        for (std::size_t k = s0 + 1; k-- > i;)
            starts.push_back(b[k]);
        for (std::size_t k = e0; k <= j; ++k)
            ends.push_back(b[k]);
        auto r = candidate::maximize_focus_window_candidate(m, text, highlights, starts, ends, f);
        if (r && (!best || candidate::compare_focus_measured_candidates(*r, *best, f) > 0))
            best = std::move(r);
    }
    return best ? std::move(best->candidate) : candidate::ellipsis_only_candidate(text.size());
}

} // namespace widget_kit::kit::text_truncation
