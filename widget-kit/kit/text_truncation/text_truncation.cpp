/*
 * Produces the shaped, possibly shortened layout of a line and remembers it per thread. The entry
 * function first brings highlights and focus into a normal form, then builds a key from them, the
 * text, the style and the width, and returns a stored layout if one matches. Otherwise it tries
 * the full text, then a window around the focus, then the requested mode, and shapes the winner
 * once more for the result. Normalizing must come before hashing, so that inputs with the same
 * effect share one entry.
 */
#include "widget-kit/kit/text_truncation/text_truncation.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <functional>
#include <list>
#include <unordered_map>

namespace widget_kit::kit::text_truncation {

namespace {

    constexpr std::size_t kCacheCapacity = 8192;

    void mix(std::uint64_t& h, std::uint64_t v)
    {
        // The running value is shifted into each step, so the result depends on the order of the
        // calls as well as on the values.
        h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
    }
    std::uint64_t bits(float f)
    {
        return std::bit_cast<std::uint32_t>(f);
    }
    std::uint64_t hash_color(const ui::Hsla& c)
    {
        // Starts at 1 while an absent optional hashes to 0, which sets a color with all fields
        // zero apart from no color. The string list, highlight and focus hashes use the same
        // scheme.
        std::uint64_t h = 1;
        for (float f : { c.h, c.s, c.l, c.a })
            mix(h, bits(f));
        return h;
    }
    std::uint64_t hash_opt_color(const std::optional<ui::Hsla>& c)
    {
        return c ? hash_color(*c) : 0;
    }
    std::uint64_t hash_underline(const std::optional<ui::Underline>& u)
    {
        if (!u)
            return 0;
        std::uint64_t h = hash_color(u->color);
        mix(h, bits(u->thickness));
        mix(h, u->wavy);
        return h;
    }
    std::uint64_t hash_strike(const std::optional<ui::Strikethrough>& s)
    {
        if (!s)
            return 0;
        std::uint64_t h = hash_color(s->color);
        mix(h, bits(s->thickness));
        return h;
    }
    std::uint64_t hash_strings(const std::vector<std::string>& v)
    {
        if (v.empty())
            return 0;
        std::uint64_t h = 1;
        for (const auto& s : v)
            mix(h, std::hash<std::string> {}(s));
        return h;
    }
    std::uint64_t hash_highlight_style(const HighlightStyle& s)
    {
        std::uint64_t h = 7;
        mix(h, hash_opt_color(s.color));
        // Adding 1 keeps 0 free for an unset value: no italic gives 0, false gives 1 and true
        // gives 2.
        mix(h, s.font_weight ? std::uint64_t(*s.font_weight) + 1 : 0);
        mix(h, s.italic ? std::uint64_t(*s.italic) + 1 : 0);
        mix(h, hash_opt_color(s.background_color));
        mix(h, hash_underline(s.underline));
        mix(h, hash_strike(s.strikethrough));
        mix(h, s.fade_out ? bits(*s.fade_out) + 1 : 0);
        return h;
    }

    // Text, highlights and most style parts enter as 64-bit hashes, so a key stays small whatever
    // the length of the line. A new input that changes the layout has to join both the key and the
    // hash list below, or at least the key, where equality would otherwise ignore it.
    struct CacheKey {
        std::uint64_t text_hash;
        std::uint32_t max_width;
        float font_size, line_height;
        std::string family;
        std::uint64_t features, fallbacks;
        std::uint32_t weight;
        std::uint64_t font_style, color, background, underline, strikethrough;
        std::uint8_t mode;
        std::uint64_t highlights, focus;
        bool operator==(const CacheKey&) const = default;
    };

    struct CacheKeyHash {
        std::size_t operator()(const CacheKey& k) const
        {
            std::uint64_t h = k.text_hash;
            for (std::uint64_t v :
                { std::uint64_t(k.max_width), bits(k.font_size), bits(k.line_height),
                    std::uint64_t(std::hash<std::string> {}(k.family)), k.features, k.fallbacks,
                    std::uint64_t(k.weight), k.font_style, k.color, k.background, k.underline,
                    k.strikethrough, std::uint64_t(k.mode), k.highlights, k.focus })
                mix(h, v);
            return std::size_t(h);
        }
    };

    class LayoutCache {
    public:
        LayoutCache() { map_.reserve(kCacheCapacity); }
        std::shared_ptr<const TruncatedLineLayout> get(const CacheKey& k)
        {
            auto it = map_.find(k);
            if (it == map_.end())
                return nullptr;
            // The front of the list is the most recently used entry. Splicing moves the node
            // without copying it, and the iterators held in the map stay valid.
            order_.splice(order_.begin(), order_, it->second);
            return it->second->second;
        }
        void put(CacheKey k, std::shared_ptr<const TruncatedLineLayout> v)
        {
            if (auto it = map_.find(k); it != map_.end()) {
                it->second->second = std::move(v);
                order_.splice(order_.begin(), order_, it->second);
                return;
            }
            if (map_.size() >= kCacheCapacity) {
                // The map entry goes first because its key is read from the list node that
                // pop_back destroys.
                map_.erase(order_.back().first);
                order_.pop_back();
            }
            // The key is stored twice: the list copy lets eviction find the map entry. It is
            // copied here and moved only afterwards, so this order matters.
            order_.emplace_front(k, std::move(v));
            map_.emplace(std::move(k), order_.begin());
        }
        std::size_t size() const { return map_.size(); }

    private:
        using Entry = std::pair<CacheKey, std::shared_ptr<const TruncatedLineLayout>>;
        std::list<Entry> order_;
        std::unordered_map<CacheKey, std::list<Entry>::iterator, CacheKeyHash> map_;
    };

    LayoutCache& cache()
    {
        // One cache per thread needs no lock, but a layout made on one thread is not found from
        // another, and the size function reports the calling thread's entries only.
        static thread_local LayoutCache c;
        return c;
    }

    std::uint32_t width_bits(float w)
    {
        // A NaN kept as a float would never equal itself and never be found again, so the key
        // stores bits, with one pattern for NaN.
        if (std::isnan(w))
            return 0x7FC00000u;
        if (w == 0)
            return 0; // -0.0 as +0.0
        return std::bit_cast<std::uint32_t>(w);
    }

    std::optional<ByteRange> snap_focus(std::string_view text, std::optional<ByteRange> focus)
    {
        const std::size_t len = text.size();
        if (!focus || focus->start >= focus->end || focus->start >= len)
            return std::nullopt;
        std::size_t s = focus->start, e = std::min(focus->end, len);
        // Both ends move outward, so a partly covered character is taken in whole. In "aéb" the é
        // fills bytes 1 and 2, and a focus 2-3 becomes 1-3.
        while (s > 0 && !is_char_boundary(text, s))
            --s;
        while (e < len && !is_char_boundary(text, e))
            ++e;
        if (s >= e)
            return std::nullopt;
        return ByteRange { s, e };
    }

} // namespace

NormalizedHighlights normalize_highlights_if_needed(std::span<const Highlight> hs, std::size_t len)
{
    bool ok = true;
    std::size_t prev_end = 0;
    const Highlight* prev = nullptr;
    for (const auto& h : hs) {
        const auto& r = h.first;
        if (!(r.start < r.end && r.end <= len))
            ok = false;
        if (prev && std::pair(r.start, r.end) < std::pair(prev->first.start, prev->first.end))
            ok = false;
        // Ranges that merely touch are accepted: 0-3 followed by 3-5 passes.
        if (prev && r.start < prev_end)
            ok = false;
        prev_end = r.end;
        prev = &h;
        if (!ok)
            break;
    }
    NormalizedHighlights out;
    if (ok) {
        // The list still refers to the caller's storage here, with no copy made, so that storage
        // must outlive the result.
        out.list = hs;
        return out;
    }
    std::vector<Highlight> kept;
    for (const auto& [r, style] : hs) {
        const std::size_t e = std::min(r.end, len);
        if (r.start < e)
            kept.emplace_back(ByteRange { r.start, e }, style);
    }
    std::stable_sort(kept.begin(), kept.end(), [](const Highlight& a, const Highlight& b) {
        return std::pair(a.first.start, a.first.end) < std::pair(b.first.start, b.first.end);
    });
    std::size_t running = 0;
    for (auto& [r, style] : kept) {
        // Where ranges overlap, the one sorted first keeps its bytes and later ones lose their
        // front. From 0-5, 1-4 and 3-8 the result is 0-5 and 5-8; 1-4 has nothing left and is
        // dropped.
        r.start = std::max(r.start, running);
        if (r.start >= r.end)
            continue;
        running = r.end;
        out.owned.emplace_back(r, std::move(style));
    }
    // The list now refers to the owned vector, so it is usable only as long as that vector lives.
    out.list = out.owned;
    return out;
}

std::size_t truncated_layout_cache_size()
{
    return cache().size();
}

std::shared_ptr<const TruncatedLineLayout> shape_truncated_line_cached_with_path_anchor(
    ShapingWindow window, const ui::TextStyle& style, std::shared_ptr<const std::string> text_ptr,
    TruncationMode mode, std::span<const Highlight> highlights, float max_width,
    std::optional<ByteRange> focus_in)
{
    // A null pointer is treated as an empty text.
    const std::string_view text = text_ptr ? std::string_view(*text_ptr) : std::string_view();
    const auto normalized = normalize_highlights_if_needed(highlights, text.size());
    const auto hl = normalized.list;
    const auto focus = snap_focus(text, focus_in);
    const float font_size = style.font_size;
    const float line_height = std::round(style.line_height_px(window.rem_size));

    std::uint64_t hl_hash = 0;
    if (!hl.empty()) {
        hl_hash = 1;
        for (const auto& [r, s] : hl) {
            mix(hl_hash, r.start);
            mix(hl_hash, r.end);
            mix(hl_hash, hash_highlight_style(s));
        }
    }
    std::uint64_t focus_hash = 0;
    if (focus) {
        focus_hash = 1;
        mix(focus_hash, focus->start);
        mix(focus_hash, focus->end);
    }
    // The values follow the declaration order of the CacheKey fields; several share a type, so a
    // swap would still compile.
    CacheKey key { std::hash<std::string_view> {}(text), width_bits(max_width), font_size,
        line_height, style.font.family, 0, hash_strings(style.font.fallbacks),
        std::bit_cast<std::uint32_t>(float(style.font.weight)), style.font.italic ? 2u : 1u,
        hash_color(style.color), hash_opt_color(style.background), hash_underline(style.underline),
        hash_strike(style.strikethrough), std::uint8_t(mode), hl_hash, focus_hash };
    if (auto hit = cache().get(key))
        return hit;

    const Measurer m { window.text_system, style, font_size, max_width };
    CandidateLayout chosen;
    // With no room at all, the ellipsis is chosen without any shaping.
    if (total_cmp(max_width, 0.0f) <= 0) {
        chosen = candidate::ellipsis_only_candidate(text.size());
    } else {
        const PlanPart whole[] = { { SegmentKind::Kept, { 0, text.size() } } };
        auto full = candidate::candidate_from_segments(text, whole, hl);
        bool done = false;
        if (fits(candidate::measure_candidate(m, full), max_width)) {
            chosen = std::move(full);
            done = true;
        }
        // The focus result is measured again because focus_candidate may return an unmeasured
        // ellipsis. If that is too wide, the mode decides instead.
        if (!done && focus) {
            auto f = focus_candidate(m, text, hl, *focus);
            if (fits(candidate::measure_candidate(m, f), max_width)) {
                chosen = std::move(f);
                done = true;
            }
        }
        if (!done) {
            // These results are taken without another check, so a width below that of the ellipsis
            // still yields the ellipsis.
            switch (mode) {
            case TruncationMode::End:
                chosen = candidate::truncate_at_edge(m, text, hl, true);
                break;
            case TruncationMode::Middle:
                chosen = middle_candidate(m, text, hl);
                break;
            case TruncationMode::Path:
                chosen = path::path_candidate(m, text, hl);
                break;
            }
        }
    }

    auto layout = std::make_shared<TruncatedLineLayout>();
    // The searches keep only widths, not shaped lines, so the winner is shaped again from the same
    // text and highlights that were measured.
    auto runs = text_runs_for_highlights(*chosen.text, style, chosen.highlights);
    layout->line = window.text_system.shape_line(*chosen.text, font_size, runs);
    layout->projection = chosen.projection;
    layout->line_height = line_height;
    layout->has_ellipsis = chosen.has_ellipsis;
    // Uses the moved highlights, so a background whose text was dropped entirely does not count.
    layout->has_background = style.background.has_value()
        || std::any_of(chosen.highlights.begin(), chosen.highlights.end(),
            [](const Highlight& h) { return h.second.background_color.has_value(); });
    // Stored only once all fields are set, since the cache and its callers share this object and
    // see it as const.
    cache().put(std::move(key), layout);
    return layout;
}

} // namespace widget_kit::kit::text_truncation
