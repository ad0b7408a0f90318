#pragma once

// How the Snippets page's elements reach the page again when clicked: through the window's weak
// way back and the page's state accessor; a click after the window is gone does nothing.
// Threading: UI thread only.

#include "tarvo-ui/view/components/components.hpp"
#include "tarvo-ui/view/vault/snippets/state.hpp"

namespace tarvo_ui::view::vault::snippets {

/// The window and the page's state while one frame is drawn.
struct Frame {
    VaultWindow& w;
    SnippetsState& s;
    StateOf<SnippetsState> state_of;
    components::Look look;
};

/// A click handler running f(window, state) on the page later.
template <class F> components::ClickHandler on_page(const Frame& fr, F f)
{
    return [ref = fr.w.weak(), state_of = fr.state_of, f = std::move(f)](const ui::ClickEvent&,
               ui::Window&, ui::App& app) { ref(app, [&](VaultWindow& w) { f(w, state_of(w)); }); };
}

/// A toolbar or footer button: 30 high, 12.5 text, 8 corners.
ui::Div text_button(const Frame& fr, std::string id, std::string_view label, bool primary,
    components::ClickHandler on_click);

/// The inspector of the draft (shown while `editing` is not closed).
ui::Div render_snippet_inspector(const Frame& fr);
/// The shell-history dialog over the page (shown while `history` is present).
ui::Div render_history_picker(const Frame& fr);

} // namespace tarvo_ui::view::vault::snippets
