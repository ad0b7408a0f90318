#include "ui/detail/fill_damage.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <tuple>

namespace ui::detail {

namespace {

    bool whole_pixels(float v, float scale)
    {
        return std::abs(v * scale - std::round(v * scale)) < 1e-3f;
    }

    // A fill whose pixels are its colour exactly, edge to edge: nothing under it shows and
    // its edges blend with nothing.
    bool plain_fill(const Primitive& p, float scale)
    {
        const auto* q = std::get_if<PaintQuad>(&p.item);
        if (!q || !q->background || q->background->a < 1 || p.opacity < 1 || !q->radii.is_zero())
            return false;
        const auto& w = q->border_widths;
        if ((w.top > 0 || w.right > 0 || w.bottom > 0 || w.left > 0)
            && !q->border_color.is_transparent())
            return false;
        const Bounds& b = q->bounds;
        return b.size.width > 0 && b.size.height > 0 && whole_pixels(b.left(), scale)
            && whole_pixels(b.right(), scale) && whole_pixels(b.top(), scale)
            && whole_pixels(b.bottom(), scale);
    }

    struct Run {
        float x0 = 0, x1 = 0;
        Hsla color;
    };

    // The fills of one band between the same matches, in each frame.
    struct Band {
        std::vector<std::size_t> prev, next;
        std::vector<Run> prev_runs, next_runs;
    };

    // clip (x, y, width, height), top, height, matches before.
    using BandKey = std::tuple<float, float, float, float, float, float, int>;

    BandKey key_of(const Primitive& p, int matched_before)
    {
        const Bounds& b = std::get<PaintQuad>(p.item).bounds;
        return { p.clip.left(), p.clip.top(), p.clip.size.width, p.clip.size.height, b.top(),
            b.size.height, matched_before };
    }

    Run run_of(const Primitive& p)
    {
        const auto& q = std::get<PaintQuad>(p.item);
        return { q.bounds.left(), q.bounds.right(), *q.background };
    }

    // Sorted by x; false when two of them overlap (then the later one's colour would show).
    bool sort_apart(std::vector<Run>& runs)
    {
        std::sort(runs.begin(), runs.end(), [](const Run& a, const Run& b) { return a.x0 < b.x0; });
        for (std::size_t i = 1; i < runs.size(); ++i)
            if (runs[i].x0 < runs[i - 1].x1)
                return false;
        return true;
    }

    // The colour the runs leave over [x, x + ...), advancing `at` past the runs left of x.
    std::optional<Hsla> color_at(const std::vector<Run>& runs, std::size_t& at, float x)
    {
        while (at < runs.size() && runs[at].x1 <= x)
            ++at;
        if (at < runs.size() && runs[at].x0 <= x)
            return runs[at].color;
        return std::nullopt;
    }

    // The spans of x where the two frames' runs leave different colours (or one leaves none).
    std::vector<std::pair<float, float>> differing_spans(
        const std::vector<Run>& a, const std::vector<Run>& b)
    {
        std::vector<float> xs;
        for (const auto* runs : { &a, &b })
            for (const Run& r : *runs)
                xs.push_back(r.x0), xs.push_back(r.x1);
        std::sort(xs.begin(), xs.end());
        xs.erase(std::unique(xs.begin(), xs.end()), xs.end());
        std::vector<std::pair<float, float>> out;
        std::size_t ia = 0, ib = 0;
        for (std::size_t k = 0; k + 1 < xs.size(); ++k) {
            if (color_at(a, ia, xs[k]) == color_at(b, ib, xs[k]))
                continue;
            if (!out.empty() && out.back().second == xs[k])
                out.back().second = xs[k + 1];
            else
                out.emplace_back(xs[k], xs[k + 1]);
        }
        return out;
    }

    std::map<BandKey, Band> bands_of(const FillSide& prev, const FillSide& next, float scale)
    {
        std::map<BandKey, Band> bands;
        for (std::size_t j = 0; j < prev.primitives.size(); ++j)
            if (prev.left[j] && plain_fill(prev.primitives[j], scale))
                bands[key_of(prev.primitives[j], prev.matched_before[j])].prev.push_back(j);
        for (std::size_t i = 0; i < next.primitives.size(); ++i)
            if (next.left[i] && plain_fill(next.primitives[i], scale))
                bands[key_of(next.primitives[i], next.matched_before[i])].next.push_back(i);
        return bands;
    }

    // Bands between the same matches that overlap may trade paint order unseen: of every such
    // pair at least one is not narrowed (it is damaged whole, which repaints the overlap).
    void drop_overlapping(std::map<BandKey, Band>& bands)
    {
        using It = std::map<BandKey, Band>::iterator;
        std::vector<It> order;
        for (auto it = bands.begin(); it != bands.end(); ++it)
            order.push_back(it);
        auto gap = [](It it) { return std::get<6>(it->first); };
        auto top = [](It it) { return std::get<4>(it->first); };
        auto bottom = [](It it) { return std::get<4>(it->first) + std::get<5>(it->first); };
        std::sort(order.begin(), order.end(),
            [&](It a, It b) { return std::tuple(gap(a), top(a)) < std::tuple(gap(b), top(b)); });
        std::vector<bool> drop(order.size(), false);
        std::size_t lowest = 0; // of the bands before, the one reaching lowest
        for (std::size_t k = 1; k < order.size(); ++k) {
            if (gap(order[k]) != gap(order[lowest])) {
                lowest = k;
                continue;
            }
            if (top(order[k]) < bottom(order[lowest]))
                drop[k] = drop[lowest] = true;
            if (bottom(order[k]) > bottom(order[lowest]))
                lowest = k;
        }
        for (std::size_t k = 0; k < order.size(); ++k)
            if (drop[k])
                bands.erase(order[k]);
    }

} // namespace

void narrow_fill_damage(FillSide prev, FillSide next, float scale, std::vector<Bounds>& out)
{
    auto bands = bands_of(prev, next, scale);
    drop_overlapping(bands);
    for (auto& [key, band] : bands) {
        if (band.prev.empty() || band.next.empty())
            continue;
        for (std::size_t j : band.prev)
            band.prev_runs.push_back(run_of(prev.primitives[j]));
        for (std::size_t i : band.next)
            band.next_runs.push_back(run_of(next.primitives[i]));
        if (!sort_apart(band.prev_runs) || !sort_apart(band.next_runs))
            continue;
        const Primitive& first = next.primitives[band.next.front()];
        const Bounds clip = first.clip;
        const float top = std::get<4>(key), height = std::get<5>(key);
        // As a fill's own damage: a pixel's margin for anti-aliasing, inside its clip.
        for (auto [x0, x1] : differing_spans(band.prev_runs, band.next_runs))
            out.push_back(Bounds { { x0 - 1, top - 1 }, { x1 - x0 + 2, height + 2 } }.intersect(
                { { clip.left() - 1, clip.top() - 1 },
                    { clip.size.width + 2, clip.size.height + 2 } }));
        for (std::size_t j : band.prev)
            prev.left[j] = false;
        for (std::size_t i : band.next)
            next.left[i] = false;
    }
}

} // namespace ui::detail
