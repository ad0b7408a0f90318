// The one editing path every change of an input's text passes through, and what keeps the
// content width cache, protected ranges, wrap state and highlight state in step with it.

#include "tarvo-base/utf8.hpp"
#include "widget-kit/kit/text_input/state.hpp"

#include <algorithm>
#include <limits>

namespace widget_kit::kit::text_input {

namespace {

    // Stops at the largest value instead of wrapping round, so an offset near the limit cannot
    // turn into a small one and appear to lie before the edit.
    std::size_t saturating_add(std::size_t a, std::size_t b)
    {
        return a > std::numeric_limits<std::size_t>::max() - b
            ? std::numeric_limits<std::size_t>::max()
            : a + b;
    }

    // Unsigned subtraction that stops at 0, since a plain a - b with b larger would give a huge
    // length.
    std::size_t sub0(std::size_t a, std::size_t b)
    {
        return a > b ? a - b : 0;
    }

    // Merges one edit into a pending replacement (see note_text_edit_for_highlights).
    void merge_pending(std::optional<HighlightInterpolation>& record, const Edit& e)
    {
        // The edit's offsets refer to the text with the pending replacement already in it, so they
        // compare directly with p.start and p.new_len but not with p.old_len.
        std::size_t old_len = sub0(e.old_end, e.old_start);
        std::size_t new_len = sub0(e.new_end, e.new_start);
        HighlightInterpolation next;
        if (record) {
            const HighlightInterpolation& p = *record;
            std::size_t start = std::min(e.old_start, p.start);
            std::size_t end_offset = std::max(saturating_add(p.start, p.new_len), e.old_end);
            long long delta = static_cast<long long>(new_len) - static_cast<long long>(old_len);
            // Both lengths span the union of the two changes, one counted in the text before the
            // record began, the other in the text now. Pending {start 10, old 2, new 5} with an
            // edit turning 12..15 into 12..13 gives start 10, end 15 and delta -2, hence old 2 - 5
            // + 15 - 10 = 3 less 1, that is 2, and new 15 - 2 - 10 = 3.
            long long merged_old = static_cast<long long>(p.old_len)
                - static_cast<long long>(p.new_len) + static_cast<long long>(end_offset)
                - static_cast<long long>(start);
            long long merged_new
                = static_cast<long long>(end_offset) + delta - static_cast<long long>(start);
            next = { start, std::size_t(std::max(0LL, merged_old)),
                std::size_t(std::max(0LL, merged_new)) };
        } else {
            next = { e.old_start, old_len, new_len };
        }
        // Changes that cancel out leave no record: 3 bytes inserted at 10 and then deleted merge
        // to lengths 0 and 0.
        if (next.old_len == 0 && next.new_len == 0)
            record.reset();
        else
            record = next;
    }

} // namespace

UndoSnapshot TextInput::current_snapshot() const
{
    // History entries keep the rope, not the whole-text string or line starts a view built.
    return { model.snapshot().without_caches(), selected_range.start, selected_range.end,
        selection_reversed };
}

// Nothing returned means the edit should not happen, which differs from an empty string: an empty
// string is a valid replacement that deletes the target. In a single-line input a lone line break
// is dropped, while breaks inside longer text turn into spaces, so "a\r\nb\nc" becomes "a b c".
std::optional<std::string> TextInput::sanitize_insert_text(bool is_multiline, std::string_view text)
{
    if (is_multiline)
        return std::string(text);
    if (text == "\r" || text == "\n" || text == "\r\n")
        return std::nullopt;
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\r') {
            // Skips the line feed of a CR LF pair so that the pair yields one space, not two.
            if (i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
            out.push_back(' ');
        } else if (c == '\n') {
            out.push_back(' ');
        } else {
            out.push_back(c);
        }
    }
    return out;
}

// Expects start <= end_offset and tests against the text before the edit. Text may be inserted
// directly after a range, but not at its first byte, which would push the range away from the
// start of its line.
bool TextInput::edit_alters_protected_range(
    std::size_t start, std::size_t end_offset, std::string_view text) const
{
    if (protected_ranges->empty())
        return false;
    for (const ByteRange& r : *protected_ranges) {
        // The end test is inclusive so that an edit stopping exactly at r.start is examined too;
        // one starting at r.end does not touch the range.
        bool touches = end_offset >= r.start && start < r.end;
        if (!touches)
            continue;
        // Replacing text right before a range is allowed when the range still begins a line.
        bool line_feed_before = false;
        // Finds the byte that would precede the range after the edit: the last inserted one, or
        // for a deletion the one before `start`. With a range at 10..14 and a line feed at byte 5,
        // deleting 6..10 is allowed; replacing 6..10 is allowed with "ab\n" and refused with "ab".
        if (!text.empty()) {
            line_feed_before = text.back() == '\n';
        } else if (start == 0 || start - 1 >= model.len()) {
            line_feed_before = true;
        } else {
            TextSlice byte = model.snapshot().slice(start - 1, start);
            line_feed_before = byte.str() == "\n";
        }
        if (end_offset == r.start && start != r.start && line_feed_before)
            continue;
        return true;
    }
    return false;
}

void TextInput::set_protected_ranges(std::vector<ByteRange> ranges)
{
    protected_ranges = std::make_shared<const std::vector<ByteRange>>(std::move(ranges));
}

// Performs the model's replacement and, if line widths are cached, measures again only the lines
// the edit touched. The cache holds one width per line plus a count of lines for each width, and
// both must describe the same text on return.
ByteRange TextInput::replace_content_range(
    std::size_t start, std::size_t end_offset, std::string_view text)
{
    if (!content_width_cache)
        return model.replace_range(start, end_offset, text);
    // The rows of the old text have to be worked out before the model changes, since afterwards
    // its rope describes the new text.
    const Rope& before = model.rope();
    std::size_t lines = std::size_t(before.max_row()) + 1;
    std::size_t first = std::min<std::size_t>(
        before.offset_to_point(std::min(start, before.len())).row, lines - 1);
    std::size_t old_stop = std::min(
        lines, std::size_t(before.offset_to_point(std::min(end_offset, before.len())).row) + 1);
    if (start > end_offset) {
        // The model orders a reversed range; the touched lines are those of the ordered range.
        first = std::min<std::size_t>(
            before.offset_to_point(std::min(end_offset, before.len())).row, lines - 1);
        old_stop = std::min(
            lines, std::size_t(before.offset_to_point(std::min(start, before.len())).row) + 1);
    }

    // The returned range is the one the model really used, after its clamping and ordering, so the
    // new rows are taken from it and not from the arguments.
    ByteRange result = model.replace_range(start, end_offset, text);

    const Rope& after = model.rope();
    std::size_t lines_after = std::size_t(after.max_row()) + 1;
    std::size_t new_first = std::min<std::size_t>(
        after.offset_to_point(std::min(result.start, after.len())).row, lines_after - 1);
    std::size_t new_stop = std::min(
        lines_after, std::size_t(after.offset_to_point(std::min(result.end, after.len())).row) + 1);
    std::vector<std::uint32_t> measured = content_width_rows(model.snapshot(), new_first, new_stop);

    ContentWidthCache& cache = *content_width_cache;
    old_stop = std::min(old_stop, cache.line_units.size());
    first = std::min(first, old_stop);
    // Takes the old lines out of the counts while line_units still has their widths. A width whose
    // count falls to 0 is erased, so the map lists only widths that some line has.
    for (std::size_t row = first; row < old_stop; ++row) {
        auto it = cache.width_counts.find(cache.line_units[row]);
        if (it != cache.width_counts.end() && --it->second == 0)
            cache.width_counts.erase(it);
    }
    // The number of rows removed and inserted may differ. Deleting the line feed between rows 2
    // and 3 erases entries 2 and 3 and inserts one, which moves the later entries up by one
    // without measuring them.
    cache.line_units.erase(cache.line_units.begin() + std::ptrdiff_t(first),
        cache.line_units.begin() + std::ptrdiff_t(old_stop));
    cache.line_units.insert(
        cache.line_units.begin() + std::ptrdiff_t(first), measured.begin(), measured.end());
    for (std::uint32_t w : measured)
        ++cache.width_counts[w];
    return result;
}

// Moves the ranges behind an edit by its change in length. Edits that cut into a range were
// refused by edit_alters_protected_range, so a range lies wholly before or wholly after the edit.
// Replacing 2..5 with one byte turns a range of 10..14 into 8..12.
void TextInput::shift_protected_ranges_for_edit(const Edit& e)
{
    if (protected_ranges->empty())
        return;
    long long delta = static_cast<long long>(sub0(e.new_end, e.new_start))
        - static_cast<long long>(sub0(e.old_end, e.old_start));
    if (delta == 0)
        return;
    auto shift = [&](std::size_t v) -> std::size_t {
        if (delta < 0)
            return sub0(v, std::size_t(-delta));
        return saturating_add(v, std::size_t(delta));
    };
    std::vector<ByteRange> next;
    next.reserve(protected_ranges->size());
    for (const ByteRange& r : *protected_ranges) {
        if (r.end <= e.old_start)
            next.push_back(r);
        else
            next.push_back({ shift(r.start), shift(r.end) });
    }
    // Installs a new list instead of altering the old one, which is const and may still be held
    // through another shared pointer.
    protected_ranges = std::make_shared<const std::vector<ByteRange>>(std::move(next));
}

// Has to run after the model changed, since it counts and locates lines in the new text.
void TextInput::mark_wrap_dirty_from_edit(const Edit& e)
{
    if (!(multiline && soft_wrap))
        return;
    // Line numbers come from the rope's summaries, so a keystroke in a long text stays cheap.
    const Rope& rope = model.rope();
    std::size_t n = std::size_t(rope.max_row()) + 1;
    auto& per_line = wrap_state.rows_per_line;
    // A different line count means the stored row counts no longer match their lines by index, so
    // a complete wrap is requested, and the pending job and patches, which refer to the old
    // numbering, are dropped.
    if (per_line.size() != n) {
        per_line.resize(n, 1);
        wrap_state.wrap_dirty = true;
        wrap_state.pending_wrap_job.reset();
        wrap_state.wrap_patches.clear();
        return;
    }
    std::size_t lo = rope.clip_to_char_boundary(std::min({ e.old_start, e.new_start, rope.len() }));
    // Takes the larger of the old and new end, clamped to the new text. After a deletion this may
    // mark more lines than changed, which costs some wrapping but misses none.
    std::size_t hi = std::max(e.old_end, e.new_end);
    hi = rope.clip_to_char_boundary(std::max(std::min(hi, rope.len()), lo));
    std::size_t first = std::min<std::size_t>(rope.offset_to_point(lo).row, n - 1);
    std::size_t last = std::min<std::size_t>(rope.offset_to_point(hi).row, n - 1);
    wrap_state.wrap_dirty_lines.push_back({ first, std::max(last + 1, first + 1) });
}

// Records how the text has moved away from the one the highlights were computed for. Without a
// provider, spans or superseded state there is nothing to adjust, and the epoch stays as it is.
void TextInput::note_text_edit_for_highlights(const Edit& e)
{
    HighlightState& h = highlight_state;
    bool has_spans = h.static_highlights && !h.static_highlights->empty();
    if (!h.provider && !has_spans && !h.superseded)
        return;
    merge_pending(h.pending_edit, e);
    ++h.edit_epoch;
    // The superseded state keeps its own record and epoch, because its pending edit may have
    // started from a different text.
    if (h.superseded) {
        merge_pending(h.superseded->pending_edit, e);
        ++h.superseded->edit_epoch;
    }
    h.window_highlights.reset();
    h.run_cache.reset();
}

// Order matters throughout: input is checked and cleaned first, so a refused edit leaves text,
// history and selection untouched; then the model changes, and only then is the dependent state
// brought in step.
void TextInput::replace_text_in_range(
    std::optional<ui::Range16> range, std::string_view text, ui::Context<TextInput>& cx)
{
    if (read_only)
        return;
    // Bytes that are not UTF-8 would break the text's character boundaries; they are kept as
    // U+FFFD instead.
    std::string repaired;
    if (!tarvo_base::utf8::is_valid(text)) {
        repaired = tarvo_base::utf8::to_valid(text);
        text = repaired;
    }
    std::optional<std::string> clean = sanitize_insert_text(multiline, text);
    if (!clean)
        return;
    // Taken before the change, as it serves both as the undo entry and as the source of the old
    // length used for old_end.
    UndoSnapshot entry = current_snapshot();
    // An explicit range wins and is given in UTF-16 units; otherwise the marked range is replaced,
    // and failing that the selection, which may be empty and then makes this an insertion.
    ByteRange target = range ? range_from_utf16(model, *range)
        : marked_range       ? *marked_range
                             : selected_range;
    if (edit_alters_protected_range(target.start, target.end, *clean))
        return;
    ByteRange placed = replace_content_range(target.start, target.end, *clean);
    // The model clamps and orders the range; the edit records what it actually replaced.
    std::size_t old_start = placed.start;
    // Derives the removed length from the totals: old length plus inserted minus new length. With
    // 20 bytes before, 3 inserted and 18 after, 5 were removed.
    std::size_t old_end = old_start
        + (entry.text.len() + clean->size() >= model.len()
                ? entry.text.len() + clean->size() - model.len()
                : 0);
    Edit edit { old_start, old_end, placed.start, placed.end };
    shift_protected_ranges_for_edit(edit);
    edit_log.push_back(edit);
    mark_wrap_dirty_from_edit(edit);
    // The entry is moved away here, so its length must have been read already.
    push_history_snapshot(undo_stack, std::move(entry));
    selected_range = { placed.end, placed.end };
    selection_reversed = false;
    marked_range.reset();
    preferred_x.reset();
    cursor_visible = true;
    // These layouts describe the old text; keeping them would place the caret and rows by offsets
    // that no longer fit.
    wrap_state.cached_layout.reset();
    layout_state.last_layout.reset();
    layout_state.last_line_starts.reset();
    clear_shaped_row_caches();
    note_text_edit_for_highlights(edit);
    request_scroll_to_caret();
    cx.notify();
}

// ---- UTF-16
// --------------------------------------------------------------------------------------

std::size_t TextInput::offset_to_utf16(const TextModel& m, std::size_t offset)
{
    TextModelSnapshot snap = m.snapshot();
    // Equal lengths prove the text is ASCII, since any other character takes more UTF-8 bytes than
    // UTF-16 units ("é" is 2 bytes and 1 unit). Offsets then agree and need only clamping; in
    // "aéb" byte 3 is unit 2 and takes the slower path.
    if (snap.rope().len() == snap.rope().len_utf16())
        return std::min(offset, snap.len());
    return snap.rope().offset_to_utf16(offset);
}

ui::Range16 TextInput::range_to_utf16(const TextModel& m, ByteRange range)
{
    return { offset_to_utf16(m, range.start), offset_to_utf16(m, range.end) };
}

ByteRange TextInput::range_from_utf16(const TextModel& m, ui::Range16 range)
{
    // The snapshot is held in a local because `rope` refers into it, and one ASCII test serves
    // both ends of the range.
    TextModelSnapshot snap = m.snapshot();
    const Rope& rope = snap.rope();
    bool ascii = rope.len() == rope.len_utf16();
    auto one = [&](std::size_t v) {
        return ascii ? std::min(v, rope.len()) : rope.offset_from_utf16(v);
    };
    return { one(range.start), one(range.end) };
}

} // namespace widget_kit::kit::text_input
