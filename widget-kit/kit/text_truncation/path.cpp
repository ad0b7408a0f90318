// Path mode: the anchor (root plus first directory), an ellipsis, and as much of the tail as fits.

#include "widget-kit/kit/text_truncation/candidate.hpp"

#include <algorithm>

namespace widget_kit::kit::text_truncation::path {

namespace {

    bool is_sep(char c)
    {
        return c == '/' || c == '\\';
    }

} // namespace

std::size_t anchor_end(std::string_view text)
{
    const std::size_t len = text.size();
    std::vector<std::size_t> comps;
    // The offsets point just past each separator, so a prefix that ends at one includes the
    // separator.
    for (std::size_t i = 0; i < len; ++i)
        if (is_sep(text[i]))
            comps.push_back(i + 1);
    if (comps.empty())
        return 0;
    const std::size_t p = comps[0];
    std::optional<std::size_t> r;
    // For "//srv/share/dir/f" the second name ends at the separator at 11, so the root is 12 bytes
    // long and the loop at the end extends the anchor to 16, "//srv/share/dir/".
    if (len > 2 && is_sep(text[0]) && is_sep(text[1])) {
        // A network path: two separators, server, separator, share, separator, then the rest.
        std::optional<std::size_t> q1;
        for (std::size_t i = 2; i < len && !q1; ++i)
            if (is_sep(text[i]))
                q1 = i;
        if (q1 && *q1 + 1 < len) {
            std::optional<std::size_t> q2;
            for (std::size_t i = *q1 + 1; i < len && !q2; ++i)
                if (is_sep(text[i]))
                    q2 = i;
            // With no separator after the share, as in "//srv/share", the whole text is the root.
            r = q2 ? *q2 + 1 : len;
        } else {
            r = p;
        }
    } else if (is_sep(text[0]) && (len <= 2 || !is_sep(text[1]))) {
        r = p;
    } else if (p - 1 == 2 && text[1] == ':') {
        r = 3; // a drive root
    }
    if (!r)
        return p; // a relative path: its first component
    // Adds the first directory after the root: "/usr/lib/x" has root 1 and returns 5, for "/usr/".
    // In "/file" no later separator exists and the root alone is the anchor.
    for (std::size_t c : comps)
        if (c > *r)
            return c;
    return *r;
}

CandidateLayout path_candidate(
    const Measurer& m, std::string_view text, std::span<const Highlight> highlights)
{
    const std::size_t len = text.size();
    std::vector<std::size_t> seps;
    for (std::size_t i = 0; i < len; ++i)
        if (is_sep(text[i]))
            seps.push_back(i);
    if (seps.empty())
        return middle_candidate(m, text, highlights);
    const std::size_t a = anchor_end(text);
    const std::size_t basename = seps.back() + 1;
    // Happens only when the anchor is the whole text, a network root without a separator after the
    // share. No middle can be dropped there, so the end of the text is kept.
    if (a > basename)
        return candidate::truncate_at_edge(m, text, highlights, false);
    std::vector<std::size_t> cuts;
    // A trailing separator gives no cut, since nothing would follow it.
    for (std::size_t s : seps)
        if (s + 1 < len)
            cuts.push_back(s + 1);

    // Keeps the tail from t, which begins with its separator, and looks for the best head ending
    // at a cut from the anchor up to t.
    auto tail_attempt = [&](std::size_t t) -> std::optional<CandidateLayout> {
        std::optional<MeasuredCandidate> best;
        for (std::size_t h : cuts) {
            if (h < a || h >= t)
                continue;
            const PlanPart plan[] = { { SegmentKind::Kept, { 0, h } },
                { SegmentKind::Elided, { h, t } }, { SegmentKind::Kept, { t, len } } };
            auto c = candidate::candidate_from_segments(text, plan, highlights);
            const float w = candidate::measure_candidate(m, c);
            // The cuts ascend, so each later head is longer and would not fit either.
            if (!fits(w, m.max_width))
                break;
            MeasuredCandidate mc { std::move(c), w };
            bool better = !best;
            if (best) {
                auto cw = total_cmp(mc.width, best->width);
                const auto ka = candidate::kept_bytes(mc.candidate),
                           kb = candidate::kept_bytes(best->candidate);
                better = cw > 0 || (cw == 0 && ka > kb); // the tail is the same within one attempt
            }
            if (better)
                best = std::move(mc);
        }
        if (best)
            return std::move(best->candidate);
        return std::nullopt;
    };

    // Tails are tried from long to short. For "src/kit/text/a.cpp" the first attempt gives
    // "src/…/text/a.cpp"; the second can give "src/kit/…/a.cpp" or "src/…/a.cpp"; after that the
    // head is given up for "…/a.cpp".
    if (seps.size() >= 2)
        if (auto c = tail_attempt(seps[seps.size() - 2]))
            return std::move(*c);
    if (auto c = tail_attempt(seps.back()))
        return std::move(*c);
    {
        const PlanPart plan[] = { { SegmentKind::Elided, { 0, seps.back() } },
            { SegmentKind::Kept, { seps.back(), len } } };
        auto c = candidate::candidate_from_segments(text, plan, highlights);
        if (fits(candidate::measure_candidate(m, c), m.max_width))
            return c;
    }
    // Now the file name itself is shortened from its front. Offsets ascend, so the first fit keeps
    // the most. If the path ends in a separator, the name is empty and the loop tries nothing.
    for (std::size_t x : char_boundaries(text)) {
        if (x < basename || x >= len)
            continue;
        const PlanPart plan[]
            = { { SegmentKind::Elided, { 0, x } }, { SegmentKind::Kept, { x, len } } };
        auto c = candidate::candidate_from_segments(text, plan, highlights);
        if (fits(candidate::measure_candidate(m, c), m.max_width))
            return c;
    }
    return candidate::truncate_at_edge(m, text, highlights, false);
}

} // namespace widget_kit::kit::text_truncation::path
