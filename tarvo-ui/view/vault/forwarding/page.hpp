#pragma once

// The Port Forwarding page: its descriptor for the vault frame, and the actions of the page
// and of the rest of the window on the window's forwards: starting and stopping rules on an
// SSH tab's session or a private one, reconciling with the tunnels that ended, saving,
// selecting and deleting rules, and stopping everything when the window closes or locks.
// The controller (page.cpp) fills the drawing's data and actions (render.hpp) from the page
// state and the window, takes the page's keys and writes the rules to the vault.
// Threading: UI thread only; the session manager's work runs on the core runtime.

#include "tarvo-ui/view/vault/forwarding/state.hpp"
#include "tarvo-ui/view/vault/forwarding/window.hpp"
#include "tarvo-ui/view/vault/page/page.hpp"

namespace tarvo_ui::view::vault::forwarding {

using State = StateOf<ForwardingState>;

Page page(State state);

/// Starts a saved rule (nothing when it is live already).
void start_rule(VaultWindow& window, State state, const fw::ForwardId& rule);
/// Stops a rule, its start under way included, and gives back its private session when
/// nothing else needs it.
void stop_rule(VaultWindow& window, State state, const fw::ForwardId& rule);
/// Stops every running and starting rule of the window.
void stop_all(VaultWindow& window, State state);
/// Forgets the tunnels that ended, shows a failure, gives back sessions no longer needed.
void sync_runtime(VaultWindow& window, State state);
/// Keeps the start time of rules whose tunnel reports running.
void note_status(ForwardingState& state, const fw::TunnelStatus& status, ui::Instant now);

} // namespace tarvo_ui::view::vault::forwarding
