/*
 * Turns mouse events into changes of the input's selection and drag state. A plain left press
 * stores a drag anchor or, when no text offset is found under the pointer, the pressed point;
 * moves extend the selection while the selecting flag is set, and a release clears all three.
 * Offsets are brought onto a character boundary before they reach the selection.
 */
#include "widget-kit/kit/text_input/mouse.hpp"

#include "ui/window.hpp"
#include "widget-kit/kit/scrollbar.hpp"
#include "widget-kit/kit/text_input/hit_test.hpp"
#include "widget-kit/text_selection.hpp"

namespace widget_kit::kit::text_input {

namespace {

    // Clamps to the text length first, since an anchor kept from an earlier event can lie past the
    // end of a text that has become shorter.
    std::size_t on_boundary(const TextInput& t, std::size_t offset)
    {
        return t.model.rope().clip_to_char_boundary(std::min(offset, t.model.len()));
    }

    void collapse_to(TextInput& t, std::size_t offset)
    {
        offset = on_boundary(t, offset);
        t.selected_range = { offset, offset };
        t.selection_reversed = false;
        t.scroll_to_caret = true;
        t.scroll_to_caret_retried = false;
    }

} // namespace

void select_mouse_to_index(TextInput& t, std::size_t offset, ui::Context<TextInput>& cx)
{
    if (!t.drag_anchor)
        return;
    std::size_t anchor = on_boundary(t, *t.drag_anchor);
    std::size_t head = on_boundary(t, offset);
    ByteRange range { std::min(anchor, head), std::max(anchor, head) };
    // The range stays ordered and the flag holds the direction: anchor 8 and head 3 give 3 to 8,
    // reversed.
    bool reversed = head < anchor;
    if (range == t.selected_range && reversed == t.selection_reversed)
        return;
    t.selected_range = range;
    t.selection_reversed = reversed;
    t.preferred_x.reset();
    t.cursor_visible = true;
    t.scroll_to_caret = true;
    t.scroll_to_caret_retried = false;
    cx.notify();
}

void on_mouse_down(
    TextInput& t, const ui::MouseDownEvent& e, ui::Window& window, ui::Context<TextInput>& cx)
{
    if (t.context_menu)
        t.context_menu.reset();
    set_claimed(cx);
    window.focus(t.focus_handle);
    t.cursor_visible = true;
    auto hit = try_index_for_mouse_position(t, e.position);
    t.preferred_x.reset();
    if (e.modifiers.shift) {
        t.selecting = true;
        t.pending_press.reset();
        // The tail, not the hit, becomes the anchor, so this press and later moves extend the
        // existing selection.
        t.drag_anchor = t.tail();
        if (hit)
            select_mouse_to_index(t, *hit, cx);
        cx.notify();
        return;
    }
    if (e.click_count <= 1) {
        t.selecting = true;
        t.drag_anchor = hit;
        if (hit)
            t.pending_press.reset();
        else
            t.pending_press = e.position;
        // Without a hit the caret goes to the current head, and the pending press supplies the
        // anchor later.
        collapse_to(t, hit.value_or(t.head()));
        cx.notify();
        return;
    }
    // With dragging off, moves after a double press leave the selected run alone.
    t.selecting = false;
    t.drag_anchor.reset();
    t.pending_press.reset();
    std::size_t offset = hit.value_or(t.head());
    auto token = text_selection::token_range_for_offset(*t.text(), offset);
    if (token) {
        t.selected_range = { on_boundary(t, token->start), on_boundary(t, token->end) };
        t.selection_reversed = false;
        t.scroll_to_caret = true;
        t.scroll_to_caret_retried = false;
    } else {
        collapse_to(t, offset);
    }
    cx.notify();
}

void on_mouse_move(TextInput& t, ui::Point position, ui::Context<TextInput>& cx)
{
    if (!t.selecting)
        return;
    auto hit = try_index_for_mouse_position(t, position);
    if (!hit)
        return;
    if (t.drag_anchor) {
        select_mouse_to_index(t, *hit, cx);
        return;
    }
    if (!t.pending_press)
        return;
    // The press found no offset when it happened, so its point is looked up again; on failure it
    // is kept for the next move.
    auto anchor = try_index_for_mouse_position(t, *t.pending_press);
    if (!anchor)
        return;
    t.drag_anchor = anchor;
    t.pending_press.reset();
    select_mouse_to_index(t, *hit, cx);
}

void on_mouse_up(TextInput& t)
{
    t.selecting = false;
    t.drag_anchor.reset();
    t.pending_press.reset();
}

void on_mouse_down_right(
    TextInput& t, const ui::MouseDownEvent& e, ui::Window& window, ui::Context<TextInput>& cx)
{
    if (t.context_menu_disabled)
        return;
    set_claimed(cx);
    window.focus(t.focus_handle);
    t.cursor_visible = true;
    t.selecting = false;
    t.drag_anchor.reset();
    t.pending_press.reset();
    t.preferred_x.reset();
    std::size_t offset = try_index_for_mouse_position(t, e.position).value_or(t.head());
    const auto& sel = t.selected_range;
    // Both ends count as inside: with 3 to 8 selected, a press at 8 keeps the selection and one at
    // 9 collapses it.
    if (sel.start == sel.end || offset < sel.start || offset > sel.end)
        collapse_to(t, offset);
    t.open_context_menu(e.position, cx);
    cx.notify();
}

} // namespace widget_kit::kit::text_input
