#pragma once

// The Keychain page: the vault's SSH keys in sections by vault group or key type, and its
// identities, narrowed by the search, with the actions row above and the inspector beside.
// Its controller walks the keys and identities with the arrow keys and runs the page's
// shortcuts (find, new key, inspector, delete); it fills the drawing's data and actions
// (render.hpp) from the page state and the window. The declarations are grouped under the file
// that defines them; what the page does to the vault is operations.hpp's. Background work holds
// the window weakly and does nothing once it is gone.
// Threading: UI thread only; file reads run on the background pool and come back here.

#include "tarvo-ui/view/vault/keychain/state.hpp"

#include <filesystem>
#include <string>
#include <vector>

namespace tarvo_ui::view::vault::keychain {

using tarvo_core::model::CredentialId;
using tarvo_core::model::KeyId;
using tarvo_state::keychain::ListItem;

// ----- the page (page.cpp) -----

Page page(StateOf<KeychainState> state);

/// The page element of one frame (the state repaired first).
ui::AnyElement render_keychain(VaultWindow& window, StateOf<KeychainState> state);

// ----- the inputs' keys (page_inputs.cpp) -----

/// Gives the page's inputs their observers, once, as the state is built.
void watch_inputs(PageBuilder& b, KeychainState& s, StateOf<KeychainState> state_of);

// ----- selection and the inspector (page_selection.cpp) -----

/// The item of the list with the id; null when there is none.
template <class T, class Id> const T* find_by_id(const std::vector<T>& list, const Id& id)
{
    for (const auto& x : list)
        if (x.id == id)
            return &x;
    return nullptr;
}
std::string text_of(VaultWindow& w, const Input& in);
void set_text(VaultWindow& w, const Input& in, std::string text);
/// Closes the inspector's group and key pickers.
void close_pickers(KeychainState& s);

/// The stored key or identity loaded into the inspector; nothing for an id the vault lacks.
void select_key(VaultWindow& w, KeychainState& s, const KeyId& id);
void select_identity(VaultWindow& w, KeychainState& s, const CredentialId& id);
/// A click or arrow key on the list: the item selected, the keyboard focus back to the view.
void select_list_item(VaultWindow& w, KeychainState& s, const ListItem& item);
/// The keys and identities in the order the keyboard walks them.
std::vector<ListItem> keychain_items(VaultWindow& w, KeychainState& s);
bool step_list_selection(VaultWindow& w, KeychainState& s, int delta);

/// Opens a blank page in the inspector: every form input emptied, the label (or the
/// identity's name) focused.
void open_page(VaultWindow& w, KeychainState& s, Inspected page);
/// The inspector toggle: hides, shows what is inspected, or opens a blank New key page.
void toggle_inspector(VaultWindow& w, KeychainState& s);

/// The public key copied; "Copied" shows for a second and a half.
void copy_public_key(VaultWindow& w, StateOf<KeychainState> state_of, std::string text);
/// The passphrase card's eye: reveal (refused while the preference asks for Touch ID) or hide.
void toggle_reveal(VaultWindow& w, KeychainState& s);
/// The import form's private-key eye: the same rule for the private key's text.
void toggle_private_key_shown(VaultWindow& w, KeychainState& s);
/// The identity form's method choice; a chosen key the kind does not admit is dropped.
void choose_identity_kind(VaultWindow& w, KeychainState& s, IdentityKeyKind kind);

/// The page state repaired before a frame: an inspected key or identity that left the vault.
void repair(VaultWindow& w, KeychainState& s);

// ----- the imports (page_import.cpp) -----

/// The key-file prompt; the chosen file goes to key_file_picked.
void import_key(VaultWindow& w, StateOf<KeychainState> state_of);
/// Reads the file (and its ".pub" sibling) off the UI thread and fills the New key form.
void key_file_picked(VaultWindow& w, StateOf<KeychainState> state_of, std::filesystem::path path);
/// The certificate prompt for the inspected key.
void import_certificate(VaultWindow& w, StateOf<KeychainState> state_of);

} // namespace tarvo_ui::view::vault::keychain
