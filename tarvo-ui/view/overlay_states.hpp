#pragma once

// Least forms of the overlay states other subsystems own (the quick-connect palette, the
// session switcher, the vault menu, database tunnels) and the SSH connect prompt of the SSH
// session views: the main view holds them, clears them on a lock and lets Escape reach their
// owners.
// Threading: UI thread only.

#include "tarvo-core/model/ids.hpp"
#include "tarvo-ui/view/components/inputs.hpp"
#include "tarvo-ui/view/ssh_session/prompt.hpp"
#include "ui/focus.hpp"
#include "ui/scroll_handle.hpp"
#include "ui/subscription.hpp"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarvo_ui::view {

/// The open quick-connect palette: its filter input and what the last drawing saw. The rows
/// are built afresh from the window's state on every drawing and input notification.
struct PaletteState {
    std::string query; // the filter text as the last drawing saw it
    std::optional<ui::FocusHandle> return_focus; // the tab that had the focus at opening
    ui::Entity<components::TextInput> input;
    std::shared_ptr<ui::ScrollHandle> scroll = ui::ScrollHandle::create();
    std::size_t selected = 0; // position in the flattened row list
    ui::Subscription observer;
    bool reveal_selected = false; // the next drawing scrolls the selected row into view
};

/// The open session switcher: its filter input and what the last drawing saw.
struct SessionSwitcherState {
    std::optional<std::string> query; // absent until the first drawing after opening
    std::optional<ui::FocusHandle> return_focus; // the tab that had the focus at opening
    ui::Entity<components::TextInput> input;
    std::shared_ptr<ui::ScrollHandle> scroll = ui::ScrollHandle::create();
    std::size_t selected = 0; // position in the flattened row list
    ui::Subscription observer;
    bool reveal_selected = true;
};

/// The profile names the vault menu listed when it opened and whether its list is unfolded.
struct VaultMenuState {
    std::vector<std::string> profiles;
    bool expanded = false;
};

/// The host-key, keyboard-interactive or secret prompt of an SSH connection; it moves with its
/// session's tab to another window.
using ConnectPrompt = ssh_session::ConnectPrompt;

} // namespace tarvo_ui::view
