/*
 * A small text field that edits its query from raw key events. The listener set up in render
 * changes the text, or raises the enter or escape flag, and then notifies, which redraws the field
 * and tells its observers. Selection is all or nothing: there is no caret, and edits happen at the
 * end of the text or replace it whole.
 */
#include "tarvo-ui/view/sessions/terminal_find.hpp"

namespace tarvo_ui::view::sessions {

namespace {

    /// Drops the last UTF-8 character of the text.
    void pop_char(std::string& text)
    {
        // Continuation bytes have the form 10xxxxxx, so bytes are dropped up to and including the
        // first that is not one: for "é" (C3 A9), A9 goes, then C3 ends the loop.
        while (!text.empty()) {
            unsigned char c = static_cast<unsigned char>(text.back());
            text.pop_back();
            if ((c & 0xC0) != 0x80)
                break;
        }
    }

} // namespace

ui::AnyElement FindInput::render(ui::Window&, ui::Context<FindInput>& cx)
{
    // Created on the first render and kept, so that later renders do not lose the focus.
    if (!focus)
        focus = ui::FocusHandle::create();
    auto weak = cx.weak_entity();
    auto root = ui::div()
                    .id("find_input")
                    .key_context("TextInput")
                    .track_focus(focus)
                    .flex()
                    .items_center()
                    .size_full();
    root.on_key_down([weak](const ui::KeyDownEvent& e, ui::Window&, ui::App& app) {
        const auto& k = e.keystroke;
        weak.update(app, [&](FindInput& in, ui::Context<FindInput>& icx) {
            // Shift is left out, since shifted characters are ordinary text; Enter and Escape rule
            // it out themselves.
            bool plain = !k.modifiers.control && !k.modifiers.alt && !k.modifiers.platform;
            if (k.key == "enter" && plain && !k.modifiers.shift) {
                in.enter_pressed = true;
            } else if (k.key == "escape" && plain && !k.modifiers.shift && !k.modifiers.function) {
                in.escape_pressed = true;
            } else if (k.key == "a" && k.modifiers.control && !k.modifiers.alt && !k.modifiers.shift
                && !k.modifiers.platform) {
                // Select all: what is typed next replaces the query, Backspace clears it.
                in.all_selected = !in.text.empty();
            } else if (k.key == "backspace" && plain) {
                if (in.all_selected)
                    in.text.clear();
                else
                    pop_char(in.text);
                in.all_selected = false;
            } else if (k.key_char && plain && !k.key_char->empty()) {
                // Typing over a selected query replaces it: "abc" selected, then "x", leaves "x".
                if (in.all_selected)
                    in.text.clear();
                in.all_selected = false;
                in.text += *k.key_char;
            } else {
                // A key the field does not use leaves before the notify and the stop, so it
                // travels on to other handlers.
                return;
            }
            icx.notify();
            app.stop_propagation();
        });
    });
    if (text.empty())
        root.child(ui::div().opacity(0.5f).child(ui::text(placeholder)));
    else if (all_selected)
        // A selected query shows as a selection, so that what the next key does is in view.
        root.child(
            ui::div().rounded(2).bg(ui::Hsla { 0.58F, 0.7F, 0.5F, 0.35F }).child(ui::text(text)));
    else
        root.child(ui::text(text));
    return ui::into_element(std::move(root));
}

} // namespace tarvo_ui::view::sessions
