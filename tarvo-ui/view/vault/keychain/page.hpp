#pragma once

// The Keychain page: the vault's SSH keys in sections by vault group or key type, and its
// identities, narrowed by the search, with the actions row above and the inspector beside.
// Its controller walks the keys and identities with the arrow keys and runs the page's
// shortcuts (find, new key, inspector, delete); it fills the drawing's data and actions
// (render.hpp) from the page state and the window. The declarations are grouped under the file
// that defines them; what the page does to the vault is operations.hpp's.
// Threading: UI thread only.

#include "tarvo-ui/view/vault/keychain/state.hpp"

namespace tarvo_ui::view::vault::keychain {

// ----- the page (page.cpp) -----

Page page(StateOf<KeychainState> state);

/// The page element of one frame (the state repaired first).
ui::AnyElement render_keychain(VaultWindow& window, StateOf<KeychainState> state);

// ----- the inputs' keys (page_inputs.cpp) -----

/// Gives the page's inputs their observers, once, as the state is built.
void watch_inputs(PageBuilder& b, KeychainState& s, StateOf<KeychainState> state_of);

} // namespace tarvo_ui::view::vault::keychain
