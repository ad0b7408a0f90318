#pragma once

// What the terminal side panel needs of a window: the session tabs it writes into (through
// SessionWindow), its own state, the look, the open vault and the preferences it reads and
// sets; and what it needs while the window is built (PanelBuilder). The main view implements both
// once (tarvo-ui/view/side_panel_window.hpp); the panel's controller, keys and typed-line capture
// are written against them.
// Threading: UI thread only; an implementation lives for one update of its window.

#include "tarvo-state/app/app_state.hpp"
#include "tarvo-state/app/session.hpp"
#include "tarvo-ui/view/components/inputs.hpp"
#include "tarvo-ui/view/components/look.hpp"
#include "tarvo-ui/view/sessions/session_window.hpp"
#include "tarvo-ui/view/side_panel/state.hpp"
#include "ui/subscription.hpp"

#include <functional>
#include <string>

namespace tarvo_ui::view::side_panel {

class PanelWindow {
public:
    virtual ~PanelWindow() = default;

    /// The window's tabs, find, workspaces and shown view.
    virtual sessions::SessionWindow& sessions() = 0;
    /// The panel's state, shared by every tab the window shows.
    virtual SidePanelState& panel() = 0;
    virtual components::Look look() const = 0;
    /// The open vault; none while the window is locked.
    virtual tarvo_state::app_state::OpenVault* vault() = 0;
    virtual const tarvo_state::session::UiSession& session() const = 0;
    /// Turns the terminal autocomplete preference on or off and saves the preferences.
    virtual void set_autocomplete_preference(bool on) = 0;
    /// After a host was saved into the vault: the window's copy read again, the pages told.
    virtual void host_saved() = 0;
    /// The window's error line.
    virtual void set_error(std::string text) = 0;

    /// A weak way back to the window for handlers that run later: runs the job inside an update
    /// of the window's main view; false (job not run) once it is gone.
    using PanelRef = std::function<bool(ui::App&, const std::function<void(PanelWindow&)>&)>;
    virtual PanelRef weak() = 0;
};

/// The panel's way to observe its inputs while the window's main view is being built: the
/// observers run later on the finished window, while it is open.
class PanelBuilder {
public:
    virtual ~PanelBuilder() = default;
    virtual ui::App& app() = 0;
    virtual ui::Subscription observe_input(
        const ui::Entity<components::TextInput>& input, std::function<void(PanelWindow&)> observer)
        = 0;
};

} // namespace tarvo_ui::view::side_panel
