/*
 * Keeps highlight ranges in step with text that changes faster than their source can answer, and
 * turns them into styled runs for shaping. Edits are folded into one pending replacement, through
 * which window_highlights maps the latest answer until new ranges arrive. A replaced source stays
 * on as the superseded one and is shown until its successor gives a complete answer. Caches in
 * HighlightState are matched by revision and edit epoch, so a change to sources or edits has to
 * bump the right counter as well as drop what was derived from them.
 */
#include "widget-kit/kit/text_input/highlight.hpp"

#include <algorithm>

namespace widget_kit::kit::text_input {

namespace {

    // Equal ranges compare as equivalent, so the stable sorts below keep them in the order they
    // were given.
    bool by_range(const Highlight& a, const Highlight& b)
    {
        return a.first.start != b.first.start ? a.first.start < b.first.start
                                              : a.first.end < b.first.end;
    }

    SharedHighlights share(std::vector<Highlight> v)
    {
        return std::make_shared<const std::vector<Highlight>>(std::move(v));
    }

    // Gives back an empty list for null, so callers may dereference the result, and reuses a list
    // that is already sorted without copying it.
    SharedHighlights sorted_copy(const SharedHighlights& l)
    {
        if (!l)
            return share({});
        if (std::is_sorted(l->begin(), l->end(), by_range))
            return l;
        std::vector<Highlight> v(*l);
        std::stable_sort(v.begin(), v.end(), by_range);
        return share(std::move(v));
    }

    // The byte window [start, end) of the current text mapped back through an edit.
    std::pair<std::size_t, std::size_t> map_window_back(
        const HighlightInterpolation& e, std::size_t start, std::size_t end)
    {
        std::size_t s = map_back_through_edit(e, start), t = map_back_through_edit(e, end);
        // When the edit shortened the text, the end moves on by the difference, so the window errs
        // on the large side. With start 10, old length 5 and new length 2, an end of 12 maps to 15
        // and is widened to 18.
        if (e.old_len >= e.new_len)
            t += e.old_len - e.new_len;
        return { s, std::max(s, t) };
    }

} // namespace

// Inside the inserted text the distance from the edit's start is kept but capped at the old
// length. With start 10, old length 2 and new length 5, 13 maps to 12 and 20 to 17.
std::size_t map_back_through_edit(const HighlightInterpolation& e, std::size_t x)
{
    if (x <= e.start)
        return x;
    if (x < e.start + e.new_len)
        return e.start + std::min(e.old_len, x - e.start);
    return x + e.old_len - e.new_len;
}

// Moves ranges made for the old text onto the current one, clipped to its length L. Ranges that
// end up empty are dropped.
std::vector<Highlight> HighlightInterpolation::map_highlights(
    const std::optional<HighlightInterpolation>& edit, const std::vector<Highlight>& list,
    std::size_t L)
{
    std::vector<Highlight> out;
    out.reserve(list.size());
    if (!edit) {
        for (const auto& [r, style] : list)
            if (r.start < L && r.start < r.end)
                out.push_back({ { r.start, std::min(r.end, L) }, style });
        return out;
    }
    std::size_t p = edit->start, o = edit->old_len, n = edit->new_len;
    // Saturates when the sum overflows, so that no range counts as lying behind the edit.
    std::size_t po = p + o < p ? SIZE_MAX : p + o;
    for (const auto& [r, style] : list) {
        std::size_t s = r.start, e = r.end;
        // A range across the edit is split and the new text stays unstyled. With p 10, o 2 and n
        // 5, the range 8..20 becomes 8..10 and 15..23.
        if (s < p) {
            std::size_t a = std::min(s, L), b = std::min({ p, e, L });
            if (a < b)
                out.push_back({ { a, b }, style });
        }
        if (e > po) {
            std::size_t a = std::min(std::max(s, po) + n - o, L), b = std::min(e + n - o, L);
            if (a < b)
                out.push_back({ { a, b }, style });
        }
    }
    // Splitting can put a later piece ahead of another range's earlier one, while the cursor
    // relies on sorted starts.
    std::stable_sort(out.begin(), out.end(), by_range);
    return out;
}

// Folds the replacement of a..b by c..e into the pending one, giving a single replacement that
// leads from the source's text to the current text.
std::optional<HighlightInterpolation> merge_edit(
    const std::optional<HighlightInterpolation>& pending, std::size_t a, std::size_t b,
    std::size_t c, std::size_t e)
{
    using I = long long;
    I r = std::max<I>(I(b) - I(a), 0), ins = std::max<I>(I(e) - I(c), 0);
    if (!pending)
        return HighlightInterpolation { a, std::size_t(r), std::size_t(ins) };
    I p = I(pending->start), o = I(pending->old_len), n = I(pending->new_len);
    // t is the end of the touched region in the text between the two edits, and m its start.
    // Pending {10, 2, 5} and one byte inserted at 20 give t 20 and m 10, hence {10, 7, 11}: the
    // bytes between the edits count as replaced too.
    I t = std::max(p + n, I(b));
    I m = std::min(I(a), p);
    I old_len = std::max<I>(o + t - n - m, 0), new_len = std::max<I>(t + ins - r - m, 0);
    // The edits cancelled out, as when a typed character is deleted again: {5, 0, 1} followed by
    // removing 5..6 leaves both lengths at 0.
    if (old_len == 0 && new_len == 0)
        return std::nullopt;
    return HighlightInterpolation { std::size_t(m), std::size_t(old_len), std::size_t(new_len) };
}

ui::TextRun text_run_for_style(
    const ui::Font& font, ui::Hsla color, std::size_t len, const HighlightStyle* style)
{
    ui::TextRun run;
    run.len = len;
    run.font = font;
    run.color = color;
    if (!style)
        return run;
    if (style->color)
        run.color = *style->color;
    if (style->font_weight)
        run.font.weight = *style->font_weight;
    if (style->italic)
        run.font.italic = *style->italic;
    // Applied after the colour override, so it fades the colour actually used: a fade of 0.3
    // leaves 70% of its alpha.
    if (style->fade_out)
        run.color.a *= std::clamp(1 - *style->fade_out, 0.f, 1.f);
    run.background = style->background_color;
    run.underline = style->underline;
    run.strikethrough = style->strikethrough;
    return run;
}

// Expects a list sorted by start. The cursor keeps pointers into it, so the list must outlive the
// cursor and stay unchanged.
HighlightCursor HighlightCursor::new_at_offset(
    const std::vector<Highlight>& list, std::size_t offset)
{
    HighlightCursor c;
    c.list_ = &list;
    auto it = std::partition_point(
        list.begin(), list.end(), [&](const Highlight& h) { return h.first.start < offset; });
    c.next_ = std::size_t(it - list.begin());
    for (std::size_t i = c.next_; i-- > 0;) {
        if (list[i].first.end <= offset)
            break;
        c.active_.push_back({ &list[i].second, list[i].first.end });
    }
    return c;
}

// next_ just moves forward, so lines have to be visited in ascending order.
void HighlightCursor::advance_to_line_start(std::size_t offset)
{
    std::erase_if(active_, [&](const Active& a) { return a.end <= offset; });
    const auto& list = *list_;
    while (next_ < list.size() && list[next_].first.start < offset) {
        if (list[next_].first.end > offset)
            active_.push_back({ &list[next_].second, list[next_].first.end });
        ++next_;
    }
}

void HighlightCursor::append_runs(const ui::Font& font, ui::Hsla color, std::size_t a,
    std::size_t len, std::vector<ui::TextRun>& out)
{
    const auto& list = *list_;
    std::size_t pos = a, end = a + len;
    while (pos < end) {
        std::size_t boundary = end;
        while (next_ < list.size()) {
            const auto& [r, style] = list[next_];
            if (r.end <= pos) {
                ++next_;
            } else if (r.start <= pos) {
                active_.push_back({ &style, r.end });
                ++next_;
            } else {
                boundary = std::min(r.start, end);
                break;
            }
        }
        const HighlightStyle* style = nullptr;
        // The highlight taken up last wins, and the run may not go past its end; when it ends, the
        // one below shows again.
        if (!active_.empty()) {
            boundary = std::min(boundary, active_.back().end);
            style = active_.back().style;
        }
        // Moves on by at least one byte even if the boundary is not ahead of pos, so the loop
        // ends.
        std::size_t run_end = boundary > pos ? boundary : std::min(end, pos + 1);
        out.push_back(text_run_for_style(font, color, run_end - pos, style));
        std::erase_if(active_, [&](const Active& x) { return x.end <= run_end; });
        pos = run_end;
    }
}

std::vector<ui::TextRun> runs_for_line(const ui::Font& font, ui::Hsla color, std::size_t start,
    std::size_t len, const std::vector<Highlight>* list)
{
    std::vector<ui::TextRun> out;
    if (len == 0)
        return out;
    if (!list) {
        out.push_back(text_run_for_style(font, color, len, nullptr));
        return out;
    }
    auto cursor = HighlightCursor::new_at_offset(*list, start);
    cursor.advance_to_line_start(start);
    cursor.append_runs(font, color, start, len, out);
    return out;
}

std::pair<SharedHighlights, bool> resolve_provider_highlights(
    HighlightState& hs, std::size_t start, std::size_t end)
{
    if (!hs.provider || !hs.provider->highlights)
        return { share({}), false };
    auto& cache = hs.provider_cache;
    // Answers belong to one highlight revision; after a bump the cache starts empty.
    if (!cache || cache->revision != hs.highlight_revision)
        cache = std::make_shared<ProviderHighlightCache>(
            ProviderHighlightCache { {}, hs.highlight_revision });
    auto& entries = cache->entries;
    auto best = entries.end();
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        if (it->start > start || it->end < end)
            continue;
        // Of the cached windows that contain the request, the narrowest is used: for 150..300, an
        // entry 100..400 beats 0..1000.
        if (best == entries.end() || it->end - it->start < best->end - best->start)
            best = it;
    }
    if (best != entries.end()) {
        // Copied before the erase, which destroys the element, and put at the back, so that the
        // front is the entry unused for longest and the first to go when more than four are held.
        auto entry = *best;
        entries.erase(best);
        entries.push_back(entry);
        return { entry.list, entry.pending };
    }
    auto [list, pending] = hs.provider->highlights(start, end);
    list = sorted_copy(list);
    std::erase_if(entries, [&](const auto& e) { return e.start == start && e.end == end; });
    entries.push_back({ list, start, end, pending });
    while (entries.size() > 4)
        entries.pop_front();
    return { list, pending };
}

// Requires hs.superseded to be set. The old source has its own pending edit, since its ranges
// belong to a different state of the text than those of the new source.
SharedHighlights resolve_superseded_highlight_source(
    HighlightState& hs, std::size_t start, std::size_t end, std::size_t text_len)
{
    auto& sup = *hs.superseded;
    SharedHighlights list;
    if (sup.provider && sup.provider->highlights) {
        auto [s, e] = sup.pending_edit ? map_window_back(*sup.pending_edit, start, end)
                                       : std::pair { start, end };
        list = sorted_copy(sup.provider->highlights(s, e).first);
    } else {
        list = sup.static_highlights ? sup.static_highlights : share({});
    }
    return share(HighlightInterpolation::map_highlights(sup.pending_edit, *list, text_len));
}

SharedHighlights window_highlights(HighlightState& hs, std::size_t start, std::size_t end,
    std::size_t text_len, const std::function<void()>& ensure_poll)
{
    SharedHighlights list;
    bool pending = false;
    if (hs.pending_edit) {
        auto& wh = hs.window_highlights;
        // The mapped list is reused for a window inside the stored one as long as neither the
        // source nor the edits have changed.
        if (wh && wh->revision == hs.highlight_revision && wh->edit_epoch == hs.edit_epoch
            && wh->start <= start && wh->end >= end) {
            list = wh->list, pending = wh->pending;
        } else {
            auto [os, oe] = map_window_back(*hs.pending_edit, start, end);
            SharedHighlights answer = hs.static_highlights;
            if (hs.provider)
                std::tie(answer, pending) = resolve_provider_highlights(hs, os, oe);
            list
                = share(HighlightInterpolation::map_highlights(hs.pending_edit, *answer, text_len));
            wh = std::make_shared<WindowHighlights>(WindowHighlights {
                list, hs.highlight_revision, hs.edit_epoch, start, end, pending });
        }
    } else if (hs.provider) {
        std::tie(list, pending) = resolve_provider_highlights(hs, start, end);
    } else {
        list = hs.static_highlights;
    }
    // A complete answer retires the superseded source. It also sets answered, which lets
    // install_highlight_provider keep this source in turn.
    if (!pending) {
        hs.answered = true;
        hs.superseded.reset();
        return list;
    }
    // Until the new source is complete, the old one's ranges are shown in place of the partial
    // answer, and polling is requested so that the finished one gets noticed.
    if (hs.superseded)
        list = resolve_superseded_highlight_source(hs, start, end, text_len);
    if (ensure_poll)
        ensure_poll();
    return list;
}

void note_highlight_edit(
    HighlightState& hs, std::size_t a, std::size_t b, std::size_t c, std::size_t e)
{
    if (!has_highlight_sources(hs))
        return;
    hs.pending_edit = merge_edit(hs.pending_edit, a, b, c, e);
    bump_revision(hs.edit_epoch);
    // The superseded source is still on screen, so the edit must reach its ranges too.
    if (hs.superseded) {
        hs.superseded->pending_edit = merge_edit(hs.superseded->pending_edit, a, b, c, e);
        bump_revision(hs.superseded->edit_epoch);
    }
    hs.window_highlights.reset();
    hs.run_cache.reset();
}

// A null result means that no shared runs were prepared, which includes texts of up to 64 lines.
// Otherwise one cursor walks the window, so highlights are not searched afresh for each line.
std::shared_ptr<const VisibleWindowTextRuns> streamed_highlight_runs_for_visible_window(
    HighlightState& hs, const LineTextSource& source, std::span<const std::size_t> line_starts,
    std::size_t line_count, std::size_t first, std::size_t last, const ShapingStyle& style,
    const SharedHighlights& list)
{
    if (!list || list->empty() || first >= last || line_count <= 64) {
        hs.run_cache.reset();
        return nullptr;
    }
    auto& rc = hs.run_cache;
    if (rc && rc->revision == hs.highlight_revision && rc->edit_epoch == hs.edit_epoch
        && rc->style_revision == hs.style_revision && rc->first == first && rc->last == last)
        return rc;
    auto out = std::make_shared<VisibleWindowTextRuns>();
    out->revision = hs.highlight_revision, out->edit_epoch = hs.edit_epoch,
    out->style_revision = hs.style_revision;
    out->first = first, out->last = last;
    out->offsets.push_back(0);
    std::size_t first_start = first < line_starts.size() ? line_starts[first] : 0;
    auto cursor = HighlightCursor::new_at_offset(*list, first_start);
    for (std::size_t i = first; i < last; ++i) {
        auto info = shaping_slice_info(source.line_text(i));
        if (info.total_len > 0 && i < line_starts.size()) {
            cursor.advance_to_line_start(line_starts[i]);
            cursor.append_runs(style.font, style.color, line_starts[i], info.total_len, out->runs);
        }
        // Also recorded for a line without runs, so line i owns the runs from offsets[i - first]
        // up to the next offset. Lines with 2, 0 and 3 runs give 0, 2, 2, 5.
        out->offsets.push_back(out->runs.size());
    }
    rc = out;
    return out;
}

void invalidate_provider_answers(HighlightState& hs)
{
    hs.window_highlights.reset();
    hs.provider_cache.reset();
    bump_revision(hs.highlight_revision);
    bump_revision(hs.style_revision);
    hs.run_cache.reset();
}

bool install_highlight_provider(HighlightState& hs, std::shared_ptr<HighlightProvider> provider)
{
    if (provider == hs.provider)
        return false;
    // A source that has not answered completely is not worth keeping; an older superseded one then
    // stays in place. The pending edit is copied along here, so this must come before the reset
    // below.
    if (hs.answered) {
        if (hs.provider || !hs.static_highlights->empty())
            hs.superseded = SupersededHighlights { hs.provider, hs.static_highlights,
                hs.pending_edit, hs.edit_epoch };
        else
            hs.superseded.reset();
    }
    hs.pending_edit.reset();
    hs.provider = std::move(provider);
    // An empty list rather than null, because other code here dereferences it unchecked.
    hs.static_highlights = share({});
    hs.answered = false;
    hs.window_highlights.reset();
    hs.provider_cache.reset();
    bump_revision(hs.highlight_revision);
    bump_revision(hs.style_revision);
    hs.run_cache.reset();
    return true;
}

bool set_static_highlights(HighlightState& hs, std::vector<Highlight> list)
{
    std::stable_sort(list.begin(), list.end(), by_range);
    // An equal list leaves revisions and caches alone, which avoids shaping the same text again.
    if (!hs.provider && *hs.static_highlights == list)
        return false;
    hs.static_highlights = share(std::move(list));
    hs.pending_edit.reset();
    hs.window_highlights.reset();
    bump_revision(hs.highlight_revision);
    bump_revision(hs.style_revision);
    hs.run_cache.reset();
    return true;
}

bool any_background(const std::vector<Highlight>& list)
{
    return std::any_of(list.begin(), list.end(),
        [](const Highlight& h) { return h.second.background_color.has_value(); });
}

} // namespace widget_kit::kit::text_input
