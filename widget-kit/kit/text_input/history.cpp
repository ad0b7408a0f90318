// Replacing the whole text, the undo and redo stacks, and the minimal edit between two texts
// that lets the highlighting follow a restore or a new value.

#include "tarvo-base/utf8.hpp"
#include "widget-kit/kit/text_input/state.hpp"

#include <algorithm>

namespace widget_kit::kit::text_input {

namespace {

    // True at both ends of the text and at each byte that doesn't have the UTF-8 continuation form
    // 10xxxxxx. In "é" (C3 A9) offsets 0 and 2 pass and 1 fails.
    bool is_boundary(std::string_view s, std::size_t i)
    {
        return i == 0 || i >= s.size() || (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80;
    }

} // namespace

// Strips the longest common prefix, then the longest common suffix, and returns what is left as
// old range and new range. "abcd" to "abXd" gives p = 2 and q = 1, so the edit is 2..3 replaced by
// 2..3. Equal texts give nothing.
std::optional<Edit> utf8_edit_delta_between_texts(
    std::string_view old_text, std::string_view new_text)
{
    if (old_text == new_text)
        return std::nullopt;
    std::size_t shorter = std::min(old_text.size(), new_text.size());
    std::size_t p = 0;
    while (p < shorter && old_text[p] == new_text[p])
        ++p;
    // Two characters can share their first byte: "é" (C3 A9) and "è" (C3 A8) match for one byte,
    // so p goes back from 1 to 0 and the edit covers whole characters.
    while (p > 0 && !(is_boundary(old_text, p) && is_boundary(new_text, p)))
        --p;
    // The suffix may only use bytes after the prefix, or the two would overlap. For "aa" to "aaa"
    // p is 2 and the limit 0, which gives an insertion at 2..3.
    std::size_t limit = std::min(old_text.size() - p, new_text.size() - p);
    std::size_t q = 0;
    while (q < limit && old_text[old_text.size() - 1 - q] == new_text[new_text.size() - 1 - q])
        ++q;
    // The same for a shared last byte: "é" (C3 A9) and "ĩ" (C4 A9) end alike, so q goes back to 0.
    while (q > 0
        && !(is_boundary(old_text, old_text.size() - q)
            && is_boundary(new_text, new_text.size() - q)))
        --q;
    return Edit { p, old_text.size() - q, p, new_text.size() - q };
}

void TextInput::set_text(std::string_view text, ui::Context<TextInput>& cx)
{
    set_text(std::string(text), cx);
}

void TextInput::set_text(std::string text, ui::Context<TextInput>& cx)
{
    if (!tarvo_base::utf8::is_valid(text))
        text = tarvo_base::utf8::to_valid(text);
    SharedText current = model->materialized();
    // Compared after the repair, so setting the text already shown keeps selection, composition
    // and undo history.
    if (*current == text)
        return;
    std::optional<Edit> edit = utf8_edit_delta_between_texts(*current, text);
    model = TextModel::from_large_text(text);
    protected_ranges = std::make_shared<const std::vector<ByteRange>>();
    if (content_width_cache)
        rebuild_content_width_cache();
    selected_range = { model.len(), model.len() };
    selection_reversed = false;
    marked_range.reset();
    // The stacks are emptied, not extended: a replaced value can't be brought back with undo.
    undo_stack.clear();
    redo_stack.clear();
    drag_anchor.reset();
    selecting = false;
    pending_press.reset();
    cursor_visible = true;
    layout_state.scroll_x = 0;
    invalidate_layout_caches_full();
    if (multiline && soft_wrap)
        wrap_state.wrap_dirty = true;
    edit_log.clear();
    if (edit)
        note_text_edit_for_highlights(*edit);
    cx.notify();
}

void TextInput::push_history_snapshot(History& stack, UndoSnapshot entry)
{
    if (!stack.empty() && stack.back().same_state(entry))
        return;
    // Makes room before the push, dropping the oldest entries first, so the stack ends at no more
    // than kMaxHistory.
    while (stack.size() >= kMaxHistory)
        stack.pop_front();
    stack.push_back(std::move(entry));
}

void TextInput::undo(ui::Context<TextInput>& cx)
{
    if (read_only || undo_stack.empty())
        return;
    UndoSnapshot entry = std::move(undo_stack.back());
    undo_stack.pop_back();
    // The present state must be saved before the restore replaces the model; redo takes it from
    // there.
    push_history_snapshot(redo_stack, current_snapshot());
    restore_undo_snapshot(std::move(entry), cx);
}

void TextInput::redo(ui::Context<TextInput>& cx)
{
    if (read_only || redo_stack.empty())
        return;
    UndoSnapshot entry = std::move(redo_stack.back());
    redo_stack.pop_back();
    push_history_snapshot(undo_stack, current_snapshot());
    restore_undo_snapshot(std::move(entry), cx);
}

void TextInput::restore_undo_snapshot(UndoSnapshot entry, ui::Context<TextInput>& cx)
{
    // Has to run while the model still holds the text being left, since the next step overwrites
    // it.
    std::optional<Edit> edit
        = utf8_edit_delta_between_texts(*model->materialized(), *entry.text->materialized());
    model = TextModel::from_snapshot(entry.text);
    protected_ranges = std::make_shared<const std::vector<ByteRange>>();
    if (content_width_cache)
        rebuild_content_width_cache();
    // A snapshot's selection lies on its own text's boundaries; clamp in case it does not.
    std::size_t start = model.rope().clip_to_char_boundary(entry.selection_start);
    std::size_t end_offset = model.rope().clip_to_char_boundary(entry.selection_end);
    selected_range = { std::min(start, end_offset), std::max(start, end_offset) };
    selection_reversed = entry.reversed;
    marked_range.reset();
    preferred_x.reset();
    cursor_visible = true;
    drag_anchor.reset();
    selecting = false;
    pending_press.reset();
    invalidate_layout_caches_full();
    if (multiline && soft_wrap)
        wrap_state.wrap_dirty = true;
    if (edit) {
        note_text_edit_for_highlights(*edit);
        edit_log.push_back(*edit);
    }
    request_scroll_to_caret();
    cx.notify();
}

} // namespace widget_kit::kit::text_input
