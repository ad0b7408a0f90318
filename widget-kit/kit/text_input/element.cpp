/*
 * Turns the state of one text input into a frame and feeds what was drawn back into that state.
 * Layout sizes the element from row counts left by the previous frame; prepaint picks the text to
 * show, has its visible rows shaped and places selection, scroll and caret; paint draws them and
 * then stores the layout. Shaped rows and line starts travel as a pair, because a column is a byte
 * offset minus the start of its line. A changed count of wrapped rows, or a caret that had to be
 * scrolled into view, asks for another frame.
 */
#include "widget-kit/kit/text_input/element.hpp"

#include "ui/context.hpp"
#include "ui/text_system.hpp"
#include "ui/window.hpp"
#include "widget-kit/kit/text_input/hit_test.hpp"
#include "widget-kit/kit/text_input/input_handler.hpp"
#include "widget-kit/kit/text_input/mouse.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>

namespace widget_kit::kit::text_input {

namespace {

    using namespace std::chrono_literals;

    float col_x(const ui::ShapedLine& line, std::size_t column)
    {
        return line.x_for_index(column);
    }

    std::size_t span_end(std::span<const std::size_t> starts, std::size_t i, std::size_t len)
    {
        return i + 1 < starts.size() ? std::min(starts[i + 1], len) : len;
    }

    // store_painted_layout reads this before and after it overwrites the wrap state; a difference
    // tells it that the element was sized with an outdated count. Without soft wrap both reads
    // give nullopt and compare equal.
    std::optional<std::size_t> previous_row_count(const TextInput& t)
    {
        if (!(t.multiline && t.soft_wrap))
            return std::nullopt;
        if (t.wrap_state.painted_rows)
            return t.wrap_state.painted_rows->first;
        return t.wrap_state.total_rows;
    }

    // Appends quads in window coordinates, by line, wrapped row or truncation segment. The starts
    // and len must describe the text the layout was shaped from. The scroll_x shift applies to the
    // plain layout; wrapped and truncated rows are placed without it.
    void selection_quads(const TextInputLayout& layout, std::span<const std::size_t> starts,
        std::size_t len, ByteRange sel, LineWindow visible, ui::Bounds b, float h, float scroll_x,
        ui::Hsla color, std::vector<ui::PaintQuad>& out)
    {
        std::size_t s0 = sel.start, s1 = sel.end;
        if (const auto* plain = layout.plain()) {
            for (std::size_t i = visible.first; i < visible.second; ++i) {
                // i counts lines of the whole text while plain->lines begins at first_line, and
                // the visible window may name lines that the layout does not hold.
                if (i < plain->first_line || i - plain->first_line >= plain->lines.size()
                    || i >= starts.size())
                    continue;
                const auto& line = plain->lines[i - plain->first_line];
                std::size_t a = std::max(s0, starts[i]), e = std::min(s1, span_end(starts, i, len));
                if (a >= e)
                    continue;
                std::size_t cap = starts[i] + line.len();
                a = std::min(a, cap), e = std::min(e, cap);
                float x1 = col_x(line, a - starts[i]), x2 = col_x(line, e - starts[i]);
                out.push_back(ui::fill(
                    { { b.origin.x + x1 - scroll_x, b.origin.y + float(i) * h }, { x2 - x1, h } },
                    color));
            }
        } else if (const auto* wrapped = layout.wrapped()) {
            for (std::size_t i = visible.first; i < visible.second && i < wrapped->lines.size();
                 ++i) {
                if (i >= starts.size())
                    continue;
                std::size_t a = std::max(s0, starts[i]), e = std::min(s1, span_end(starts, i, len));
                if (a >= e)
                    continue;
                const auto& wl = wrapped->lines[i];
                std::size_t c1 = std::min(a - starts[i], wl.len()),
                            c2 = std::min(e - starts[i], wl.len());
                auto p1 = wl.position_for_index(c1, h).value_or(ui::Point { 0, 0 });
                auto p2 = wl.position_for_index(c2, h).value_or(ui::Point { 0, 0 });
                // Turns a y inside the wrapped line into a row number: y 40 at height 20 is row 2.
                // A height of zero divides by 1 instead.
                auto row_of = [&](float y) {
                    return std::size_t(std::max(0.f, std::floor(y / (h > 0 ? h : 1))));
                };
                std::size_t r1 = row_of(p1.y), r2 = row_of(p2.y);
                float top = i < wrapped->row_tops.size() ? wrapped->row_tops[i] : 0;
                for (std::size_t r = r1; r <= r2; ++r) {
                    // The first row starts at the selection's start, the last ends at its end, and
                    // rows between take the full width. From x 30 on row 1 to x 12 on row 3 in a
                    // 200 px element, the rows cover 30..200, 0..200 and 0..12.
                    float x0 = r == r1 ? p1.x : 0, x1 = r == r2 ? p2.x : b.size.width;
                    out.push_back(ui::fill(
                        { { b.origin.x + x0, b.origin.y + top + float(r) * h }, { x1 - x0, h } },
                        color));
                }
            }
        } else if (const auto* trunc = layout.truncated()) {
            const auto& proj = *(*trunc)->projection;
            const auto& line = (*trunc)->line;
            for (const auto& seg : proj.segments()) {
                std::size_t d0, d1;
                // Kept text maps byte for byte from source to display. For another kind of segment
                // there is no such mapping, so it is selected as a whole as soon as the selection
                // touches its source range.
                if (seg.kind == text_truncation::SegmentKind::Kept) {
                    std::size_t a = std::max(s0, seg.source.start),
                                e = std::min(s1, seg.source.end);
                    if (a >= e)
                        continue;
                    // With source 10..20 shown at display 4..14, a selection of 12..30 is cut to
                    // 12..20 and becomes display 6..14.
                    d0 = a - seg.source.start + seg.display.start,
                    d1 = e - seg.source.start + seg.display.start;
                } else {
                    if (!(s0 < seg.source.end && s1 > seg.source.start))
                        continue;
                    d0 = seg.display.start, d1 = seg.display.end;
                }
                float x1 = line.x_for_index(d0), x2 = line.x_for_index(d1);
                if (x2 > x1)
                    out.push_back(
                        ui::fill({ { b.origin.x + x1, b.origin.y }, { x2 - x1, h } }, color));
            }
        }
    }

    struct CaretPlace {
        float x = 0; // without the horizontal scroll
        float row_top = 0; // relative to the element
        // Set for a plain layout that holds the caret's shaped line, else null. It points into the
        // layout, so it must not be used after the layout is moved or destroyed.
        const ui::ShapedLine* line = nullptr;
    };

    // Shared by prepaint, which draws the caret, and reveal_caret, which scrolls to it, so both
    // agree on its place. A case that finds no line leaves x at 0.
    CaretPlace caret_place(const TextInputLayout& layout, std::span<const std::size_t> starts,
        std::size_t caret, float h)
    {
        CaretPlace out;
        if (const auto* plain = layout.plain()) {
            std::size_t L
                = line_of_offset(starts, caret, std::max<std::size_t>(plain->line_count, 1));
            const ui::ShapedLine* line = nullptr;
            // The caret's line can lie outside the shaped range, for example after scrolling away
            // from it; the layout may then carry that line separately, which keeps x known.
            if (L >= plain->first_line && L - plain->first_line < plain->lines.size())
                line = &plain->lines[L - plain->first_line];
            else if (plain->caret_line_index == L && plain->caret_line)
                line = &*plain->caret_line;
            std::size_t start = L < starts.size() ? starts[L] : 0;
            // The inner min turns a caret before the line start into column 0 instead of letting
            // the unsigned subtraction wrap; the outer one stops at the end of the shaped line.
            if (line)
                out.x = line->x_for_index(std::min(caret - std::min(caret, start), line->len()));
            out.row_top = float(L) * h;
            out.line = line;
        } else if (const auto* wrapped = layout.wrapped()) {
            if (wrapped->lines.empty())
                return out;
            std::size_t L = line_of_offset(starts, caret, wrapped->lines.size());
            std::size_t start = L < starts.size() ? starts[L] : 0;
            const auto& wl = wrapped->lines[L];
            auto p = wl.position_for_index(std::min(caret - std::min(caret, start), wl.len()), h)
                         .value_or(ui::Point { 0, 0 });
            out.x = p.x;
            // p.y is the offset of the caret's row within its wrapped line, so the sum is the top
            // of that visual row and not of the whole line.
            out.row_top = (L < wrapped->row_tops.size() ? wrapped->row_tops[L] : 0) + p.y;
        } else if (const auto* trunc = layout.truncated()) {
            out.x
                = truncated_line_x_for_source_offset(*(*trunc)->projection, (*trunc)->line, caret);
        }
        return out;
    }

} // namespace

SharedLineStarts current_line_starts(TextInput& t, LineStartsCache& cache)
{
    // The log is emptied on every call, also when the cache answers or the patch is given up, so
    // that it holds just the edits made since this call when the next one comes.
    auto edits = std::exchange(t.edit_log, {});
    std::uint64_t id = t.model.model_id(), rev = t.model.revision();
    if (cache.starts && cache.model_id == id && cache.revision == rev)
        return cache.starts;
    // Patching needs proof that the cached list is exactly one edit behind: same model, one logged
    // edit, revision one higher. Frames showing a placeholder or mask do not come here, so several
    // edits may have gathered; those take the model's list.
    if (cache.starts && cache.model_id == id && edits.size() == 1 && cache.revision + 1 == rev) {
        const Edit& e = edits[0];
        const auto& old = *cache.starts;
        // A line start s exists because of a newline at s - 1, so the starts in (old_start,
        // old_end] vanish with the replaced bytes. Deleting byte 2 of "ab\ncd\nef", starts {0, 3,
        // 6}, gives k = 1 and j = 2: 3 is dropped and 6 becomes 5.
        std::size_t k
            = std::size_t(std::upper_bound(old.begin(), old.end(), e.old_start) - old.begin());
        std::size_t j
            = std::size_t(std::upper_bound(old.begin(), old.end(), e.old_end) - old.begin());
        auto inserted = t.model.snapshot().slice(e.new_start, e.new_end);
        std::string_view text = inserted.str();
        auto next = std::make_shared<std::vector<std::size_t>>();
        next->reserve(old.size() + 8);
        next->insert(next->end(), old.begin(), old.begin() + std::ptrdiff_t(k));
        for (std::size_t i = text.find('\n'); i != std::string_view::npos;
             i = text.find('\n', i + 1))
            next->push_back(e.new_start + i + 1);
        // Signed, because an edit that removes more than it inserts moves the later lines back.
        long long delta
            = (long long)(e.new_end - e.new_start) - (long long)(e.old_end - e.old_start);
        for (std::size_t i = j; i < old.size(); ++i)
            next->push_back(std::size_t((long long)old[i] + delta));
        // The patched list is accepted when its size matches the model's line count and the slice
        // had the logged length; otherwise the code falls through to the model's own list.
        if (next->size() == t.model->line_count() && text.size() == e.new_end - e.new_start) {
            cache = { id, rev, std::move(next) };
            return cache.starts;
        }
    }
    cache = { id, rev, t.model->line_starts() };
    return cache.starts;
}

float input_line_height(const TextInput& input, const ui::Window& window)
{
    return input.line_height_override.value_or(window.line_height());
}

// Runs before prepaint, which reuses the text style and line height saved here.
ui::LayoutId TextElement::request_layout(ui::Window& window, ui::App& app)
{
    const TextInput& t = input_.read(app);
    float h = input_line_height(t, window);
    text_style_ = window.text_style();
    line_height_ = h;
    float font_px = text_style_.font_size;
    style_ = ui::LayoutStyle {};
    // An unwrapped input that scrolls sideways gets an estimated width rather than a measured one:
    // a widest value of 100 at a 14 px font gives 100 * 8.4 + 8 = 848 px. Zero shrink keeps the
    // layout from squeezing it back into its container.
    if (t.multiline && t.horizontal_scroll && !t.soft_wrap) {
        float widest = t.content_width_cache ? float(t.content_width_cache->widest()) : 0;
        style_.width = ui::px(widest * std::max(0.6f * font_px, 1.f) + 8);
        style_.shrink = 0;
    } else {
        style_.width = ui::pct(1);
    }
    std::size_t rows = 1;
    if (t.multiline) {
        // The last painted row count is preferred, then the stored total, then the number of text
        // lines. The last is a first guess that ignores wrapping; once real rows are painted,
        // store_painted_layout asks for a frame that uses them.
        const auto& ws = t.wrap_state;
        if (t.soft_wrap && ws.painted_rows && ws.painted_rows->first != 0
            && ws.painted_rows->second > 0)
            rows = ws.painted_rows->first;
        else if (t.soft_wrap && ws.total_rows && *ws.total_rows != 0)
            rows = *ws.total_rows;
        else
            rows = std::max<std::size_t>(t.model->line_count(), 1);
    }
    style_.height = ui::px(h * float(rows));
    // The layout engine is given a pointer, which is why the style lives in a member and not in a
    // local.
    return window.layout_engine().add_borrowed(&style_, {});
}

// The order matters: displayed text and its line starts come first, then highlights for the
// visible bytes, then shaping, and last the geometry read from the shaped rows. It writes to the
// input too, through the highlight state and the line starts' edit log.
PrepaintState prepaint_text_input(TextInput& t, const PrepaintRequest& req)
{
    PrepaintState st;
    float h = req.line_height;
    st.line_height = h;
    std::size_t caret = t.head();
    std::size_t len = t.model.len();
    bool wrapped_mode = t.multiline && t.soft_wrap;
    bool truncated_mode
        = !t.multiline && t.read_only && len > 0 && !t.masked && t.truncation.has_value();

    // The starts must belong to the text on screen, so placeholder and mask compute their own. The
    // input's own text leaves display.text unset except for truncation, which needs the whole
    // string; the length then comes from the model.
    DisplayText display;
    ui::Hsla color = t.style.text;
    if (len == 0) {
        display.text = std::make_shared<const std::string>(t.placeholder);
        display.starts
            = std::make_shared<const std::vector<std::size_t>>(compute_line_starts(t.placeholder));
        display.placeholder = true;
        color = t.style.muted();
    } else if (t.masked) {
        display.text = std::make_shared<const std::string>(mask_text(*t.text()));
        display.starts
            = std::make_shared<const std::vector<std::size_t>>(compute_line_starts(*display.text));
    } else {
        display.own_text = true;
        display.starts = req.line_starts_cache ? current_line_starts(t, *req.line_starts_cache)
                                               : t.model->line_starts();
        if (truncated_mode)
            display.text = t.text();
    }
    display.len = display.text ? display.text->size() : len;
    st.line_starts = display.starts;
    std::size_t n = display.line_count();

    auto [top, bottom] = visible_window(req.bounds, t.scroll_container.get());
    SharedHighlights highlights;
    // A placeholder gets no highlights, since their ranges refer to the input's own text.
    if (len > 0) {
        auto lines = highlight_line_window(top, bottom, h, n);
        auto bytes = highlight_byte_window(*display.starts, lines, len);
        highlights
            = window_highlights(t.highlight_state, bytes.start, bytes.end, len, req.ensure_poll);
        st.paint_backgrounds = highlights && any_background(*highlights);
    }

    RowShapingRequest shaping { req.ts,
        ShapingStyle { req.text_style.font, color, highlights, req.text_style.font_size }, h,
        req.bounds.size.width, top, bottom, req.rem_size, caret, req.start_job };
    ShapedRows rows;
    if (wrapped_mode)
        rows = shape_wrapped_rows(t, display, shaping);
    else if (truncated_mode)
        rows = shape_truncated_row(t, display, shaping, req.text_style);
    else
        rows = shape_plain_rows(t, display, shaping);
    st.visible_lines = rows.visible;
    st.wrap_rows = rows.wrap_rows;

    const auto& starts = *display.starts;
    if (t.selected_range.start < t.selected_range.end) {
        selection_quads(rows.layout, starts, display.len, t.selected_range, rows.visible,
            req.bounds, h, t.layout_state.scroll_x, ui::to_hsla(t.style.selection),
            st.selection_quads);
    }
    auto place = caret_place(rows.layout, starts, caret, h);
    if (!t.multiline && rows.layout.plain()) {
        // Keep the caret inside the visible part of a single line, 8 px (a quarter when narrow)
        // from the edges.
        float W = std::max(req.bounds.size.width, 0.f), prev = t.layout_state.scroll_x;
        // The margin is the smaller of 8 px and a quarter of the width. With W 200, no scroll, a
        // 300 px line and the caret at 250, the caret is past 192, so the scroll becomes 250 + 8 -
        // 200 = 58, within the limit of 100.
        float m = 0.25f * W < 8 ? 0.25f * W : 8.f;
        if (place.line) {
            float limit = std::max(place.line->width() - W, 0.f), x = place.x, next = prev;
            if (x < prev + m)
                next = std::max(x - m, 0.f);
            else if (x > prev + W - m)
                next = std::max(x + m - W, 0.f);
            // The limit also applies when the caret did not force a move, so a line that got
            // shorter pulls the scroll back instead of leaving a gap at its right.
            st.scroll_x = std::min(next, limit);
        }
        // The selection was placed with the previous scroll; move it to this frame's.
        for (auto& q : st.selection_quads)
            q.bounds.origin.x += t.layout_state.scroll_x - st.scroll_x;
    }
    if (t.selected_range.start == t.selected_range.end) {
        // The caret is 6 px shorter than the line but at least 2 px high, and centred: a 20 px
        // line gives 14 px with 3 px above and below.
        float hc = h - 6 > 2 ? h - 6 : 2;
        float left = req.bounds.origin.x + place.x - st.scroll_x;
        float row_top = req.bounds.origin.y + place.row_top;
        st.caret_quad
            = ui::fill({ { left, row_top + (h - hc) / 2 }, { 1, hc } }, ui::to_hsla(t.style.caret));
    }
    // Moved out last, because place.line and the quads above were worked out from this layout.
    st.layout = std::move(rows.layout);
    return st;
}

// Reads the layout stored in the input, so store_painted_layout must have filled it first. The
// scroll_to_caret flag is the request: clearing it ends the job, while leaving it set tries again
// after a later paint.
bool reveal_caret(TextInput& t, ui::Bounds bounds)
{
    auto* sc = t.scroll_container.get();
    if (!sc) {
        t.scroll_to_caret = false;
        return false;
    }
    float V = std::max(sc->bounds().size.height, 0.f);
    const auto& ls = t.layout_state;
    // Without a height or a stored layout nothing can be decided yet, so the request stays set.
    if (V == 0 || !ls.last_layout || !ls.last_line_starts)
        return false;
    float he = ls.line_height();
    const auto& starts = *ls.last_line_starts;
    std::size_t caret = t.head();
    float T0 = 0;
    if (const auto* plain = ls.last_layout->plain()) {
        T0 = float(line_of_offset(starts, caret, std::max<std::size_t>(plain->line_count, 1))) * he;
    } else if (const auto* wrapped = ls.last_layout->wrapped()) {
        if (wrapped->lines.empty())
            return false;
        T0 = caret_place(*ls.last_layout, starts, caret, he).row_top;
    }
    float B0 = T0 + he;
    // Sideways, the caret of a wide input stays in view too, clear of its inset at the left;
    // it comes back a quarter of the view from the edge it went past, so that what follows it
    // shows as well.
    const float Sx = sc->offset().x;
    float nx = Sx;
    if (t.multiline && t.horizontal_scroll && !t.soft_wrap && ls.last_layout->plain()) {
        const auto place = caret_place(*ls.last_layout, starts, caret, he);
        const float W = sc->bounds().size.width;
        if (place.line && W > 0) {
            // X is the caret's place in the scrolled content: the element's offset in the
            // container plus the scroll. With W 400, no scroll and X 900, nx becomes 900 - 400 +
            // 100 = 600, which shows the caret 300 px from the left edge.
            const float X = bounds.origin.x - sc->bounds().origin.x + Sx + place.x;
            if (X < Sx + t.text_inset)
                nx = X - t.text_inset - W / 4;
            else if (X > Sx + W - 8)
                nx = X - W + W / 4;
            nx = std::clamp(nx, 0.f, std::max(sc->max_offset().width, 0.f));
        }
    }
    // Ends the paths that need no vertical move. It reads y when called, so a scroll_to_bottom
    // made just before is not undone by an older value.
    auto sideways_only = [&] {
        if (nx == Sx)
            return false;
        sc->set_offset({ nx, sc->offset().y });
        return true;
    };
    float S = std::abs(sc->offset().y);
    // Adding the scroll back gives the element's fixed offset in the content: with the container
    // at y 100, scrolled by 50, and the element's top at 60, E is 10.
    float E = bounds.origin.y - sc->bounds().origin.y + S;
    float T = T0 + E, B = B0 + E;
    float M = std::max(sc->max_offset().height, 0.f);
    bool at_end = caret >= t.model.len();
    if (M > 0) {
        float current = std::min(S, M), next;
        // A caret at the end of the text goes to the full scroll range, so whatever lies below the
        // last row shows too. Otherwise the smallest move that restores the 10 px margin is taken:
        // V 200, no scroll and B 260 give 70.
        if (at_end)
            next = M;
        else if (T < current + 10)
            next = T - 10;
        else if (B > current + V - 10)
            next = B - V + 10;
        else {
            t.scroll_to_caret = false;
            return sideways_only();
        }
        next = std::clamp(next, 0.f, M);
        if (next == current) {
            t.scroll_to_caret = false;
            return sideways_only();
        }
        sc->set_offset({ nx, next });
        // Clamping can leave the caret inside the margin, as on the first row, where T is less
        // than 10 at scroll 0. The request then survives for another frame, and the retried flag
        // stops it from repeating without end.
        if ((T < next + 10 || B > next + V - 10) && !t.scroll_to_caret_retried)
            t.scroll_to_caret_retried = true;
        else
            t.scroll_to_caret = false;
        return true;
    }
    // The container measured this frame's content and cannot scroll: the request stays pending
    // for a frame that gives it a range (more text, a smaller container), but a redraw now
    // would lay out the same frame again, and then again, for as long as the window is idle.
    if (at_end) {
        sc->scroll_to_bottom();
        return sideways_only();
    }
    if (T < S + 10 || B > S + V - 10)
        return sideways_only();
    t.scroll_to_caret = false;
    return sideways_only();
}

// Call it after drawing, since it moves the layout out of the prepaint state. Layout, line starts,
// bounds and line height are replaced together so that later lookups combine values of the same
// frame.
bool store_painted_layout(TextInput& t, ui::Bounds bounds, PrepaintState& st)
{
    auto before = previous_row_count(t);
    bool had_request = t.scroll_to_caret;
    auto& ls = t.layout_state;
    ls.last_layout = std::move(st.layout);
    ls.last_line_starts = st.line_starts;
    ls.last_bounds = bounds;
    ls.last_line_height = st.line_height;
    ls.scroll_x = st.scroll_x;
    t.wrap_state.painted_rows = st.wrap_rows;
    if (t.multiline && t.soft_wrap) {
        // When the frame reported no wrapped rows, the earlier total is kept as the estimate for
        // the next layout request.
        if (t.wrap_state.painted_rows)
            t.wrap_state.total_rows = t.wrap_state.painted_rows->first;
    } else {
        t.wrap_state.total_rows.reset();
    }
    bool redraw = false;
    // Must follow the assignments above, because reveal_caret measures the layout just stored.
    if (t.scroll_to_caret)
        redraw = reveal_caret(t, bounds);
    if (previous_row_count(t) != before) {
        // The reveal above worked with a scroll range based on the old row count. For a caret at
        // the end the request is set again, so the next frame scrolls to the new end.
        if (had_request && t.head() >= t.model.len())
            t.scroll_to_caret = true;
        redraw = true;
    }
    return redraw;
}

std::any TextElement::prepaint(ui::Bounds bounds, ui::Window& window, ui::App& app)
{
    install_text_input_hit_testing();
    const ui::TextStyle& text_style = text_style_;
    auto weak = input_.downgrade();
    auto dispatcher = app.dispatcher_ptr();
    ui::EntityId t_id = input_.id();
    return input_.update(app, [&](TextInput& t, ui::Context<TextInput>& cx) {
        // Keyed by the input's entity id and held by the window, so the cache does not depend on
        // the lifetime of this element object.
        auto& starts_cache = window.with_element_state<LineStartsCache>(
            ui::ElementId("text_input_line_starts", t_id, ""));
        PrepaintRequest req { window.text_system(), &starts_cache, bounds, text_style, line_height_,
            window.rem_size(), {}, {} };
        req.start_job = [weak, dispatcher, &app](SharedText text, WrapJobKey key) {
            // The job holds its own copy of the text; its result comes back weakly bound.
            ui::App* a = &app;
            if (!text)
                return;
            // The wrapping itself runs in the background on the shared text. The app pointer is
            // merely carried along there and is first used in the posted continuation, which
            // redraws if the result was accepted.
            dispatcher->post_background([weak, dispatcher, a, text, key] {
                auto rows = run_wrap_job(*text, key.column_count);
                dispatcher->post([weak, a, key, rows = std::move(rows)]() mutable {
                    weak.update(*a, [&](TextInput& input, ui::Context<TextInput>& icx) {
                        if (apply_wrap_job_result(input.wrap_state, key, std::move(rows)))
                            icx.notify();
                    });
                });
            });
        };
        // Called during prepaint_text_input while a provider's answer is incomplete, so the
        // captured references are still alive. An unfinished task is kept, which leaves one
        // polling loop per input.
        req.ensure_poll = [&t, &cx] {
            if (t.highlight_state.poll_task && !t.highlight_state.poll_task->ready())
                return;
            t.highlight_state.poll_task = cx.spawn([](ui::WeakEntity<TextInput> w,
                                                       ui::App& a) -> ui::Task<void> {
                for (;;) {
                    co_await ui::timer(16ms);
                    bool go_on = false;
                    bool alive = w.update(a, [&](TextInput& input, ui::Context<TextInput>& icx) {
                        auto& hs = input.highlight_state;
                        if (!hs.provider)
                            return;
                        // A change is handled before asking whether to go on, so the provider's
                        // last change is still shown when polling ends. The layout and shaped rows
                        // go as well because they carry the old colours.
                        if (hs.provider->changed && hs.provider->changed()) {
                            invalidate_provider_answers(hs);
                            input.layout_state.last_layout.reset();
                            input.clear_shaped_row_caches();
                            icx.notify();
                        }
                        go_on = hs.provider->keep_polling && hs.provider->keep_polling();
                    });
                    if (!alive || !go_on)
                        co_return;
                }
            });
        };
        return prepaint_text_input(t, req);
    });
}

void TextElement::paint(ui::Bounds bounds, std::any& any_state, ui::Window& window, ui::App& app)
{
    auto& st = *std::any_cast<PrepaintState>(&any_state);
    const TextInput& t = input_.read(app);
    bool focused = window.is_focused(t.focus_handle);
    if (focused)
        window.handle_input(
            t.focus_handle, std::make_unique<TextInputHandler>(input_, bounds, app));
    // The drag listeners are installed on frames painted during a selection. They hold a weak
    // handle, so they do not keep the input alive.
    if (t.selecting) {
        auto weak = input_.downgrade();
        window.on_mouse_event<ui::MouseMoveEvent>(
            [weak](const ui::MouseMoveEvent& e, ui::DispatchPhase ph, ui::Window&, ui::App& a) {
                if (ph != ui::DispatchPhase::Capture)
                    return;
                weak.update(a, [&](TextInput& input, ui::Context<TextInput>& cx) {
                    on_mouse_move(input, e.position, cx);
                });
            });
        window.on_mouse_event<ui::MouseUpEvent>([weak](const ui::MouseUpEvent& e,
                                                    ui::DispatchPhase ph, ui::Window&, ui::App& a) {
            if (ph != ui::DispatchPhase::Capture || e.button != ui::MouseButton::Left)
                return;
            weak.update(a, [&](TextInput& input, ui::Context<TextInput>&) { on_mouse_up(input); });
        });
    }
    // Selection goes under the text and the caret on top, so this order of painting decides what
    // stays visible.
    for (const auto& q : st.selection_quads)
        window.paint_quad(q);
    float h = st.line_height;
    if (st.layout) {
        if (const auto* plain = st.layout->plain()) {
            for (std::size_t i = st.visible_lines.first; i < st.visible_lines.second; ++i) {
                if (i < plain->first_line || i - plain->first_line >= plain->lines.size())
                    continue;
                window.paint_shaped_line(plain->lines[i - plain->first_line],
                    { bounds.origin.x - st.scroll_x, bounds.origin.y + float(i) * h }, h);
            }
        } else if (const auto* wrapped = st.layout->wrapped()) {
            for (std::size_t i = st.visible_lines.first;
                 i < st.visible_lines.second && i < wrapped->lines.size(); ++i) {
                float top = i < wrapped->row_tops.size() ? wrapped->row_tops[i] : 0;
                window.paint_wrapped_line(
                    wrapped->lines[i], { bounds.origin.x, bounds.origin.y + top }, h);
            }
        } else if (const auto* trunc = st.layout->truncated()) {
            float lh = (*trunc)->line_height > 0 ? (*trunc)->line_height : h;
            window.paint_shaped_line((*trunc)->line, bounds.origin, lh);
        }
    }
    if (focused && t.cursor_visible && st.caret_quad)
        window.paint_quad(*st.caret_quad);
    // Last step, since storing takes the layout that the drawing above reads.
    input_.update(app, [&](TextInput& input, ui::Context<TextInput>& cx) {
        if (store_painted_layout(input, bounds, st))
            cx.notify();
    });
}

} // namespace widget_kit::kit::text_input
