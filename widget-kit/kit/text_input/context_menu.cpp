// Copy and paste through the system clipboard, and the input's right-click menu of seven rows.

#include "ui/clipboard_read.hpp"
#include "ui/overlay.hpp"
#include "ui/text_element.hpp"
#include "widget-kit/clipboard/paste.hpp"
#include "widget-kit/kit/text_input/clipboard_hooks.hpp"
#include "widget-kit/kit/text_input/state.hpp"
#include "widget-kit/theme/bundled_fonts.hpp"

#include <algorithm>
#include <cstdio>

namespace widget_kit::kit::text_input {

namespace {

    ui::Hsla hsla_of(ui::Rgba c)
    {
        return ui::to_hsla(c);
    }

    // The guard sits in a function-local static, so it exists from the first call on, whichever of
    // the setter and the copy path comes first, and the returned reference lets both work on the
    // same object. It starts as an empty function, which copy_with_source reads as a refusal.
    MaskedCopyGuard& masked_copy_guard()
    {
        static MaskedCopyGuard guard;
        return guard;
    }
    PasteNoticeFor& paste_notice()
    {
        static PasteNoticeFor notice;
        return notice;
    }

    /// Applies a finished read of a paste; a refusal goes to `notice`.
    void finish_paste(TextInput& t, const ui::ClipboardRead& read, const PasteNotice& notice,
        ui::Context<TextInput>& cx)
    {
        // Checked again although paste() already did: the clipboard answers later, and the input
        // may have become read-only in between.
        if (t.read_only)
            return;
        const auto into = t.multiline ? clipboard::PasteInto::Bulk : clipboard::PasteInto::Field;
        if (auto line = clipboard::paste_refusal(read, t.paste_limit(), into)) {
            if (notice)
                notice(*line);
            else
                std::fprintf(stderr, "%s\n", line->c_str());
            return;
        }
        // A read that was not refused can still carry no text; the input then stays as it is, with
        // its selection intact and no undo entry added.
        if (!read.item || !read.item->text)
            return;
        // With no explicit range the text goes to the marked range or the selection as they are
        // now, at the time of the answer, not as they were when the paste began.
        t.replace_text_in_range(std::nullopt, *read.item->text, cx);
    }

} // namespace

// Replaces the guard set before. Passing an empty function brings back the initial state, in which
// masked text is not copied.
void set_masked_copy_guard(MaskedCopyGuard guard)
{
    masked_copy_guard() = std::move(guard);
}

void set_paste_notice(PasteNoticeFor notice)
{
    paste_notice() = std::move(notice);
}

// The result tells whether the text was withheld, not whether something was written: false comes
// back only for a masked selection whose guard is absent or refuses. Cut relies on this to decide
// whether it may remove the text.
bool TextInput::copy_with_source(clipboard::CopySource source, ui::Context<TextInput>& cx)
{
    // An empty selection writes nothing and leaves the clipboard's content alone, yet returns
    // true, so a caller that deletes afterwards has to test for a selection itself.
    if (selected_range.start >= selected_range.end)
        return true;
    TextSlice selected = model.snapshot().slice(selected_range.start, selected_range.end);
    if (!masked) {
        clipboard::write_text(std::string(selected.str()), source);
        return true;
    }
    // A masked text leaves as the reveal rule of its owner allows, and not for long.
    const auto& guard = masked_copy_guard();
    // Asked last, once there is a masked selection to copy, because a refusing guard tells the
    // user why and should not do so for a copy that had nothing to take.
    if (!guard || !guard(cx.app(), cx.entity_id(), focus_handle))
        return false;
    clipboard::write_secret_text(std::string(selected.str()), source);
    return true;
}

void TextInput::paste(ui::Window&, ui::Context<TextInput>& cx)
{
    paste(cx);
}

// The same figure bounds the clipboard read in paste() and the refusal test in finish_paste, so
// the two must keep taking it from here.
std::size_t TextInput::paste_limit() const
{
    return multiline ? clipboard::BULK_PASTE_BYTES : clipboard::FIELD_PASTE_BYTES;
}

// Only starts the paste: the text arrives in the callback, and finish_paste applies it there. Code
// following a call to this method cannot count on the text having changed.
void TextInput::paste(ui::Context<TextInput>& cx)
{
    if (read_only)
        return;
    // The callback can run after this call has returned, so it captures the app's address and a
    // weak handle instead of `cx`. The app has to outlive the pending read; the input need not.
    ui::App* app = &cx.app();
    auto weak = cx.weak_entity();
    PasteNotice notice;
    if (const auto& notice_for = paste_notice())
        notice = notice_for(cx.app(), cx.entity_id(), focus_handle);
    ui::read_clipboard({ ui::ClipboardWant::Text, paste_limit() },
        [app, weak, notice = std::move(notice)](ui::ClipboardRead read) {
            weak.update(*app,
                [&](TextInput& t, ui::Context<TextInput>& c) { finish_paste(t, read, notice, c); });
        });
}

void TextInput::open_context_menu(ui::Point position, ui::Context<TextInput>& cx)
{
    // Numbers this opening of the menu so that a clipboard answer can be matched to it. If the
    // menu is opened as 1 and again as 2 before the first answer arrives, that answer carries 1
    // and is dropped.
    const std::uint64_t generation = ++context_menu_generation;
    // The menu shows at once with Paste disabled, and the answer below may enable it; opening does
    // not wait for the clipboard.
    context_menu = TextInputContextMenu { position, false };
    cx.notify();
    // Paste is offered once the clipboard says it holds text.
    ui::App* app = &cx.app();
    auto weak = cx.weak_entity();
    ui::clipboard_offers_text([app, weak, generation](bool text) {
        weak.update(*app, [&](TextInput& t, ui::Context<TextInput>& c) {
            // The first test covers a menu closed before the answer came, the second a menu that
            // was closed or moved by a newer opening.
            if (!t.context_menu || t.context_menu_generation != generation)
                return;
            t.context_menu->can_paste = text;
            c.notify();
        });
    });
}

// Builds the rows from the current state on each call, so the disabled flags follow the selection,
// history and clipboard answer. The order matters: render_context_menu places its separators by
// index into this list.
std::vector<ContextMenuRow> TextInput::context_menu_rows() const
{
    bool empty_selection = selected_range.start == selected_range.end;
    // Without an open menu there is no clipboard answer to go by, so Paste counts as unavailable.
    bool can_paste = context_menu && context_menu->can_paste;
    return {
        { ContextMenuRowKind::Undo, "Undo", "Ctrl+Z", read_only || undo_stack.empty() },
        { ContextMenuRowKind::Redo, "Redo", "Ctrl+Shift+Z", read_only || redo_stack.empty() },
        { ContextMenuRowKind::Cut, "Cut", "Ctrl+X", empty_selection || read_only },
        { ContextMenuRowKind::Copy, "Copy", "Ctrl+C", empty_selection },
        { ContextMenuRowKind::Paste, "Paste", "Ctrl+V", read_only || !can_paste },
        { ContextMenuRowKind::Delete, "Delete", "Del", empty_selection || read_only },
        { ContextMenuRowKind::SelectAll, "Select all", "Ctrl+A", model.len() == 0 },
    };
}

// Closes the menu and then runs the row's action. The actions test their own conditions again
// instead of leaning on the disabled flag, since the state may have changed after the row was
// drawn.
void TextInput::press_context_menu_row(ContextMenuRowKind row, ui::Context<TextInput>& cx)
{
    context_menu.reset();
    bool has_selection = selected_range.start < selected_range.end;
    switch (row) {
    case ContextMenuRowKind::Undo:
        undo(cx);
        break;
    case ContextMenuRowKind::Redo:
        redo(cx);
        break;
    // The selection test comes first because copy_with_source returns true for an empty selection.
    // The copy precedes the removal since it reads the text from the model, where the removal
    // would already have taken it out.
    case ContextMenuRowKind::Cut:
        // A text that may not leave is not cut out either.
        if (has_selection && copy_with_source(clipboard::CopySource::TextInputContextMenu, cx)
            && !read_only)
            replace_text_in_range(std::nullopt, "", cx);
        break;
    case ContextMenuRowKind::Copy:
        copy_with_source(clipboard::CopySource::TextInputContextMenu, cx);
        break;
    case ContextMenuRowKind::Paste:
        paste(cx);
        break;
    case ContextMenuRowKind::Delete:
        if (has_selection && !read_only)
            replace_text_in_range(std::nullopt, "", cx);
        break;
    // Puts both ends of the selection at 0 and then extends it to the text's length, so the moving
    // end finishes at the end of the text.
    case ContextMenuRowKind::SelectAll:
        collapse_to(0, false, cx);
        extend_to(model.len(), false, cx);
        break;
    }
    // Needed even when the action changed nothing, for instance an empty Copy: the menu was reset
    // above and has to vanish from the screen.
    cx.notify();
}

ui::Div TextInput::context_menu_entry_row(
    const ContextMenuRow& row, ui::WeakEntity<TextInput> weak) const
{
    ui::Hsla muted = style.placeholder;
    ui::Div hint = ui::div()
                       .text_size(ui::rems(0.75f))
                       .font_family(bundled_fonts::TERMINAL_FAMILY)
                       .text_color(muted)
                       .child(ui::text(row.hint));
    ui::Div el = ui::div()
                     .id(row.label)
                     .flex()
                     .flex_row()
                     .w(ui::pct(1))
                     .h(24)
                     .px(ui::rems(0.5f))
                     .gap(ui::rems(0.5f))
                     .items_center()
                     .justify_between()
                     .rounded(2)
                     .text_size(ui::rems(0.875f))
                     .child(ui::text(row.label))
                     .child(std::move(hint));
    // A disabled row gets neither a hover style nor a press handler. A left press on it reaches
    // the handler of the menu around it, which swallows the event, so the menu stays open.
    if (row.disabled)
        return std::move(el).text_color(muted).cursor(ui::CursorStyle::Arrow);
    ui::Hsla hover = hsla_of(style.selection);
    // Copied out because the handler outlives this call, while `row` refers to an element of a
    // list local to the render.
    ContextMenuRowKind kind = row.kind;
    return std::move(el)
        .cursor(ui::CursorStyle::PointingHand)
        .hover([hover](ui::Style& s) { s.background = hover; })
        .on_mouse_down(ui::MouseButton::Left,
            [weak, kind](const ui::MouseDownEvent&, ui::Window&, ui::App& app) {
                // Keeps the press from also reaching the elements around the row, where it could
                // be taken for a click into the text.
                app.stop_propagation();
                weak.update(app, [&](TextInput& t, ui::Context<TextInput>& c) {
                    t.press_context_menu_row(kind, c);
                });
            });
}

std::optional<ui::AnyElement> TextInput::render_context_menu(
    std::uint32_t ui_scale_percent, ui::Context<TextInput>& cx)
{
    if (!context_menu)
        return std::nullopt;
    // The menu widens with the interface scale, held between 80 and 200 percent: 100 gives 188, 50
    // is raised to 80 and gives 150.4, and 300 is lowered to 200 and gives 376.
    float width = 188.f * float(std::clamp<std::uint32_t>(ui_scale_percent, 80, 200)) / 100.f;
    ui::Hsla border = hsla_of(style.border);
    // A lambda rather than one element, because each separator is moved into the menu and the next
    // needs a new one.
    auto separator = [&] { return ui::div().w(ui::pct(1)).h(1).bg(border.opacity(0.6f)); };
    auto menu_rows = context_menu_rows();
    ui::Div menu
        = ui::div()
              .flex()
              .flex_col()
              .w(width)
              .p(ui::rems(0.25f))
              .gap(ui::rems(0.125f))
              .bg(hsla_of(style.background).alpha(0.98f))
              .border(1)
              .border_color(hsla_of(style.border_secondary))
              .rounded(10)
              .shadow(std::vector<ui::BoxShadow> { { { 0, 10 }, 15, -3, ui::black().alpha(0.1f) },
                  { { 0, 4 }, 6, -4, ui::black().alpha(0.1f) } })
              .on_mouse_down(ui::MouseButton::Left,
                  [](const ui::MouseDownEvent&, ui::Window&, ui::App& a) { a.stop_propagation(); })
              .on_mouse_down(ui::MouseButton::Right,
                  [](const ui::MouseDownEvent&, ui::Window&, ui::App& a) { a.stop_propagation(); });
    // Builders return a reference to themselves: each step moves into a fresh element.
    for (std::size_t i = 0; i < menu_rows.size(); ++i) {
        // Indices into context_menu_rows: a line before Cut (2) and one before Select all (6),
        // giving the groups Undo/Redo, Cut to Delete, and Select all. Adding or moving a row there
        // means adjusting these numbers.
        if (i == 2 || i == 6) {
            ui::Div next = std::move(menu).child(separator());
            menu = std::move(next);
        }
        ui::Div next
            = std::move(menu).child(context_menu_entry_row(menu_rows[i], cx.weak_entity()));
        menu = std::move(next);
    }
    // Anchored at the point open_context_menu stored, shifted by 4 on both axes, and drawn
    // deferred so that it is not bound to the input's own place in the paint order.
    return ui::into_element(ui::deferred(ui::anchored()
                                             .position(context_menu->position)
                                             .offset({ 4, 4 })
                                             .fit(ui::Fit::SwitchAnchor)
                                             .child(std::move(menu)))
                                .priority(10000));
}

} // namespace widget_kit::kit::text_input
