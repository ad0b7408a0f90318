#pragma once

// The Port Forwarding page: its descriptor for the vault frame, and the actions of the page
// and of the rest of the window on the window's forwards: starting and stopping rules on an
// SSH tab's session or a private one, reconciling with the tunnels that ended, saving,
// selecting and deleting rules, and stopping everything when the window closes or locks.
// The controller fills the drawing's data and actions (render.hpp) from the page state and
// the window, takes the page's keys and writes the rules to the vault. The declarations are
// grouped under the file that defines them.
// Threading: UI thread only; the session manager's work runs on the core runtime.

#include "tarvo-ui/view/vault/forwarding/render.hpp"
#include "tarvo-ui/view/vault/forwarding/state.hpp"
#include "tarvo-ui/view/vault/forwarding/window.hpp"
#include "tarvo-ui/view/vault/page/page.hpp"

#include <functional>
#include <set>

namespace tarvo_ui::view::vault::forwarding {

using State = StateOf<ForwardingState>;

// ----- the page (page.cpp) -----

Page page(State state);

/// The page's text inputs, made on first use.
ForwardingInputs& inputs(VaultWindow& w, ForwardingState& s);
/// The rule the form's inputs and choices describe.
fw::RuleDraft draft_of(VaultWindow& w, ForwardingState& s);
/// The rules whose tunnel runs or starts in this window.
std::set<fw::ForwardId> live_now(VaultWindow& w, ForwardingState& s);
/// Selects a saved rule and loads it into the form; the focus stays where it is.
void select(VaultWindow& w, State state, const fw::ForwardId& id);
/// A rule chosen in the list, by a click or an arrow: selected, and the keys go to the list.
void select_in_list(VaultWindow& w, State state, const fw::ForwardId& id);
/// Opens the form on a new rule.
void new_forwarding(VaultWindow& w, State state);
/// Stops a live rule, starts one that is not.
void toggle(VaultWindow& w, State state, const fw::ForwardId& id);

// ----- the frame's data and actions (page_data.cpp) -----

/// What the drawing shows this frame; the vault must be open.
PageData page_data(VaultWindow& w, ForwardingState& s);
/// What each control of the drawing does; each runs later, on the window if it still exists.
PageActions page_actions(VaultWindow& w, State state);

// ----- the tunnels (page_tunnels.cpp) -----

/// Starts a saved rule (nothing when it is live already).
void start_rule(VaultWindow& window, State state, const fw::ForwardId& rule);
/// Stops a rule, its start under way included, and gives back its private session when
/// nothing else needs it.
void stop_rule(VaultWindow& window, State state, const fw::ForwardId& rule);
/// Stops the rule's tunnel and runs `then` 200 ms after the stop completed; nothing runs
/// when the rule had no tunnel or there is no core.
void stop_rule_then(VaultWindow& window, State state, const fw::ForwardId& rule,
    std::function<void(VaultWindow&)> then);
/// Stops every running and starting rule of the window.
void stop_all(VaultWindow& window, State state);
/// Ends the page's private session to the host when no rule and no SSH tab needs it.
void release(VaultWindow& window, ForwardingState& s, const fw::HostId& host);
/// Forgets the tunnels that ended, shows a failure, gives back sessions no longer needed.
void sync_runtime(VaultWindow& window, State state);
/// Keeps the start time of rules whose tunnel reports running.
void note_status(ForwardingState& state, const fw::TunnelStatus& status, ui::Instant now);

// ----- the vault writes (operations.cpp) -----

/// Saves the form's rule (a new one or the changes to the selected one), restarting its
/// tunnel when the change needs it; a failed write shows its error.
void save(VaultWindow& window, State state);
/// Asks, then stops the rule and deletes it from the vault.
void remove(VaultWindow& window, State state, const fw::ForwardId& id);

} // namespace tarvo_ui::view::vault::forwarding
