#pragma once

// Least forms of the overlay states other subsystems own (the quick-connect palette, the
// session switcher, the vault menu, database tunnels) and the SSH connect prompt of the SSH
// session views: the main view holds them, clears them on a lock and lets Escape reach their
// owners.
// Threading: UI thread only.

#include "tarvo-core/model/ids.hpp"
#include "tarvo-ui/view/ssh_session/prompt.hpp"

#include <optional>
#include <string>
#include <vector>

namespace tarvo_ui::view {

struct PaletteState {
    std::string filter;
};

struct SessionSwitcherState {
    std::string filter;
};

/// The vault names listed by the vault menu and whether its switch list is expanded.
struct VaultMenuState {
    std::vector<std::string> vaults;
    bool expanded = false;
};

/// The host-key, keyboard-interactive or secret prompt of an SSH connection; it moves with its
/// session's tab to another window.
using ConnectPrompt = ssh_session::ConnectPrompt;

} // namespace tarvo_ui::view
