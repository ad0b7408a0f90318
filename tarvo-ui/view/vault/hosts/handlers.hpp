#pragma once

// How the Hosts page's elements reach the page again when clicked: through the window's weak
// way back and the page's state accessor; a click after the window is gone does nothing.
// Threading: UI thread only.

#include "tarvo-ui/view/components/components.hpp"
#include "tarvo-ui/view/vault/hosts/state.hpp"

namespace tarvo_ui::view::vault::hosts {

/// The window and the page's state while one frame is drawn.
struct Frame {
    VaultWindow& w;
    HostsState& s;
    StateOf<HostsState> state_of;
    components::Look look;
};

/// A click handler running f(window, state, event) on the page later.
template <class F> components::ClickHandler on_page(const Frame& fr, F f)
{
    return
        [ref = fr.w.weak(), state_of = fr.state_of, f = std::move(f)](const ui::ClickEvent& e,
            ui::Window&, ui::App& app) { ref(app, [&](VaultWindow& w) { f(w, state_of(w), e); }); };
}

/// A left press that stops at the element (so the page's popover catcher does not see it).
inline void stop_press(const ui::MouseDownEvent&, ui::Window&, ui::App& app)
{
    app.stop_propagation();
}

/// A 28 square header button with an icon; a press stops there.
ui::Div header_button(const Frame& fr, std::string id, std::string_view icon, float size,
    components::ClickHandler click);

/// The inspector beside the list (its frame, pages and footer).
ui::AnyElement render_host_inspector(const Frame& fr);
/// The search bar, the group filter row, the actions row with the New menu, and the New group
/// dialog.
ui::Div render_hosts_search_bar(const Frame& fr, bool can_connect);
ui::Div render_group_filter_row(const Frame& fr);
ui::Div render_hosts_actions_row(const Frame& fr, std::size_t host_count);
ui::AnyElement render_new_group_dialog(const Frame& fr);

} // namespace tarvo_ui::view::vault::hosts
