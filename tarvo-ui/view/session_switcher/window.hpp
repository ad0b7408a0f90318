#pragma once

// What the session switcher needs of its window: its own state, the window's session tabs (what
// it lists and shows), the vault menu it replaces, and where the keyboard focus was. The main
// view implements it once (ViewOverlays).
// Threading: UI thread only.

#include "tarvo-ui/view/components/look.hpp"
#include "tarvo-ui/view/session_switcher/state.hpp"
#include "tarvo-ui/view/sessions/session_window.hpp"

#include <functional>
#include <optional>

namespace tarvo_ui::view::session_switcher {

class SwitcherWindow {
public:
    virtual ~SwitcherWindow() = default;

    /// The window's switcher; none while it is closed.
    virtual std::optional<SwitcherState>& switcher() = 0;
    /// The session tabs' side of the same window.
    virtual sessions::SessionWindow& session_window() = 0;
    virtual components::Look look() const = 0;
    /// Closes the vault menu: one of the two is open at a time.
    virtual void close_vault_menu() = 0;
    /// The focus of the tab whose terminal has the keyboard focus now, if any.
    virtual std::optional<ui::FocusHandle> focused_tab() = 0;
    /// Gives the keyboard focus to `handle`, else to the main view.
    virtual void return_focus(const std::optional<ui::FocusHandle>& handle) = 0;

    /// Runs `observer` on the window after each notification of the input while the
    /// subscription lives and the window is open.
    virtual ui::Subscription observe_filter(const ui::Entity<components::TextInput>& input,
        std::function<void(SwitcherWindow&)> observer)
        = 0;
    /// Runs the job on the window later; false (not run) once the window is gone.
    using Ref = std::function<bool(ui::App&, const std::function<void(SwitcherWindow&)>&)>;
    virtual Ref weak_switcher() = 0;
};

} // namespace tarvo_ui::view::session_switcher
