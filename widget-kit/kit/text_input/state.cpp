/*
 * Builds and restyles a text input, drops the state derived from its text and style when either no
 * longer fits, measures line widths in character units, and finds the row around an offset. The
 * theme, mask and placeholder setters compare first and return on no change, then drop the caches
 * the new value outdates and notify. Row lookup prefers the wrapped rows of the last layout and
 * falls back to the model's line index. Questions about points on screen go through one table of
 * functions, which must be installed before they get real answers.
 */
#include "widget-kit/kit/text_input/state.hpp"

#include "widget-kit/kit/text_input/layout_queries.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace widget_kit::kit::text_input {

namespace {

    constexpr const char* kDefaultThemeKey = "mirelock_dark";

    // Constructed on first use, so an install that runs during another file's static
    // initialisation still finds the table ready.
    TextInputLayoutQueries& queries_slot()
    {
        static TextInputLayoutQueries queries;
        return queries;
    }

    // Replaces the alpha instead of scaling it, so an already translucent colour ends up with
    // exactly this opacity.
    ui::Rgba with_alpha(ui::Rgba c, float a)
    {
        c.a = a;
        return c;
    }

} // namespace

// One table serves every input in the process, and a new one replaces it whole. A query left null
// in it makes the matching geometry method below use its fallback.
void install_layout_queries(const TextInputLayoutQueries& queries)
{
    queries_slot() = queries;
}
const TextInputLayoutQueries& layout_queries()
{
    return queries_slot();
}

// ---- style -------------------------------------------------------------------------------------

TextInputStyle TextInputStyle::from_theme(const theme::AppTheme& theme)
{
    TextInputStyle s;
    s.background = theme.surface.input;
    s.border = theme.stroke.control;
    if (theme.dark) {
        s.border_secondary = with_alpha(theme.foreground.secondary, 0.55f);
        s.border_focused = with_alpha(theme.accent.foreground, 0.98f);
    } else {
        s.border_secondary = theme.interaction.selected_indicator;
        s.border_focused = theme.interaction.focus_ring;
    }
    s.text = ui::to_hsla(theme.editor.foreground);
    s.placeholder = ui::to_hsla(theme.foreground.placeholder);
    s.caret = theme.editor.cursor;
    s.selection = theme.editor.selection_background;
    s.corner_radius = theme.radii.control;
    return s;
}

bool UndoSnapshot::same_state(const UndoSnapshot& o) const
{
    // Id and revision stand in for the text, so the check costs the same at any length. Equal
    // characters under another revision count as a different state.
    return text.model_id() == o.text.model_id() && text.revision() == o.text.revision()
        && selection_start == o.selection_start && selection_end == o.selection_end
        && reversed == o.reversed;
}

// ---- creation and configuration ----------------------------------------------------------------

TextInput TextInput::from_options(const TextInputOptions& options, ui::Context<TextInput>&)
{
    TextInput t;
    t.focus_handle = ui::FocusHandle::create();
    t.focus_handle.set_tab_stop(true).set_tab_index(0);
    t.model = TextModel::from_large_text("");
    auto theme = theme::AppTheme::from_key(kDefaultThemeKey);
    // Without a theme there are no colours to build the style from, so creation cannot go on.
    if (!theme) {
        std::fprintf(stderr, "missing default dark theme `%s`\n", kDefaultThemeKey);
        std::abort();
    }
    t.style = TextInputStyle::from_theme(*theme);
    t.placeholder = options.placeholder;
    t.rows = options.rows;
    t.multiline = options.multiline;
    t.read_only = options.read_only;
    t.frameless = options.bare;
    t.soft_wrap = options.soft_wrap;
    return t;
}

void TextInput::set_theme(const theme::AppTheme& theme, ui::Context<TextInput>& cx)
{
    TextInputStyle next = TextInputStyle::from_theme(theme);
    if (next == style)
        return;
    style = next;
    // Shaped rows are keyed by line and font size only, so rows shaped in the old colours would
    // still be found if the caches were kept.
    invalidate_layout_caches_full();
    cx.notify();
}

void TextInput::set_masked(bool value, ui::Context<TextInput>& cx)
{
    if (value == masked)
        return;
    masked = value;
    invalidate_layout_caches_full();
    // Must come after the invalidation, which clears wrap_dirty; set earlier, the request to wrap
    // again would be lost.
    if (multiline && soft_wrap)
        wrap_state.wrap_dirty = true;
    cx.notify();
}

void TextInput::set_placeholder(std::string value, ui::Context<TextInput>& cx)
{
    if (value == placeholder)
        return;
    placeholder = std::move(value);
    // An empty input paints its placeholder through the shaped-row cache.
    clear_shaped_row_caches();
    cx.notify();
}

void TextInput::select_all_text(ui::Context<TextInput>& cx)
{
    selected_range = { 0, model.len() };
    // Not reversed means the caret sits at the end of the text. No scroll is requested here, so
    // the view may stay where it is.
    selection_reversed = false;
    preferred_x.reset();
    cursor_visible = true;
    cx.notify();
}

void TextInput::request_scroll_to_caret()
{
    scroll_to_caret = true;
    scroll_to_caret_retried = false;
}

void TextInput::set_selected_range(
    std::size_t start, std::size_t end_offset, bool scroll_into_view, ui::Context<TextInput>& cx)
{
    if (start > end_offset)
        std::swap(start, end_offset);
    // Clipping comes before the comparison below, so a request that lands inside a character is
    // compared by the boundary it is moved to.
    start = model.rope().clip_to_char_boundary(start);
    end_offset = model.rope().clip_to_char_boundary(end_offset);
    // The same range held in reverse is still a change, because the caret has to move from its
    // start to its end. An unchanged selection keeps its goal column.
    if (selected_range == ByteRange { start, end_offset } && !selection_reversed) {
        if (scroll_into_view)
            request_scroll_to_caret();
        return;
    }
    selected_range = { start, end_offset };
    selection_reversed = false;
    preferred_x.reset();
    cursor_visible = true;
    if (scroll_into_view)
        request_scroll_to_caret();
    cx.notify();
}

// ---- caches ------------------------------------------------------------------------------------

void TextInput::invalidate_layout_caches_full()
{
    // The last painted bounds, the horizontal scroll, the line height and painted_rows stay, and
    // so does content_width_cache, which is measured from the text alone.
    layout_state.last_layout.reset();
    layout_state.last_line_starts.reset();
    wrap_state.cached_layout.reset();
    wrap_state.rows_per_line.clear();
    wrap_state.wrap_patches.clear();
    wrap_state.wrap_dirty_lines.clear();
    wrap_state.wrap_width_used.reset();
    wrap_state.pending_wrap_job.reset();
    wrap_state.total_rows.reset();
    wrap_state.wrap_generation = 0;
    wrap_state.wrap_dirty = false;
    clear_shaped_row_caches();
}

void TextInput::clear_shaped_row_caches()
{
    layout_state.shaped_rows.clear(); // keeps its buckets for the next layout
    highlight_state.run_cache.reset();
}

namespace {

    // Character units of one line's text: 1 per character, tabs to the next multiple of 4, at least
    // the byte length.
    std::uint32_t line_units_of(std::string_view text)
    {
        // Counted in 64 bits so that neither the sum nor the tab step wraps before the final clamp
        // to 32 bits.
        std::uint64_t units = 0;
        bool ascii = std::all_of(
            text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
        // With one byte per character, the stretches between tabs can be added by length instead
        // of being walked.
        if (ascii) {
            std::size_t pos = 0;
            for (;;) {
                std::size_t tab = text.find('\t', pos);
                if (tab == std::string_view::npos) {
                    units += text.size() - pos;
                    break;
                }
                units += tab - pos;
                // Rounds down to a multiple of 4 and adds 4, so a tab always advances: from 1 to
                // 4, and from 4 to 8. "a\tb" gives 1, then 4, then 5.
                units = (units & ~std::uint64_t(3)) + 4;
                pos = tab + 1;
            }
        } else {
            for (char ch : text) {
                unsigned char c = static_cast<unsigned char>(ch);
                // Continuation bytes are skipped, so each character is counted once, at its lead
                // byte.
                if ((c & 0xC0) == 0x80)
                    continue;
                units = c == '\t' ? (units & ~std::uint64_t(3)) + 4 : units + 1;
            }
        }
        // The byte length is a floor: three two-byte characters count 3 units but give 6.
        units = std::max<std::uint64_t>(units, text.size());
        return std::uint32_t(std::min<std::uint64_t>(units, UINT32_MAX));
    }

} // namespace

std::uint32_t TextInput::content_width_line_units(
    const TextModelSnapshot& snapshot, std::uint64_t row)
{
    const Rope& rope = snapshot.rope();
    std::size_t start = rope.len(), end_offset = rope.len();
    // Points hold 32-bit rows, and a larger row would wrap round to a real one. Such rows keep
    // both ends at the text's end and measure 0.
    if (row <= UINT32_MAX) {
        start = rope.point_to_offset({ std::uint32_t(row), 0 });
        // The end is the start of the next row, so the line feed is part of the width: "ab\n"
        // measures 3.
        end_offset = row + 1 <= rope.max_row() ? rope.point_to_offset({ std::uint32_t(row + 1), 0 })
                                               : rope.len();
        end_offset = std::max(end_offset, start);
    }
    TextSlice slice = snapshot.slice(start, end_offset);
    return line_units_of(slice.str());
}

namespace {

    // Rows longer than this are measured by their bytes alone.
    constexpr std::size_t long_row_bytes = std::size_t(1) << 20;

} // namespace

std::vector<std::uint32_t> TextInput::content_width_rows(
    const TextModelSnapshot& snapshot, std::size_t first, std::size_t stop)
{
    std::vector<std::uint32_t> out;
    if (stop <= first)
        return out;
    const Rope& rope = snapshot.rope();
    // The last wanted row does not fit a 32-bit point, so each row goes through the single-row
    // method, which checks this itself.
    if (stop - 1 > UINT32_MAX) {
        for (std::size_t row = first; row < stop; ++row)
            out.push_back(content_width_line_units(snapshot, row));
        return out;
    }
    // One slice for all rows, cut after each line feed (a row's width counts its line feed).
    std::size_t start = rope.point_to_offset({ std::uint32_t(first), 0 });
    std::size_t end_offset
        = stop <= rope.max_row() ? rope.point_to_offset({ std::uint32_t(stop), 0 }) : rope.len();
    if (end_offset > start && end_offset - start > long_row_bytes) {
        // A row of megabytes is as wide as its bytes (a character is never wider than its
        // bytes, and only tabs widen): an edit in it is not answered by copying and reading it
        // whole.
        for (std::size_t row = first; row < stop; ++row) {
            // Many ordinary rows together can also pass the limit, so each row is tested alone and
            // only the long ones are measured by bytes.
            const std::size_t from = rope.point_to_offset({ std::uint32_t(row), 0 });
            const std::size_t to = row + 1 <= rope.max_row()
                ? rope.point_to_offset({ std::uint32_t(row + 1), 0 })
                : rope.len();
            out.push_back(to > from && to - from > long_row_bytes
                    ? std::uint32_t(std::min<std::size_t>(to - from, UINT32_MAX))
                    : content_width_line_units(snapshot, row));
        }
        return out;
    }
    TextSlice slice = snapshot.slice(start, std::max(start, end_offset));
    std::string_view text = slice.str();
    out.reserve(stop - first);
    std::size_t pos = 0;
    for (std::size_t row = first; row < stop; ++row) {
        // Once the text is used up, pos stays at its end and further rows measure 0, so the result
        // always has stop - first entries. "ab\ncd" gives 3 and 2.
        std::size_t lf = text.find('\n', pos);
        std::size_t next = lf == std::string_view::npos ? text.size() : lf + 1;
        out.push_back(line_units_of(text.substr(pos, next - pos)));
        pos = next;
    }
    return out;
}

void TextInput::rebuild_content_width_cache()
{
    // One pass over the whole text: the same measure as content_width_line_units per row.
    const std::string& text = *model->materialized();
    const auto& starts = *model->line_starts();
    ContentWidthCache cache;
    cache.line_units.reserve(starts.size());
    for (std::size_t i = 0; i < starts.size(); ++i) {
        std::size_t end_offset = i + 1 < starts.size() ? starts[i + 1] : text.size();
        std::uint32_t w
            = line_units_of(std::string_view(text).substr(starts[i], end_offset - starts[i]));
        cache.line_units.push_back(w);
        // Counting lines per width lets one line change without losing others equally wide, and
        // the ordered map keeps the widest as its last key. "ab\ncd\n" has widths 3, 3, 0, so 3 is
        // counted twice and 0 once.
        ++cache.width_counts[w];
    }
    content_width_cache = std::move(cache);
}

// ---- rows
// ----------------------------------------------------------------------------------------

ByteRange TextInput::logical_row_boundaries(std::size_t offset) const
{
    // The line around the offset from the rope's line index: the same answer as scanning the
    // whole text for the line feeds around it.
    const Rope& rope = model.rope();
    offset = std::min(offset, rope.len());
    std::uint32_t row = rope.offset_to_point(offset).row;
    std::size_t start = rope.point_to_offset({ row, 0 });
    // Stepping back one byte from the next row's start leaves out the line feed. In "ab\ncd",
    // offset 2 gives 0 to 2 and offset 4 gives 3 to 5.
    std::size_t end_offset
        = row < rope.max_row() ? rope.point_to_offset({ row + 1, 0 }) - 1 : rope.len();
    return { start, std::max(start, end_offset) };
}

ByteRange TextInput::row_boundaries(std::size_t offset) const
{
    std::size_t len = model.len();
    if (len == 0)
        return { 0, 0 };
    offset = std::min(offset, len);
    // Stays null unless the input is multi-line, soft-wrapped and has a wrapped layout; the
    // logical line is the answer otherwise.
    const WrappedLineLayouts* wrapped = multiline && soft_wrap && layout_state.last_layout
        ? layout_state.last_layout->wrapped()
        : nullptr;
    const auto& starts = layout_state.last_line_starts;
    if (!wrapped || !starts || starts->empty())
        return logical_row_boundaries(offset);
    // The line is the one before the first start past the offset. This relies on the first start
    // being 0, or the subtraction would wrap.
    auto it = std::upper_bound(starts->begin(), starts->end(), offset);
    std::size_t line = std::size_t(it - starts->begin()) - 1;
    // Line starts and wrapped lines are separate lists, so a line with no wrapped rows to match
    // falls back to its logical bounds.
    if (line >= wrapped->lines.size() || wrapped->lines[line].rows().empty())
        return logical_row_boundaries(offset);
    std::size_t line_start = (*starts)[line];
    std::size_t line_end = line + 1 < starts->size() ? (*starts)[line + 1] - 1 : len;
    line_end = std::max(line_end, line_start);
    std::size_t line_len = line_end - line_start;
    std::vector<std::size_t> positions;
    const auto& wrapped_rows = wrapped->lines[line].rows();
    // Starts at the second row because row_start below already covers the first with 0.
    for (std::size_t k = 1; k < wrapped_rows.size(); ++k)
        positions.push_back(wrapped_rows[k].start);
    std::sort(positions.begin(), positions.end());
    positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
    // The line's length closes the list, which gives the last row its end.
    positions.push_back(line_len);
    std::size_t rel = offset - std::min(offset, line_start);
    std::size_t row_start = 0, row_end = line_len;
    for (std::size_t p : positions) {
        // The strict comparison puts an offset on a wrap point in the row it ends, not the one it
        // begins. With wraps at 10 and 20 in a line of 25, offset 10 gives 0 to 10, 11 gives 10 to
        // 20, and 25 gives 20 to 25.
        if (p < rel)
            row_start = p;
        else {
            row_end = p;
            break;
        }
    }
    // The starts come from the last layout but len from the model, so both ends are held within
    // the current text.
    return { std::min(line_start + row_start, len), std::min(line_start + row_end, len) };
}

// ---- geometry through the view half's queries
// ----------------------------------------------------

std::optional<ui::Point> TextInput::caret_point_for_hit_testing(std::size_t offset) const
{
    auto f = layout_queries().caret_point_for_hit_testing;
    return f ? f(*this, offset) : std::nullopt;
}

std::size_t TextInput::index_for_position(ui::Point point) const
{
    auto f = layout_queries().index_for_position;
    return f ? f(*this, point) : 0;
}

std::optional<std::size_t> TextInput::try_index_for_mouse_position(ui::Point point) const
{
    auto f = layout_queries().try_index_for_mouse_position;
    if (f)
        return f(*this, point);
    // An empty text has only offset 0, so that answer needs no layout. For other texts an empty
    // result lets the caller tell an unknown position from offset 0, which index_for_position
    // cannot do.
    return model.len() == 0 ? std::optional<std::size_t>(0) : std::nullopt;
}

} // namespace widget_kit::kit::text_input
