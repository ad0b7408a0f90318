#pragma once

// How the Keychain page's elements reach the page again when clicked: through the window's weak
// way back and the page's state accessor; a click after the window is gone does nothing.
// Threading: UI thread only.

#include "tarvo-ui/view/components/components.hpp"
#include "tarvo-ui/view/vault/keychain/state.hpp"

namespace tarvo_ui::view::vault::keychain {

/// The window and the page's state while one frame is drawn.
struct Frame {
    VaultWindow& w;
    KeychainState& s;
    StateOf<KeychainState> state_of;
    components::Look look;
};

/// A click handler running f(window, state) on the page later.
template <class F> components::ClickHandler on_page(const Frame& fr, F f)
{
    return [ref = fr.w.weak(), state_of = fr.state_of, f = std::move(f)](const ui::ClickEvent&,
               ui::Window&, ui::App& app) { ref(app, [&](VaultWindow& w) { f(w, state_of(w)); }); };
}

/// The inspector pane for what is inspected (a copy of it, taken for the frame).
ui::AnyElement render_inspector(const Frame& fr, const Inspected& page);
/// The actions row with the New menu.
ui::Div render_actions_row(const Frame& fr);

} // namespace tarvo_ui::view::vault::keychain
