#pragma once

// Least forms of the overlay states other subsystems own (the quick-connect palette, the
// session switcher, the vault menu, the SSH connect prompt, database tunnels): the main view
// holds them, clears them on a lock and lets Escape reach their owners.
// Threading: UI thread only.

#include "tarvo-core/model/ids.hpp"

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

/// The host-key, keyboard-interactive or secret prompt of an SSH connection.
struct ConnectPrompt {
    std::string title;
    /// The session it asks for; it moves with that session's tab to another window.
    std::optional<tarvo_core::model::SessionId> session;
};

/// SSH tunnels held for database connections.
struct DbTunnels {
    std::size_t count = 0;
};

} // namespace tarvo_ui::view
