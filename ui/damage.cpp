#include "ui/damage.hpp"

#include "ui/detail/fill_damage.hpp"
#include "ui/detail/hasher.hpp"
#include "ui/glyphs.hpp"
#include "ui/grid_line.hpp"

#include <QRawFont>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <optional>
#include <span>

namespace ui {

namespace {

    using detail::Hasher;

    // Old primitives' indices by a hash, those of one hash in paint order: one sorted list in
    // place of a map of lists, so that a frame's matching allocates once for it.
    class Buckets {
    public:
        void add(std::uint64_t hash, int index) { entries_.emplace_back(hash, index); }
        void sort() { std::sort(entries_.begin(), entries_.end()); }
        bool empty() const { return entries_.empty(); }
        /// The indices of `hash`, ascending.
        auto find(std::uint64_t hash) const
        {
            auto first = std::lower_bound(entries_.begin(), entries_.end(), hash,
                [](const auto& e, std::uint64_t h) { return e.first < h; });
            auto last = first;
            while (last != entries_.end() && last->first == hash)
                ++last;
            return std::span(first, last);
        }

    private:
        std::vector<std::pair<std::uint64_t, int>> entries_;
    };

    std::uint64_t mix(std::uint64_t a, std::uint64_t b)
    {
        Hasher h;
        h.add(a);
        h.add(b);
        return h.h;
    }

    Bounds inflate(const Bounds& b, float dx, float dy)
    {
        return { { b.left() - dx, b.top() - dy },
            { b.size.width + 2 * dx, b.size.height + 2 * dy } };
    }

    Bounds unite(const Bounds& a, const Bounds& b)
    {
        float l = std::min(a.left(), b.left()), t = std::min(a.top(), b.top());
        float r = std::max(a.right(), b.right()), bo = std::max(a.bottom(), b.bottom());
        return { { l, t }, { r - l, bo - t } };
    }

    // Glyphs may reach past their advance (italics, negative bearings) and past the font's
    // ascent and descent (accents); the margins cover that with some room.
    Bounds text_ink(Point origin, float width, float line_height, float ascent, float descent)
    {
        float extent = ascent + descent;
        float baseline = origin.y + (line_height - extent) / 2 + ascent;
        float pad_x = std::ceil(extent * 0.25f) + 1, pad_y = std::ceil(extent * 0.1f) + 2;
        float top = std::min(origin.y, baseline - ascent) - pad_y;
        float bottom = std::max(origin.y + line_height, baseline + descent) + pad_y;
        return { { origin.x - pad_x, top }, { width + 2 * pad_x, bottom - top } };
    }

    Bounds item_extent(const PaintQuad& q)
    {
        return inflate(q.bounds, 1, 1);
    }
    Bounds item_extent(const PaintShadow& s)
    {
        float reach = s.spread + float(int(std::ceil(s.blur)) + 1) + 1;
        return inflate(s.bounds.offset(s.offset), reach, reach);
    }
    Bounds item_extent(const PaintText& t)
    {
        return text_ink(t.origin, t.line.width(), t.line_height, t.line.ascent(), t.line.descent());
    }
    Bounds item_extent(const PaintWrapped& w)
    {
        Bounds out { w.origin, { 0, 0 } };
        float y = w.origin.y;
        for (auto& r : w.text.rows()) {
            out = unite(out,
                text_ink({ w.origin.x, y }, r.line.width(), w.line_height, r.line.ascent(),
                    r.line.descent()));
            y += w.line_height;
        }
        return out;
    }
    Bounds item_extent(const PaintGrid& g)
    {
        return text_ink(g.origin, float(g.line->columns) * g.line->cell_width, g.line_height,
            g.line->ascent, g.line->descent);
    }
    Bounds item_extent(const PaintImage& i)
    {
        if (!i.rotation)
            return inflate(i.bounds, 1, 1);
        Point c = i.bounds.center();
        float r = std::hypot(i.bounds.size.width, i.bounds.size.height) / 2 + 1;
        return { { c.x - r, c.y - r }, { 2 * r, 2 * r } };
    }

    bool same_item(const PaintQuad& a, const PaintQuad& b)
    {
        return a.bounds == b.bounds && a.radii == b.radii && a.background == b.background
            && a.border_widths == b.border_widths && a.border_color == b.border_color;
    }
    bool same_item(const PaintShadow& a, const PaintShadow& b)
    {
        return a.bounds == b.bounds && a.radii == b.radii && a.offset == b.offset
            && a.blur == b.blur && a.spread == b.spread && a.color == b.color;
    }
    // Shaped text, grid rows and images are immutable once built: the same object paints the
    // same pixels.
    bool same_item(const PaintText& a, const PaintText& b)
    {
        return a.origin == b.origin && a.line_height == b.line_height
            && a.line.data() == b.line.data();
    }
    bool same_item(const PaintWrapped& a, const PaintWrapped& b)
    {
        if (!(a.origin == b.origin) || a.line_height != b.line_height
            || a.text.rows().size() != b.text.rows().size())
            return false;
        for (std::size_t i = 0; i < a.text.rows().size(); ++i)
            if (a.text.rows()[i].line.data() != b.text.rows()[i].line.data())
                return false;
        return true;
    }
    bool same_item(const PaintGrid& a, const PaintGrid& b)
    {
        return a.origin == b.origin && a.line_height == b.line_height && a.line == b.line;
    }
    bool same_item(const PaintImage& a, const PaintImage& b)
    {
        return a.bounds == b.bounds && a.radii == b.radii && a.image == b.image
            && a.rotation == b.rotation;
    }

    bool same_paint(const Primitive& a, const Primitive& b)
    {
        if (a.item.index() != b.item.index() || !(a.clip == b.clip) || a.opacity != b.opacity)
            return false;
        return std::visit(
            [&](const auto& x) {
                using T = std::decay_t<decltype(x)>;
                return same_item(x, std::get<T>(b.item));
            },
            a.item);
    }

    std::uint64_t paint_hash(const Primitive& p)
    {
        Hasher h;
        h.add(std::uint64_t(p.item.index()));
        h.add(p.clip);
        h.add(p.opacity);
        std::visit(
            [&](const auto& x) {
                using T = std::decay_t<decltype(x)>;
                if constexpr (std::is_same_v<T, PaintQuad>) {
                    h.add(x.bounds);
                    if (x.background)
                        h.add(*x.background);
                } else if constexpr (std::is_same_v<T, PaintShadow>) {
                    h.add(x.bounds);
                    h.add(x.color);
                } else if constexpr (std::is_same_v<T, PaintText>) {
                    h.add(x.origin);
                    h.add(x.line.data().get());
                } else if constexpr (std::is_same_v<T, PaintWrapped>) {
                    h.add(x.origin);
                    if (!x.text.rows().empty())
                        h.add(x.text.rows().front().line.data().get());
                } else if constexpr (std::is_same_v<T, PaintGrid>) {
                    h.add(x.origin);
                    h.add(x.line.get());
                } else if constexpr (std::is_same_v<T, PaintImage>) {
                    h.add(x.bounds);
                    h.add(x.image.get());
                }
            },
            p.item);
        return h.h;
    }

    // Two grid rows drawn in the same place with the same metrics: compared cell by cell.
    std::uint64_t grid_slot_hash(const Primitive& p)
    {
        const auto& g = std::get<PaintGrid>(p.item);
        Hasher h;
        h.add(p.clip);
        h.add(p.opacity);
        h.add(g.origin);
        h.add(g.line_height);
        h.add(g.line->cell_width);
        h.add(g.line->ascent);
        h.add(g.line->descent);
        h.add(g.line->underline_position);
        h.add(std::uint64_t(g.line->columns));
        return h.h;
    }

    bool same_slot(const Primitive& p, const Primitive& q)
    {
        const auto& a = std::get<PaintGrid>(p.item);
        const auto& b = std::get<PaintGrid>(q.item);
        return p.clip == q.clip && p.opacity == q.opacity && a.origin == b.origin
            && a.line_height == b.line_height && a.line->cell_width == b.line->cell_width
            && a.line->ascent == b.line->ascent && a.line->descent == b.line->descent
            && a.line->underline_position == b.line->underline_position
            && a.line->columns == b.line->columns;
    }

    // One value per column from the glyphs, colours and decorations that paint into it. A wide
    // character's glyph counts in every cell it covers.
    std::vector<std::uint64_t> column_signatures(const GridLine& g)
    {
        std::vector<std::uint64_t> sig(g.columns, 0);
        if (g.columns == 0 || g.cell_width <= 0)
            return sig;
        const float cw = g.cell_width;
        auto column_at = [&](float x) {
            return std::clamp(int(std::floor((x + 0.01f) / cw)), 0, int(g.columns) - 1);
        };
        for (const auto& run : g.runs) {
            Hasher rh;
            rh.add(run.color);
            // The font by its engine: the text system hands out one raw font per face and
            // size, and naming the face here would build strings for every run of every row.
            rh.add(std::uint64_t(qHash(run.run.rawFont())));
            auto ids = run.run.glyphIndexes();
            auto pos = run.run.positions();
            for (qsizetype k = 0; k < ids.size() && k < pos.size(); ++k) {
                int c = column_at(float(pos[k].x()));
                Hasher gh;
                gh.add(rh.h);
                gh.add(std::uint64_t(ids[k]));
                gh.add(float(pos[k].x()) - float(c) * cw);
                gh.add(float(pos[k].y()));
                sig[std::size_t(c)] = mix(sig[std::size_t(c)], gh.h);
            }
        }
        for (const auto& shape : g.shapes) {
            Hasher sh;
            sh.add(std::uint64_t(shape.c));
            sh.add(shape.color);
            const int c = std::min(int(shape.column), int(g.columns) - 1);
            sig[std::size_t(c)] = mix(sig[std::size_t(c)], sh.h);
        }
        for (const auto& cell : g.cells)
            for (int k = 1; k < cell.width && cell.column + k < g.columns; ++k)
                sig[std::size_t(cell.column + k)]
                    = mix(sig[std::size_t(cell.column + k)], sig[cell.column]);
        for (const auto& d : g.decorations) {
            Hasher dh;
            dh.add(d.x0);
            dh.add(d.x1);
            if (d.background)
                dh.add(*d.background);
            if (d.underline)
                dh.add(d.underline->color), dh.add(d.underline->thickness),
                    dh.add(std::uint64_t(d.underline->wavy ? 2 : 1));
            if (d.strikethrough)
                dh.add(d.strikethrough->color), dh.add(d.strikethrough->thickness);
            int c0 = column_at(d.x0), c1 = column_at(std::max(d.x0, d.x1 - 0.02f));
            for (int c = c0; c <= c1; ++c)
                sig[std::size_t(c)] = mix(sig[std::size_t(c)], dh.h);
        }
        return sig;
    }

    // The changed cells of a grid row, as spans of columns with the margins of their ink.
    void grid_damage(const Primitive& prev, const Primitive& next, std::vector<Bounds>& out)
    {
        const auto& a = std::get<PaintGrid>(prev.item);
        const auto& b = std::get<PaintGrid>(next.item);
        auto sa = column_signatures(*a.line), sb = column_signatures(*b.line);
        const float cw = b.line->cell_width;
        Bounds band = text_ink(b.origin, 0, b.line_height, b.line->ascent, b.line->descent);
        float pad_x = std::ceil(cw * 0.15f) + 1;
        Bounds clip = inflate(next.clip, 1, 1);
        std::size_t n = sb.size();
        for (std::size_t c = 0; c < n;) {
            if (sa[c] == sb[c]) {
                ++c;
                continue;
            }
            std::size_t end = c + 1;
            while (end < n && sa[end] != sb[end])
                ++end;
            Bounds r { { b.origin.x + float(c) * cw - pad_x, band.top() },
                { float(end - c) * cw + 2 * pad_x, band.size.height } };
            out.push_back(r.intersect(clip));
            c = end;
        }
    }

    // Marks the longest run of pairs whose old indices rise, in the order of the new scene.
    std::vector<bool> rising(const std::vector<int>& old_index)
    {
        std::vector<int> tails, prev(old_index.size(), -1);
        for (std::size_t i = 0; i < old_index.size(); ++i) {
            auto it = std::lower_bound(tails.begin(), tails.end(), old_index[i],
                [&](int t, int v) { return old_index[std::size_t(t)] < v; });
            if (it != tails.begin())
                prev[i] = *(it - 1);
            if (it == tails.end())
                tails.push_back(int(i));
            else
                *it = int(i);
        }
        std::vector<bool> keep(old_index.size(), false);
        for (int i = tails.empty() ? -1 : tails.back(); i >= 0; i = prev[std::size_t(i)])
            keep[std::size_t(i)] = true;
        return keep;
    }

    std::vector<QRect> to_device(const std::vector<Bounds>& areas, float scale, QSize device)
    {
        std::vector<QRect> out;
        QRect whole(QPoint(0, 0), device);
        for (const auto& b : areas) {
            if (b.size.width <= 0 || b.size.height <= 0)
                continue;
            int x0 = int(std::floor(b.left() * scale)), y0 = int(std::floor(b.top() * scale));
            int x1 = int(std::ceil(b.right() * scale)), y1 = int(std::ceil(b.bottom() * scale));
            QRect r = QRect(x0, y0, x1 - x0, y1 - y0) & whole;
            if (!r.isEmpty())
                out.push_back(r);
        }
        return out;
    }

    // Joins rectangles that line up (cells of one row, rows of one column) and, past a count
    // where one more paint pass costs more than it saves, bands that overlap.
    std::vector<QRect> simplify(std::vector<QRect> rs, QSize device)
    {
        constexpr std::size_t max_rects = 48;
        auto join = [&](auto order, auto joins) {
            std::sort(rs.begin(), rs.end(), order);
            std::vector<QRect> out;
            for (const auto& r : rs) {
                if (!out.empty() && joins(out.back(), r))
                    out.back() = out.back().united(r);
                else
                    out.push_back(r);
            }
            rs = std::move(out);
        };
        join(
            [](const QRect& a, const QRect& b) {
                return std::tuple(a.left(), a.width(), a.top())
                    < std::tuple(b.left(), b.width(), b.top());
            },
            [](const QRect& a, const QRect& b) {
                return a.left() == b.left() && a.width() == b.width() && b.top() <= a.bottom() + 1;
            });
        join(
            [](const QRect& a, const QRect& b) {
                return std::tuple(a.top(), a.height(), a.left())
                    < std::tuple(b.top(), b.height(), b.left());
            },
            [](const QRect& a, const QRect& b) {
                return a.top() == b.top() && a.height() == b.height() && b.left() <= a.right() + 1;
            });
        if (rs.size() > max_rects)
            join([](const QRect& a, const QRect& b) { return a.top() < b.top(); },
                [](const QRect& a, const QRect& b) { return b.top() <= a.bottom(); });
        if (rs.size() > max_rects) {
            QRect all;
            for (const auto& r : rs)
                all = all.united(r);
            rs.assign(1, all);
        }
        double area = 0;
        for (const auto& r : rs)
            area += double(r.width()) * double(r.height());
        if (area > 0.6 * double(device.width()) * double(device.height()))
            rs.assign(1, QRect(QPoint(0, 0), device));
        return rs;
    }

    // Content that moved by whole device pixels inside one clip: a scroll container, a list or
    // a terminal viewport that scrolled.
    struct Shift {
        Bounds clip; // the clip the moved primitives share
        Bounds area; // where pixels move: the clip inside the window
        float dy = 0; // content moved up by this (down when negative)
    };

    Primitive moved_by(const Primitive& p, float dy)
    {
        Primitive out = p;
        Point d { 0, dy };
        std::visit(
            [&](auto& x) {
                using T = std::decay_t<decltype(x)>;
                if constexpr (
                    std::is_same_v<T,
                        PaintQuad> || std::is_same_v<T, PaintShadow> || std::is_same_v<T, PaintImage>)
                    x.bounds = x.bounds.offset(d);
                else
                    x.origin = x.origin + d;
            },
            out.item);
        return out;
    }

    bool contains(const Bounds& outer, const Bounds& inner)
    {
        return outer.left() <= inner.left() && outer.top() <= inner.top()
            && outer.right() >= inner.right() && outer.bottom() >= inner.bottom();
    }

    // A plain fill over all of `area`: the same pixels there however the content moves.
    bool covers(const Primitive& p, const Bounds& area)
    {
        const auto* q = std::get_if<PaintQuad>(&p.item);
        if (!q || !q->background || !q->radii.is_zero() || !contains(p.clip, area))
            return false;
        const auto& w = q->border_widths;
        bool border = (w.top > 0 || w.right > 0 || w.bottom > 0 || w.left > 0)
            && !q->border_color.is_transparent();
        return !border && contains(q->bounds, area);
    }

    bool whole_device_pixels(float v, float scale)
    {
        return std::abs(v * scale - std::round(v * scale)) < 1e-3f;
    }

    // Text, grid rows and images that show the same shaped line or image at the same x under
    // the same clip as before, only higher or lower, vote for that distance.
    std::optional<Shift> find_shift(
        std::span<const Primitive> a, std::span<const Primitive> b, float scale, QSize device)
    {
        auto key = [](const Primitive& p) -> std::optional<std::pair<std::uint64_t, float>> {
            Hasher h;
            h.add(p.clip);
            h.add(p.opacity);
            h.add(std::uint64_t(p.item.index()));
            if (auto* t = std::get_if<PaintText>(&p.item)) {
                h.add(t->line.data().get()), h.add(t->origin.x), h.add(t->line_height);
                return std::pair(h.h, t->origin.y);
            }
            if (auto* w = std::get_if<PaintWrapped>(&p.item); w && !w->text.rows().empty()) {
                h.add(w->text.rows().front().line.data().get()), h.add(w->origin.x);
                h.add(std::uint64_t(w->text.rows().size())), h.add(w->line_height);
                return std::pair(h.h, w->origin.y);
            }
            if (auto* g = std::get_if<PaintGrid>(&p.item)) {
                h.add(g->line.get()), h.add(g->origin.x), h.add(g->line_height);
                return std::pair(h.h, g->origin.y);
            }
            if (auto* i = std::get_if<PaintImage>(&p.item)) {
                h.add(i->image.get()), h.add(i->bounds.left()), h.add(i->bounds.size.width);
                return std::pair(h.h, i->bounds.top());
            }
            return std::nullopt;
        };
        // The old keyed primitives, by key: the sorted list of Buckets.
        Buckets old_at;
        for (std::size_t j = 0; j < a.size(); ++j)
            if (auto k = key(a[j]))
                old_at.add(k->first, int(j));
        old_at.sort();
        // Votes by clip and distance; a line shown many times over votes for nothing.
        std::map<std::pair<std::size_t, float>, int> votes;
        for (const auto& p : b) {
            auto k = key(p);
            if (!k)
                continue;
            const auto at = old_at.find(k->first);
            if (at.empty() || at.size() > 4)
                continue;
            // A line that is still where it was did not move, however often it is shown.
            if (std::any_of(at.begin(), at.end(), [&](const auto& e) {
                    return key(a[std::size_t(e.second)])->second == k->second;
                }))
                continue;
            for (const auto& e : at) {
                const auto j = std::size_t(e.second);
                const float y = key(a[j])->second;
                if (y != k->second)
                    ++votes[{ j, y - k->second }];
            }
        }
        // Votes of primitives with one clip add up: fold them under the clip's first old index.
        std::map<std::pair<std::uint64_t, float>, std::pair<int, std::size_t>> by_clip;
        for (auto& [k, n] : votes) {
            Hasher h;
            h.add(a[k.first].clip);
            auto& slot = by_clip[{ h.h, k.second }];
            slot.first += n;
            slot.second = k.first;
        }
        std::optional<Shift> best;
        int best_votes = 2;
        const Bounds window { { 0, 0 },
            { float(device.width()) / scale, float(device.height()) / scale } };
        for (auto& [k, v] : by_clip) {
            const Bounds clip = a[v.second].clip;
            const Bounds area = clip.intersect(window);
            const float dy = k.second;
            bool aligned = whole_device_pixels(area.left(), scale)
                && whole_device_pixels(area.top(), scale)
                && whole_device_pixels(area.right(), scale)
                && whole_device_pixels(area.bottom(), scale) && whole_device_pixels(dy, scale);
            if (v.first > best_votes && aligned && std::abs(dy) < area.size.height) {
                best_votes = v.first;
                best = Shift { clip, area, dy };
            }
        }
        return best;
    }

    // What moving the pixels leaves to repaint: the band the content moved away from, and
    // around everything else drawn over the area (not moving with it), where it was and where
    // its moved pixels went.
    void shift_damage(const Shift& s, std::span<const Primitive> a, std::span<const Primitive> b,
        std::vector<Bounds>& out)
    {
        const Bounds& area = s.area;
        if (s.dy > 0)
            out.push_back({ { area.left(), area.bottom() - s.dy }, { area.size.width, s.dy } });
        else
            out.push_back({ area.origin, { area.size.width, -s.dy } });
        auto around = [&](const Primitive& p, bool old) {
            if (p.clip == s.clip || covers(p, area))
                return;
            Bounds e = primitive_extent(p);
            if (!e.intersects(area))
                return;
            e = e.intersect(area);
            out.push_back(old ? e.offset({ 0, -s.dy }).intersect(area) : e);
        };
        for (const auto& p : a)
            around(p, true);
        for (const auto& p : b)
            around(p, false);
    }

    FrameDamage damage_between(std::span<const Primitive> a, std::span<const Primitive> b,
        const std::optional<Shift>& shift, float scale, QSize device);

    // Fills left over on both sides (a terminal row's background runs) damage only where the
    // colour they leave changed.
    void narrow_fills(std::span<const Primitive> a, std::span<const Primitive> b,
        const std::vector<int>& match, const std::vector<bool>& kept_old,
        std::vector<bool>& left_old, std::vector<bool>& left_new, float scale,
        std::vector<Bounds>& areas)
    {
        std::vector<int> before_new(b.size()), before_old(a.size());
        int n = 0;
        for (std::size_t i = 0; i < b.size(); ++i) {
            before_new[i] = n;
            n += match[i] >= 0;
        }
        n = 0;
        for (std::size_t j = 0; j < a.size(); ++j) {
            before_old[j] = n;
            n += kept_old[j];
        }
        detail::narrow_fill_damage(
            { a, before_old, left_old }, { b, before_new, left_new }, scale, areas);
    }

} // namespace

Bounds primitive_extent(const Primitive& p)
{
    Bounds ink = std::visit([](const auto& x) { return item_extent(x); }, p.item);
    return ink.intersect(inflate(p.clip, 1, 1));
}

FrameDamage scene_damage(
    const Scene& prev, const Scene& next, float scale, QSize device, SceneShared known)
{
    const std::span<const Primitive> a = prev.primitives();
    const std::span<const Primitive> b = next.primitives();
    // Most frames change a few primitives of a long scene (a key's echo: a row or two of a
    // terminal): those before the first difference and after the last one are matched where
    // they stand, and only the rest is compared. That holds while the rest shows no scroll,
    // whose moved pixels would lie under matched primitives too; then the whole is compared.
    // What the caller knows to be shared is matched without a look.
    const std::size_t n = std::min(a.size(), b.size());
    std::size_t head = std::min(known.head, n);
    while (head < n && same_paint(a[head], b[head]))
        ++head;
    std::size_t tail = std::min(known.tail, n - head);
    while (tail < n - head && same_paint(a[a.size() - 1 - tail], b[b.size() - 1 - tail]))
        ++tail;
    FrameDamage out;
    if (head + tail > 0) {
        const auto ma = a.subspan(head, a.size() - head - tail);
        const auto mb = b.subspan(head, b.size() - head - tail);
        if (const auto shift = find_shift(ma, mb, scale, device); !shift)
            out = damage_between(ma, mb, std::nullopt, scale, device);
        else
            out = damage_between(a, b, find_shift(a, b, scale, device), scale, device);
    } else {
        out = damage_between(a, b, find_shift(a, b, scale, device), scale, device);
    }
    out.shared = { head, tail };
    return out;
}

namespace {

    FrameDamage damage_between(std::span<const Primitive> a, std::span<const Primitive> b,
        const std::optional<Shift>& shift, float scale, QSize device)
    {
        auto in_group = [&](const Primitive& p) { return shift && p.clip == shift->clip; };
        std::vector<bool> used(a.size(), false);
        std::vector<int> match(b.size(), -1);
        std::vector<bool> partial(b.size(), false);
        auto take = [&](std::size_t i, int j) {
            used[std::size_t(j)] = true;
            match[i] = j;
        };
        // The scrolled primitives pair with the old ones moved by the shift; a fill that covers the
        // whole area looks the same moved or not.
        if (shift) {
            Buckets moved;
            for (std::size_t j = 0; j < a.size(); ++j)
                if (in_group(a[j]))
                    moved.add(
                        paint_hash(covers(a[j], shift->area) ? a[j] : moved_by(a[j], -shift->dy)),
                        int(j));
            moved.sort();
            for (std::size_t i = 0; i < b.size(); ++i) {
                if (!in_group(b[i]))
                    continue;
                for (auto [h, j] : moved.find(paint_hash(b[i]))) {
                    const Primitive& old = a[std::size_t(j)];
                    if (used[std::size_t(j)])
                        continue;
                    if (covers(old, shift->area) ? same_paint(old, b[i])
                                                 : same_paint(moved_by(old, -shift->dy), b[i])) {
                        take(i, j);
                        break;
                    }
                }
            }
        }
        // Old primitives by what they paint, each bucket in paint order.
        Buckets by_hash;
        for (std::size_t j = 0; j < a.size(); ++j)
            if (!in_group(a[j]))
                by_hash.add(paint_hash(a[j]), int(j));
        by_hash.sort();
        for (std::size_t i = 0; i < b.size(); ++i) {
            if (in_group(b[i]))
                continue;
            for (auto [h, j] : by_hash.find(paint_hash(b[i])))
                if (!used[std::size_t(j)] && same_paint(a[std::size_t(j)], b[i])) {
                    take(i, j);
                    break;
                }
        }
        // Grid rows left over that were drawn in the same place pair up for a cell comparison.
        Buckets grid_slots;
        for (std::size_t j = 0; j < a.size(); ++j)
            if (!used[j] && !in_group(a[j]) && std::holds_alternative<PaintGrid>(a[j].item))
                grid_slots.add(grid_slot_hash(a[j]), int(j));
        grid_slots.sort();
        if (!grid_slots.empty())
            for (std::size_t i = 0; i < b.size(); ++i) {
                if (match[i] >= 0 || in_group(b[i])
                    || !std::holds_alternative<PaintGrid>(b[i].item))
                    continue;
                const auto slot = grid_slots.find(grid_slot_hash(b[i]));
                auto j = std::find_if(slot.begin(), slot.end(), [&](const auto& e) {
                    return !used[std::size_t(e.second)]
                        && same_slot(a[std::size_t(e.second)], b[i]);
                });
                if (j == slot.end())
                    continue;
                take(i, j->second);
                partial[i] = true;
            }
        // Matches that changed paint order against the others do not count as matches.
        std::vector<int> order;
        std::vector<std::size_t> matched_new;
        for (std::size_t i = 0; i < b.size(); ++i)
            if (match[i] >= 0) {
                order.push_back(match[i]);
                matched_new.push_back(i);
            }
        std::vector<bool> keep = rising(order);
        std::vector<bool> kept_old(a.size(), false);
        std::vector<Bounds> areas;
        for (std::size_t k = 0; k < matched_new.size(); ++k) {
            std::size_t i = matched_new[k];
            if (!keep[k]) {
                match[i] = -1;
                continue;
            }
            kept_old[std::size_t(order[k])] = true;
            if (partial[i])
                grid_damage(a[std::size_t(order[k])], b[i], areas);
        }
        std::vector<bool> left_new(b.size()), left_old(a.size());
        for (std::size_t i = 0; i < b.size(); ++i)
            left_new[i] = match[i] < 0;
        for (std::size_t j = 0; j < a.size(); ++j)
            left_old[j] = !kept_old[j];
        if (!shift)
            narrow_fills(a, b, match, kept_old, left_old, left_new, scale, areas);
        for (std::size_t i = 0; i < b.size(); ++i)
            if (left_new[i])
                areas.push_back(primitive_extent(b[i]));
        for (std::size_t j = 0; j < a.size(); ++j)
            if (left_old[j])
                areas.push_back(shift && in_group(a[j])
                        ? primitive_extent(moved_by(a[j], -shift->dy)).intersect(shift->area)
                        : primitive_extent(a[j]));
        FrameDamage out;
        if (shift) {
            shift_damage(*shift, a, b, areas);
            QRect area = to_device({ shift->area }, scale, device).front();
            out.copies.push_back({ area, int(std::lround(shift->dy * scale)) });
        }
        out.rects = simplify(to_device(areas, scale, device), device);
        // Repainting all of it leaves nothing to move.
        if (out.rects.size() == 1 && out.rects.front() == QRect(QPoint(0, 0), device))
            out.copies.clear();
        return out;
    }

} // namespace

} // namespace ui
