#pragma once

// What the Keychain page does: selecting keys and identities, opening the inspector's forms,
// saving and deleting, importing key and certificate files, generating keys and enrolling
// security keys in the background, copying a public key and the passphrase card's toggles.
// Every vault write runs here, reports its failure through the window and, on success, retakes
// the snapshot of every window. Background work holds the window weakly and does nothing once
// it is gone.
// Threading: UI thread only; key generation, enrolment and file reads run on the background
// pool and come back here.

#include "tarvo-ui/view/vault/keychain/state.hpp"

#include <filesystem>

namespace tarvo_ui::view::vault::keychain {

using tarvo_core::model::CredentialId;
using tarvo_core::model::KeyId;
using tarvo_state::keychain::ListItem;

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

/// Saves what the inspector shows, or starts the job that makes the key.
void submit_inspector(VaultWindow& w, StateOf<KeychainState> state_of);
/// Stores a new key: the page reloads, selects it and says "Added {} key “{}”.".
void insert_key(VaultWindow& w, KeychainState& s, tarvo_core::model::SshKey key);

/// Asks before deleting; the confirmed delete empties the inspector.
void delete_key(VaultWindow& w, StateOf<KeychainState> state_of, const KeyId& id);
void delete_identity(VaultWindow& w, StateOf<KeychainState> state_of, const CredentialId& id);

/// The key-file prompt; the chosen file goes to key_file_picked.
void import_key(VaultWindow& w, StateOf<KeychainState> state_of);
/// Reads the file (and its ".pub" sibling) off the UI thread and fills the New key form.
void key_file_picked(VaultWindow& w, StateOf<KeychainState> state_of, std::filesystem::path path);
/// The certificate prompt for the inspected key.
void import_certificate(VaultWindow& w, StateOf<KeychainState> state_of);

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

} // namespace tarvo_ui::view::vault::keychain
