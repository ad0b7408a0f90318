/*
 * Serves the platform's text input calls, including those of input methods, for one text input.
 * Queries go through input_.read and changes through input_.update, with ranges translated between
 * the platform's UTF-16 units and the model's byte offsets. Committed text is passed to the
 * input's own replace_text_in_range, while composition text takes the path of
 * replace_and_mark_text. The two geometric queries depend on the last layout, which
 * replace_and_mark_text drops, so they answer nothing until a layout is stored again.
 */
#include "widget-kit/kit/text_input/input_handler.hpp"

#include "tarvo-base/utf8.hpp"
#include "ui/context.hpp"
#include "widget-kit/kit/text_input/hit_test.hpp"
#include "widget-kit/kit/text_input/shaping.hpp"
#include "widget-kit/kit/text_input/wrap.hpp"

#include <algorithm>
#include <cmath>

namespace widget_kit::kit::text_input {

namespace {

    // The left and top edges count as inside, the right and bottom ones don't, so a point on a
    // shared edge belongs to one of two adjacent boxes.
    bool inside(ui::Bounds b, ui::Point p)
    {
        return p.x >= b.origin.x && p.y >= b.origin.y && p.x < b.origin.x + b.size.width
            && p.y < b.origin.y + b.size.height;
    }

    // The byte offset of a UTF-16 offset within a text (its length past the end).
    std::size_t utf16_to_byte_offset(std::string_view text, std::size_t units)
    {
        // Walks whole characters, so the result never falls inside one. For "a😀b", 3 units give
        // byte 5; 2 units, the middle of the surrogate pair, also give 5.
        std::size_t i = 0, u = 0;
        while (i < text.size() && u < units) {
            unsigned char b = static_cast<unsigned char>(text[i]);
            std::size_t len = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
            // Characters of four UTF-8 bytes take a surrogate pair in UTF-16, all shorter ones a
            // single unit.
            u += len == 4 ? 2 : 1;
            i = std::min(text.size(), i + len);
        }
        return i;
    }

} // namespace

// Puts composition text into the model and marks it, so that the next call without a range
// replaces it again. Each check that can refuse the text comes before the first change, so a
// refused call leaves the input as it was.
void replace_and_mark_text(TextInput& t, std::optional<ui::Range16> range, std::string_view text,
    std::optional<ui::Range16> new_selection, ui::Context<TextInput>& cx)
{
    if (t.read_only)
        return;
    // As for committed text: bytes that are not UTF-8 are kept as U+FFFD.
    std::string repaired;
    // `repaired` is declared outside this block because `text` is only a view and must stay valid
    // to the end of the function.
    if (!tarvo_base::utf8::is_valid(text)) {
        repaired = tarvo_base::utf8::to_valid(text);
        text = repaired;
    }
    auto clean = TextInput::sanitize_insert_text(t.multiline, text);
    if (!clean)
        return;
    // Taken before the edit but pushed only after it, so a refused edit leaves no entry on the
    // undo stack.
    UndoSnapshot before = t.current_snapshot();
    // An explicit range wins, then the running composition, then the selection. With a composition
    // at 3..5 and no range given, the new text replaces 3..5 and the selection is ignored.
    ByteRange replaced = range ? TextInput::range_from_utf16(t.model, *range)
        : t.marked_range       ? *t.marked_range
                               : t.selected_range;
    if (t.edit_alters_protected_range(replaced.start, replaced.end, *clean))
        return;
    ByteRange inserted = t.replace_content_range(replaced.start, replaced.end, *clean);
    // Old range first, then the inserted one. Protected ranges, edit log, wrapping and highlights
    // are all updated from this same edit, so they agree on what moved.
    Edit edit { replaced.start, replaced.end, inserted.start, inserted.end };
    t.shift_protected_ranges_for_edit(edit);
    t.edit_log.push_back(edit);
    t.mark_wrap_dirty_from_edit(edit);
    TextInput::push_history_snapshot(t.undo_stack, std::move(before));
    // Empty text ends the composition, since there is nothing left to mark.
    if (!clean->empty())
        t.marked_range = inserted;
    else
        t.marked_range.reset();
    if (new_selection) {
        // The requested selection counts UTF-16 units of the composition text itself.
        std::size_t s = replaced.start
            + utf16_to_byte_offset(*clean, std::min(new_selection->start, new_selection->end));
        // Using min and max accepts a reversed request. For "かな" (3 bytes each) inserted at byte
        // 10, a selection of 1..2 becomes 13..16.
        std::size_t e = replaced.start
            + utf16_to_byte_offset(*clean, std::max(new_selection->start, new_selection->end));
        std::size_t len = t.model.len();
        t.selected_range = { t.model.rope().clip_to_char_boundary(std::min(s, len)),
            t.model.rope().clip_to_char_boundary(std::min(e, len)) };
    } else {
        // Without a requested selection the caret goes behind the inserted text.
        std::size_t c = std::min(replaced.start + clean->size(), t.model.len());
        t.selected_range = { c, c };
    }
    t.selection_reversed = false;
    t.preferred_x.reset();
    t.cursor_visible = true;
    // The old layout and line starts describe the text before the edit; keeping them would map
    // points to wrong offsets.
    t.layout_state.last_layout.reset();
    t.layout_state.last_line_starts.reset();
    t.clear_shaped_row_caches();
    t.note_text_edit_for_highlights(edit);
    t.scroll_to_caret = true;
    t.scroll_to_caret_retried = false;
    cx.notify();
}

std::optional<ui::Utf16Selection> TextInputHandler::selected_text_range()
{
    // The range itself runs from start to end, so the direction of the selection is reported
    // separately.
    const auto& t = input_.read(app_);
    return ui::Utf16Selection { TextInput::range_to_utf16(t.model, t.selected_range),
        t.selection_reversed };
}

std::optional<ui::Range16> TextInputHandler::marked_text_range()
{
    const auto& t = input_.read(app_);
    if (!t.marked_range)
        return std::nullopt;
    return TextInput::range_to_utf16(t.model, *t.marked_range);
}

std::optional<std::string> TextInputHandler::text_for_range(
    ui::Range16 range, ui::Range16& adjusted)
{
    const auto& t = input_.read(app_);
    ByteRange bytes = TextInput::range_from_utf16(t.model, range);
    if (bytes.start > bytes.end)
        bytes.start = bytes.end; // a reversed request reads nothing
    // Converted back from the bytes really read, so the caller learns the range that the returned
    // text covers, which can differ from the one asked for.
    adjusted = TextInput::range_to_utf16(t.model, bytes);
    return std::string(t.model.snapshot().slice(bytes.start, bytes.end).str());
}

void TextInputHandler::replace_text_in_range(
    std::optional<ui::Range16> range, std::string_view text)
{
    input_.update(app_, [&](TextInput& t, ui::Context<TextInput>& cx) {
        t.replace_text_in_range(range, text, cx);
    });
}

void TextInputHandler::replace_and_mark_text_in_range(std::optional<ui::Range16> range,
    std::string_view text, std::optional<ui::Range16> new_selection)
{
    input_.update(app_, [&](TextInput& t, ui::Context<TextInput>& cx) {
        replace_and_mark_text(t, range, text, new_selection, cx);
    });
}

void TextInputHandler::unmark_text()
{
    // Only the mark goes; the composed text stays in the model as ordinary text.
    input_.update(app_, [&](TextInput& t, ui::Context<TextInput>&) { t.marked_range.reset(); });
}

std::optional<ui::Bounds> TextInputHandler::bounds_for_range(ui::Range16 range)
{
    const auto& t = input_.read(app_);
    const auto& ls = t.layout_state;
    if (!ls.last_layout || !ls.last_line_starts)
        return std::nullopt;
    // Only the start of the range counts: the answer is a narrow box at that caret, not the extent
    // of the range.
    std::size_t offset = std::min(
        TextInput::range_from_utf16(t.model, { range.start, range.start }).start, t.model.len());
    auto p = caret_point_for_hit_testing(t, offset);
    if (!p)
        return std::nullopt;
    // The caret point is in the middle of its row; the answer starts at the row's top.
    float row_top = p->y - ls.line_height() / 2 - (ls.last_bounds ? ls.last_bounds->origin.y : 0);
    // The caret point is relative to the last painted bounds and is moved over to bounds_. With a
    // painted origin at x 100, a caret at 130 and bounds_ at x 110, the result is 140.
    return ui::Bounds { { bounds_.origin.x
                                + (p->x - (ls.last_bounds ? ls.last_bounds->origin.x : 0)),
                            bounds_.origin.y + row_top },
        { 2, 16 } };
}

// Unlike the lookups for mouse and keyboard, this one is strict: a point outside the painted
// bounds gives nothing instead of the nearest offset.
std::optional<std::size_t> TextInputHandler::character_index_for_point(ui::Point p)
{
    const auto& t = input_.read(app_);
    const auto& ls = t.layout_state;
    if (!ls.last_bounds || !inside(*ls.last_bounds, p) || !ls.last_layout || !ls.last_line_starts)
        return std::nullopt;
    const auto& starts = *ls.last_line_starts;
    ui::Point rel { p.x - ls.last_bounds->origin.x, p.y - ls.last_bounds->origin.y };
    float lh = ls.line_height();
    std::size_t offset = 0;
    if (const auto* plain = ls.last_layout->plain()) {
        std::size_t n = std::max<std::size_t>(plain->line_count, 1);
        float r = std::floor(rel.y / lh);
        std::size_t line = !(r > 0) ? 0 : std::min<std::size_t>(std::size_t(r), n - 1);
        const ui::ShapedLine* shaped = nullptr;
        if (line >= plain->first_line && line - plain->first_line < plain->lines.size())
            shaped = &plain->lines[line - plain->first_line];
        else if (plain->caret_line_index == line && plain->caret_line)
            shaped = &*plain->caret_line;
        // Without a shaped line the character can't be known, so there is no answer;
        // index_in_layout would give the line start here.
        if (!shaped)
            return std::nullopt;
        // When no character lies at this x, the end of the line is used.
        auto idx = shaped->index_for_x(rel.x + ls.scroll_x);
        offset = (line < starts.size() ? starts[line] : 0) + idx.value_or(shaped->len());
    } else if (const auto* wrapped = ls.last_layout->wrapped()) {
        std::size_t line
            = wrapped_line_index_for_y(wrapped->row_tops, wrapped->row_tops.size(), rel.y);
        if (wrapped->lines.empty())
            return std::nullopt;
        // The line was looked up in row_tops, but it indexes `lines`, so it is capped by that
        // size.
        line = std::min(line, wrapped->lines.size() - 1);
        float top = line < wrapped->row_tops.size() ? wrapped->row_tops[line] : 0;
        offset = (line < starts.size() ? starts[line] : 0)
            + wrapped->lines[line].closest_index_for_position({ rel.x, rel.y - top }, lh);
    } else if (const auto* trunc = ls.last_layout->truncated()) {
        offset = truncated_line_source_offset_for_x(*(*trunc)->projection, (*trunc)->line, rel.x);
    }
    // Capped to the current text first, then turned into the UTF-16 units the platform counts in.
    return TextInput::offset_to_utf16(t.model, std::min(offset, t.model.len()));
}

} // namespace widget_kit::kit::text_input
