#include "ui/detail/fill_damage.hpp"

#include <algorithm>
#include <cmath>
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

    // clip (x, y, width, height), top, height, matches before.
    using BandKey = std::tuple<float, float, float, float, float, float, int>;

    BandKey key_of(const Primitive& p, int matched_before)
    {
        const Bounds& b = std::get<PaintQuad>(p.item).bounds;
        return { p.clip.left(), p.clip.top(), p.clip.size.width, p.clip.size.height, b.top(),
            b.size.height, matched_before };
    }

    // A fill left over on one side, under its band's key.
    struct Entry {
        BandKey key;
        bool next = false; // of the new frame
        std::size_t index = 0;
        bool operator<(const Entry& o) const
        {
            return std::tie(key, next, index) < std::tie(o.key, o.next, o.index);
        }
    };

    // The fills of one band between the same matches: entries [first, split) of the old frame
    // and [split, last) of the new one.
    struct Band {
        std::size_t first = 0, split = 0, last = 0;
        bool dropped = false;
    };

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

    // The fills left over on both sides, in one list sorted by band (a frame's few bands need
    // no map of their own), and the bands as ranges of it.
    std::vector<Band> bands_of(
        const FillSide& prev, const FillSide& next, float scale, std::vector<Entry>& entries)
    {
        for (std::size_t j = 0; j < prev.primitives.size(); ++j)
            if (prev.left[j] && plain_fill(prev.primitives[j], scale))
                entries.push_back({ key_of(prev.primitives[j], prev.matched_before[j]), false, j });
        for (std::size_t i = 0; i < next.primitives.size(); ++i)
            if (next.left[i] && plain_fill(next.primitives[i], scale))
                entries.push_back({ key_of(next.primitives[i], next.matched_before[i]), true, i });
        std::sort(entries.begin(), entries.end());
        std::vector<Band> bands;
        for (std::size_t k = 0; k < entries.size();) {
            Band b { k, k, k };
            while (b.last < entries.size() && entries[b.last].key == entries[k].key)
                b.split += !entries[b.last++].next;
            bands.push_back(b);
            k = b.last;
        }
        return bands;
    }

    // Bands between the same matches that overlap may trade paint order unseen: of every such
    // pair at least one is not narrowed (it is damaged whole, which repaints the overlap).
    void drop_overlapping(std::vector<Band>& bands, const std::vector<Entry>& entries)
    {
        const auto key
            = [&](std::size_t b) -> const BandKey& { return entries[bands[b].first].key; };
        auto gap = [&](std::size_t b) { return std::get<6>(key(b)); };
        auto top = [&](std::size_t b) { return std::get<4>(key(b)); };
        auto bottom = [&](std::size_t b) { return std::get<4>(key(b)) + std::get<5>(key(b)); };
        std::vector<std::size_t> order(bands.size());
        for (std::size_t k = 0; k < order.size(); ++k)
            order[k] = k;
        std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
            return std::tuple(gap(a), top(a)) < std::tuple(gap(b), top(b));
        });
        std::size_t lowest = 0; // of the bands before, the one reaching lowest
        for (std::size_t k = 1; k < order.size(); ++k) {
            if (gap(order[k]) != gap(order[lowest])) {
                lowest = k;
                continue;
            }
            if (top(order[k]) < bottom(order[lowest]))
                bands[order[k]].dropped = bands[order[lowest]].dropped = true;
            if (bottom(order[k]) > bottom(order[lowest]))
                lowest = k;
        }
    }

} // namespace

void narrow_fill_damage(FillSide prev, FillSide next, float scale, std::vector<Bounds>& out)
{
    std::vector<Entry> entries;
    std::vector<Band> bands = bands_of(prev, next, scale, entries);
    drop_overlapping(bands, entries);
    std::vector<Run> prev_runs, next_runs;
    for (const Band& band : bands) {
        if (band.dropped || band.split == band.first || band.split == band.last)
            continue;
        prev_runs.clear();
        next_runs.clear();
        for (std::size_t k = band.first; k < band.split; ++k)
            prev_runs.push_back(run_of(prev.primitives[entries[k].index]));
        for (std::size_t k = band.split; k < band.last; ++k)
            next_runs.push_back(run_of(next.primitives[entries[k].index]));
        if (!sort_apart(prev_runs) || !sort_apart(next_runs))
            continue;
        const BandKey& key = entries[band.first].key;
        const Bounds clip = next.primitives[entries[band.split].index].clip;
        const float top = std::get<4>(key), height = std::get<5>(key);
        // As a fill's own damage: a pixel's margin for anti-aliasing, inside its clip.
        for (auto [x0, x1] : differing_spans(prev_runs, next_runs))
            out.push_back(Bounds { { x0 - 1, top - 1 }, { x1 - x0 + 2, height + 2 } }.intersect(
                { { clip.left() - 1, clip.top() - 1 },
                    { clip.size.width + 2, clip.size.height + 2 } }));
        for (std::size_t k = band.first; k < band.split; ++k)
            prev.left[entries[k].index] = false;
        for (std::size_t k = band.split; k < band.last; ++k)
            next.left[entries[k].index] = false;
    }
}

} // namespace ui::detail
