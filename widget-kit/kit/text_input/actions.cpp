// What each keyboard action does to an input, the key-down signals, and the default bindings.

#include "widget-kit/kit/text_input/actions.hpp"

#include "ui/window.hpp"

#include <algorithm>
#include <cmath>

namespace widget_kit::kit::text_input {

namespace {

    // The larger of two floats by their total order (a NaN height never wins over the line step).
    float total_order_max(float a, float b)
    {
        // A NaN is ordered by its sign bit: below every number when set, above when clear.
        // std::max alone would return `a` whenever either value is NaN, because the comparison is
        // false.
        if (std::isnan(b))
            return std::signbit(b) ? a : b;
        if (std::isnan(a))
            return std::signbit(a) ? b : a;
        return std::max(a, b);
    }

} // namespace

// ---- shared steps
// --------------------------------------------------------------------------------

void TextInput::collapse_to(std::size_t offset, bool scroll, ui::Context<TextInput>& cx)
{
    // Both ends get the same clipped offset, so the range stays on a character boundary. The
    // reversed flag is cleared because an empty selection has no direction. Forgetting preferred_x
    // makes the next vertical move start from the caret's own column.
    std::size_t target = model.rope().clip_to_char_boundary(offset);
    selected_range = { target, target };
    selection_reversed = false;
    preferred_x.reset();
    cursor_visible = true;
    cx.notify();
    if (scroll)
        request_scroll_to_caret();
}

// Moves one end of the selection and leaves the other, the anchor, in place. The moving end is the
// start when selection_reversed is set, otherwise the end.
void TextInput::extend_to(std::size_t offset, bool scroll, ui::Context<TextInput>& cx)
{
    std::size_t target = model.rope().clip_to_char_boundary(offset);
    if (selection_reversed)
        selected_range.start = target;
    else
        selected_range.end = target;
    // The moving end has passed the anchor, so the ends swap to keep start at or before end.
    // Extending a forward 5..9 to 2 gives 5..2, which becomes 2..5 with the reversed flag set; the
    // anchor is still 5.
    if (selected_range.start > selected_range.end) {
        std::swap(selected_range.start, selected_range.end);
        selection_reversed = !selection_reversed;
    }
    preferred_x.reset();
    cursor_visible = true;
    cx.notify();
    if (scroll)
        request_scroll_to_caret();
}

void TextInput::move_to(std::size_t offset, ui::Context<TextInput>& cx)
{
    collapse_to(offset, true, cx);
}
void TextInput::select_to(std::size_t offset, ui::Context<TextInput>& cx)
{
    extend_to(offset, true, cx);
}

// An existing selection is what gets deleted, and the target is then ignored. With a bare caret
// the selection is first extended to the target, without scrolling, so that one replace call
// serves both cases.
void TextInput::delete_to(std::size_t target, ui::Context<TextInput>& cx)
{
    if (read_only)
        return;
    if (selected_range.start == selected_range.end)
        extend_to(target, false, cx);
    replace_text_in_range(std::nullopt, "", cx);
}

// Moves by geometry: takes the caret's point, shifts it up or down by a line or a page, and asks
// which text index lies there. Move collapses the selection to that index, Select extends to it.
void TextInput::vertical_move(Vertical dir, VerticalEffect effect, ui::Context<TextInput>& cx)
{
    bool page = dir == Vertical::PageUp || dir == Vertical::PageDown;
    std::optional<ui::Point> caret = caret_point_for_hit_testing(head());
    // Without a caret point, or without bounds for a page step, there is nothing to measure from.
    // A plain move still notifies, because its callers have just set a key signal; a selecting
    // move has set none.
    if (!caret || (page && !layout_state.last_bounds)) {
        if (effect == VerticalEffect::Move)
            cx.notify();
        return;
    }
    // The remembered column wins over the caret's own. After passing from x 120 through a short
    // row that ends at 40, the next step aims at 120 again.
    float x = preferred_x.value_or(caret->x);
    float line = layout_state.line_height();
    // A page is the height of the last bounds but at least one line: with a line of 20, a height
    // of 300 steps 300 and a height of 10 steps 20.
    float step = page ? total_order_max(line, layout_state.last_bounds->size.height) : line;
    bool upward = dir == Vertical::LineUp || dir == Vertical::PageUp;
    float y = upward ? caret->y - step : caret->y + step;
    std::size_t target = index_for_position({ x, y });
    if (effect == VerticalEffect::Move)
        move_to(target, cx);
    else
        select_to(target, cx);
    // Has to follow the move, since both move_to and select_to clear preferred_x.
    preferred_x = x;
}

// ---- the actions
// ---------------------------------------------------------------------------------

void TextInput::backspace(ui::Context<TextInput>& cx)
{
    // The boundary is worked out from the head even when text is selected; delete_to then
    // disregards it.
    delete_to(previous_boundary(head()), cx);
}
void TextInput::delete_forward(ui::Context<TextInput>& cx)
{
    delete_to(next_boundary(head()), cx);
}
void TextInput::delete_word_left(ui::Context<TextInput>& cx)
{
    delete_to(previous_word_start(head()), cx);
}
void TextInput::delete_word_right(ui::Context<TextInput>& cx)
{
    delete_to(next_word_end(head()), cx);
}

// Inserts a line separator only in an editable multiline input that does not submit on enter. In
// the other cases the text stays as it is and the submitted flag is raised for whoever observes
// the input.
void TextInput::enter(ui::Context<TextInput>& cx)
{
    if (read_only || !multiline || submit_on_enter) {
        submitted = true;
        cx.notify();
        return;
    }
    request_scroll_to_caret();
    replace_text_in_range(std::nullopt, line_separator, cx);
}

// Breaks the line even where submit_on_enter is set. In a single-line or read-only input it does
// nothing, and unlike enter it does not submit.
void TextInput::shift_enter(ui::Context<TextInput>& cx)
{
    if (!multiline || read_only)
        return;
    request_scroll_to_caret();
    replace_text_in_range(std::nullopt, line_separator, cx);
}

// A selection collapses to its start without a further step: 3..8 leaves the caret at 3. At offset
// 0 there is nowhere to go, so left_at_start is raised instead, which lets an observer react to
// the key.
void TextInput::left(ui::Context<TextInput>& cx)
{
    if (selected_range.start != selected_range.end)
        return move_to(selected_range.start, cx);
    if (head() == 0) {
        left_at_start = true;
        cx.notify();
        return;
    }
    move_to(previous_boundary(head()), cx);
}

// The mirror of left: 3..8 leaves the caret at 8, and at the end of the text right_at_end is
// raised.
void TextInput::right(ui::Context<TextInput>& cx)
{
    if (selected_range.start != selected_range.end)
        return move_to(selected_range.end, cx);
    if (head() >= model.len()) {
        right_at_end = true;
        cx.notify();
        return;
    }
    move_to(next_boundary(head()), cx);
}

// The signal is raised whether or not the caret can move, and before vertical_move, whose
// notification then covers it on both of its paths.
void TextInput::up(ui::Context<TextInput>& cx)
{
    up_pressed = true;
    vertical_move(Vertical::LineUp, VerticalEffect::Move, cx);
}

void TextInput::down(ui::Context<TextInput>& cx)
{
    down_pressed = true;
    vertical_move(Vertical::LineDown, VerticalEffect::Move, cx);
}

void TextInput::page_up(ui::Context<TextInput>& cx)
{
    page_up_pressed = true;
    vertical_move(Vertical::PageUp, VerticalEffect::Move, cx);
}

void TextInput::page_down(ui::Context<TextInput>& cx)
{
    page_down_pressed = true;
    vertical_move(Vertical::PageDown, VerticalEffect::Move, cx);
}

// The selecting variants raise no key signal, so observers see only the plain arrow and page keys.
void TextInput::select_up(ui::Context<TextInput>& cx)
{
    vertical_move(Vertical::LineUp, VerticalEffect::Select, cx);
}
void TextInput::select_down(ui::Context<TextInput>& cx)
{
    vertical_move(Vertical::LineDown, VerticalEffect::Select, cx);
}
void TextInput::select_page_up(ui::Context<TextInput>& cx)
{
    vertical_move(Vertical::PageUp, VerticalEffect::Select, cx);
}
void TextInput::select_page_down(ui::Context<TextInput>& cx)
{
    vertical_move(Vertical::PageDown, VerticalEffect::Select, cx);
}

// A selection collapses to its start and no word is skipped. At the start of the text no signal is
// raised, unlike left.
void TextInput::word_left(ui::Context<TextInput>& cx)
{
    if (selected_range.start != selected_range.end)
        return move_to(selected_range.start, cx);
    move_to(previous_word_start(head()), cx);
}

void TextInput::word_right(ui::Context<TextInput>& cx)
{
    if (selected_range.start != selected_range.end)
        return move_to(selected_range.end, cx);
    move_to(next_word_end(head()), cx);
}

// Works from the head whether or not text is selected, so it can shrink a selection as well as
// grow it. With single-byte characters, a forward 3..8 becomes 3..7.
void TextInput::select_left(ui::Context<TextInput>& cx)
{
    select_to(previous_boundary(head()), cx);
}
void TextInput::select_right(ui::Context<TextInput>& cx)
{
    select_to(next_boundary(head()), cx);
}
void TextInput::select_word_left(ui::Context<TextInput>& cx)
{
    select_to(previous_word_start(head()), cx);
}
void TextInput::select_word_right(ui::Context<TextInput>& cx)
{
    select_to(next_word_end(head()), cx);
}

// Collapsing to 0 first sets the anchor there and clears the reversed flag, so the extension ends
// with the head at the end of the text. Neither step scrolls, so the view stays where it is.
void TextInput::select_all(ui::Context<TextInput>& cx)
{
    collapse_to(0, false, cx);
    extend_to(model.len(), false, cx);
}

// The row is that of the head, so with a selection the caret goes to the start of the row holding
// its moving end.
void TextInput::home(ui::Context<TextInput>& cx)
{
    move_to(row_boundaries(head()).start, cx);
}
void TextInput::end(ui::Context<TextInput>& cx)
{
    move_to(row_boundaries(head()).end, cx);
}
void TextInput::select_home(ui::Context<TextInput>& cx)
{
    select_to(row_boundaries(head()).start, cx);
}
void TextInput::select_end(ui::Context<TextInput>& cx)
{
    select_to(row_boundaries(head()).end, cx);
}

void TextInput::cut(ui::Context<TextInput>& cx)
{
    // Returning here keeps an empty selection from reaching the clipboard step.
    if (selected_range.start == selected_range.end)
        return;
    // A text that may not leave is not cut out either.
    if (copy_with_source(clipboard::CopySource::TextInputShortcut, cx) && !read_only)
        replace_text_in_range(std::nullopt, "", cx);
}

// The result is ignored, since nothing in the input depends on whether the copy was allowed. A
// read-only input can be copied from too.
void TextInput::copy(ui::Context<TextInput>& cx)
{
    copy_with_source(clipboard::CopySource::TextInputShortcut, cx);
}

// The desktop offers no character palette to ask for on Linux; the action changes nothing.
void TextInput::show_character_palette(ui::Window&)
{
}

// Raises signals for unmodified keys and moves no caret. Within these actions, tab and escape are
// signalled only here, while the arrow and page signals are also raised by their actions. Other
// keys return without notifying.
void TextInput::on_key_down(const ui::KeyDownEvent& event, ui::Context<TextInput>& cx)
{
    if (event.keystroke.modifiers.any())
        return;
    const std::string& key = event.keystroke.key;
    bool* signal = key == "up" ? &up_pressed
        : key == "down"        ? &down_pressed
        : key == "tab"         ? &tab_pressed
        : key == "escape"      ? &escape_pressed
        : key == "pageup"      ? &page_up_pressed
        : key == "pagedown"    ? &page_down_pressed
                               : nullptr;
    if (!signal)
        return;
    *signal = true;
    cx.notify();
}

// ---- bindings and handlers
// -----------------------------------------------------------------------

std::vector<ui::KeyBinding> default_key_bindings()
{
    std::vector<ui::KeyBinding> b;
    // Matches the number of add calls below, so the vector is filled without reallocating.
    b.reserve(49);
    // Every binding gets the same key context, which limits these chords to where that context
    // applies.
    auto add = [&](const char* chord, auto action) {
        b.emplace_back(chord, action, std::string(kKeyContext));
    };
    add("backspace", Backspace {});
    add("shift-backspace", Backspace {});
    add("delete", Delete {});
    // Ctrl and alt are equivalent for word deletion, and likewise for the word moves and
    // selections below.
    add("ctrl-backspace", DeleteWordLeft {});
    add("ctrl-delete", DeleteWordRight {});
    add("alt-backspace", DeleteWordLeft {});
    add("alt-delete", DeleteWordRight {});
    add("enter", Enter {});
    add("shift-enter", ShiftEnter {});
    add("left", Left {});
    add("right", Right {});
    add("up", Up {});
    add("down", Down {});
    add("ctrl-left", WordLeft {});
    add("ctrl-right", WordRight {});
    add("ctrl-shift-left", SelectWordLeft {});
    add("ctrl-shift-right", SelectWordRight {});
    add("alt-left", WordLeft {});
    add("alt-right", WordRight {});
    add("alt-shift-left", SelectWordLeft {});
    add("alt-shift-right", SelectWordRight {});
    add("shift-left", SelectLeft {});
    add("shift-right", SelectRight {});
    add("shift-up", SelectUp {});
    add("shift-down", SelectDown {});
    add("home", Home {});
    add("shift-home", SelectHome {});
    add("end", End {});
    add("shift-end", SelectEnd {});
    // Cmd with an arrow goes to the row's edge, while ctrl with an arrow goes by word.
    add("cmd-left", Home {});
    add("cmd-shift-left", SelectHome {});
    add("cmd-right", End {});
    add("cmd-shift-right", SelectEnd {});
    add("pageup", PageUp {});
    add("shift-pageup", SelectPageUp {});
    add("pagedown", PageDown {});
    add("shift-pagedown", SelectPageDown {});
    // From here on cmd and ctrl are bound in pairs, so either modifier works.
    add("cmd-a", SelectAll {});
    add("ctrl-a", SelectAll {});
    add("cmd-v", Paste {});
    add("ctrl-v", Paste {});
    add("cmd-c", Copy {});
    add("ctrl-c", Copy {});
    add("cmd-x", Cut {});
    add("ctrl-x", Cut {});
    add("cmd-z", Undo {});
    add("ctrl-z", Undo {});
    add("cmd-shift-z", Redo {});
    add("ctrl-shift-z", Redo {});
    return b;
}

namespace {

    using Method = void (TextInput::*)(ui::Context<TextInput>&);

    // Ties action type A to a method without arguments of its own. The handler captures a weak
    // handle, so the element does not keep the input alive.
    template <class A>
    ui::Div on(ui::Div&& element, const ui::WeakEntity<TextInput>& input, Method method)
    {
        return std::move(element).on_action<A>([input, method](
                                                   const A&, ui::Window&, ui::App& app) {
            input.update(app, [&](TextInput& t, ui::Context<TextInput>& cx) { (t.*method)(cx); });
        });
    }

} // namespace

// Passes the element through one registration after another by moving it, and returns the result.
// A key binding only names an action; the effect on the input comes from the handler registered
// here, so a new action needs both.
ui::Div attach_action_handlers(ui::Div&& element, ui::WeakEntity<TextInput> input)
{
    ui::Div e = std::move(element).on_key_down([input](const ui::KeyDownEvent& ev, ui::Window&,
                                                   ui::App& app) {
        input.update(app, [&](TextInput& t, ui::Context<TextInput>& cx) { t.on_key_down(ev, cx); });
    });
    e = on<Backspace>(std::move(e), input, &TextInput::backspace);
    e = on<Delete>(std::move(e), input, &TextInput::delete_forward);
    e = on<DeleteWordLeft>(std::move(e), input, &TextInput::delete_word_left);
    e = on<DeleteWordRight>(std::move(e), input, &TextInput::delete_word_right);
    e = on<Enter>(std::move(e), input, &TextInput::enter);
    e = on<ShiftEnter>(std::move(e), input, &TextInput::shift_enter);
    e = on<Left>(std::move(e), input, &TextInput::left);
    e = on<Right>(std::move(e), input, &TextInput::right);
    e = on<Up>(std::move(e), input, &TextInput::up);
    e = on<Down>(std::move(e), input, &TextInput::down);
    e = on<WordLeft>(std::move(e), input, &TextInput::word_left);
    e = on<WordRight>(std::move(e), input, &TextInput::word_right);
    e = on<SelectLeft>(std::move(e), input, &TextInput::select_left);
    e = on<SelectRight>(std::move(e), input, &TextInput::select_right);
    e = on<SelectUp>(std::move(e), input, &TextInput::select_up);
    e = on<SelectDown>(std::move(e), input, &TextInput::select_down);
    e = on<SelectWordLeft>(std::move(e), input, &TextInput::select_word_left);
    e = on<SelectWordRight>(std::move(e), input, &TextInput::select_word_right);
    e = on<SelectAll>(std::move(e), input, &TextInput::select_all);
    e = on<Home>(std::move(e), input, &TextInput::home);
    e = on<SelectHome>(std::move(e), input, &TextInput::select_home);
    e = on<End>(std::move(e), input, &TextInput::end);
    e = on<SelectEnd>(std::move(e), input, &TextInput::select_end);
    e = on<PageUp>(std::move(e), input, &TextInput::page_up);
    e = on<SelectPageUp>(std::move(e), input, &TextInput::select_page_up);
    e = on<PageDown>(std::move(e), input, &TextInput::page_down);
    e = on<SelectPageDown>(std::move(e), input, &TextInput::select_page_down);
    // The cast picks the overload of paste that takes just a context, the one signature `on`
    // accepts.
    e = on<Paste>(std::move(e), input, static_cast<Method>(&TextInput::paste));
    e = on<Cut>(std::move(e), input, &TextInput::cut);
    e = on<Copy>(std::move(e), input, &TextInput::copy);
    e = on<Undo>(std::move(e), input, &TextInput::undo);
    e = on<Redo>(std::move(e), input, &TextInput::redo);
    // No chord in the default bindings leads to this action. A single-line input selects its whole
    // text; a multiline one keeps its caret and selection.
    e = std::move(e).on_action<TabbedInto>([input](const TabbedInto&, ui::Window&, ui::App& app) {
        input.update(app, [](TextInput& t, ui::Context<TextInput>& cx) {
            if (!t.multiline)
                t.select_all_text(cx);
        });
    });
    // Registered by hand because the method takes the window, which `on` does not pass along.
    return std::move(e).on_action<ShowCharacterPalette>(
        [input](const ShowCharacterPalette&, ui::Window& w, ui::App& app) {
            input.update(
                app, [&](TextInput& t, ui::Context<TextInput>&) { t.show_character_palette(w); });
        });
}

} // namespace widget_kit::kit::text_input
