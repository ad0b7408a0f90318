#pragma once

// The Keychain page: the vault's SSH keys in sections by vault group or key type, and its
// identities, narrowed by the search, with the actions row above and the inspector beside.
// Its controller walks the keys and identities with the arrow keys and runs the page's
// shortcuts (find, new key, inspector, delete).
// Threading: UI thread only.

#include "tarvo-ui/view/vault/keychain/state.hpp"

namespace tarvo_ui::view::vault::keychain {

Page page(StateOf<KeychainState> state);

/// The page element of one frame (the state repaired first).
ui::AnyElement render_keychain(VaultWindow& window, StateOf<KeychainState> state);

} // namespace tarvo_ui::view::vault::keychain
