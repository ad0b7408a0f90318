#pragma once

// The Hosts page: the saved hosts of the open vault in sections by group, as cards or rows,
// narrowed by the search (which doubles as quick connect) and the group filter, with the
// actions row above and the host inspector beside. Its controller walks the visible hosts with
// the arrow keys, connects with Enter and runs the page's shortcuts (find, new host, delete,
// inspector, group filter, duplicate).
// Threading: UI thread only.

#include "tarvo-ui/view/vault/hosts/state.hpp"

namespace tarvo_ui::view::vault::hosts {

Page page(StateOf<HostsState> state);

/// The page element of one frame (the state repaired first).
ui::AnyElement render_hosts(VaultWindow& window, StateOf<HostsState> state);

} // namespace tarvo_ui::view::vault::hosts
