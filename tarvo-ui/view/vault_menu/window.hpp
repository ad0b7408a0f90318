#pragma once

// What the vault menu needs of its window: its own state, the open vault's profile and host
// count, the profiles of the data folder, and the window's vault actions (what leaving would
// end, asking, leaving for another vault or a new one, locking, showing the security settings).
// The main view implements it once (ViewOverlays).
// Threading: UI thread only.

#include "tarvo-state/palette/vault_menu.hpp"
#include "tarvo-ui/view/components/look.hpp"
#include "tarvo-ui/view/vault_menu/state.hpp"
#include "ui/app.hpp"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tarvo_ui::view::vault_menu {

class VaultMenuWindow {
public:
    virtual ~VaultMenuWindow() = default;

    /// The window's vault menu; none while it is closed.
    virtual std::optional<VaultMenuState>& vault_menu() = 0;
    virtual components::Look look() const = 0;
    /// The open vault's profile; none while the window is locked.
    virtual std::optional<std::string> open_profile() const = 0;
    /// The number of hosts of the open vault.
    virtual std::size_t host_count() const = 0;
    /// The profiles of the data folder, in the order the folder lists them; none when it cannot
    /// be read.
    virtual std::vector<std::string> list_profiles() const = 0;
    /// What leaving the open vault would end, summed over every window.
    struct LiveWork {
        std::size_t sessions = 0; // SSH tabs
        std::size_t forwards = 0; // port forwards running or starting
    };
    virtual LiveWork live_work() = 0;
    /// Asks the question; its button leaves the open vault for `target` (none: a new vault).
    virtual void ask_to_leave(
        tarvo_state::vault_menu::SwitchQuestion question, std::optional<std::string> target)
        = 0;
    /// Takes the other windows in, ends the SSH sessions and port forwards, and locks for
    /// `target` (none: a new vault).
    virtual void leave_vault(std::optional<std::string> target) = 0;
    /// Locks the open vault, its profile chosen again on the unlock screen.
    virtual void lock_vault() = 0;
    /// Shows the vault pages on Settings.
    virtual void show_security() = 0;
    virtual void redraw() = 0;

    /// Runs the job on the window later; false (not run) once the window is gone.
    using Ref = std::function<bool(ui::App&, const std::function<void(VaultMenuWindow&)>&)>;
    virtual Ref weak_vault_menu() = 0;
};

} // namespace tarvo_ui::view::vault_menu
