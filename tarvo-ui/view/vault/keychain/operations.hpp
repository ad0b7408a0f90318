#pragma once

// What the Keychain page does to the vault: saving what the inspector shows, storing and
// deleting keys and identities, and generating keys and enrolling security keys in the
// background. Every vault write runs here, reports its failure through the window and, on
// success, retakes the snapshot of every window. Background work holds the window weakly and
// does nothing once it is gone. The declarations are grouped under the file that defines them;
// selection, the inspector's pages and the imports are page.hpp's.
// Threading: UI thread only; key generation and enrolment run on the background pool and come
// back here.

#include "tarvo-ui/view/vault/keychain/page.hpp"
#include "tarvo-ui/view/vault/keychain/state.hpp"

#include <optional>
#include <string>

namespace tarvo_ui::view::vault::keychain {

// ----- the vault writes (operations.cpp) -----

/// The trimmed label, or none after the error line says to give one.
std::optional<std::string> key_label(VaultWindow& w, KeychainState& s);

/// Saves what the inspector shows, or starts the job that makes the key.
void submit_inspector(VaultWindow& w, StateOf<KeychainState> state_of);
/// Stops waiting for the New key form's key to be unlocked: the form can be changed again and
/// the derivation's answer, when it comes, is dropped (the derivation itself ends by its
/// bounds).
void cancel_key_import(VaultWindow& w, KeychainState& s);
/// Stores a new key: the page reloads, selects it and says "Added {} key “{}”.".
void insert_key(VaultWindow& w, KeychainState& s, tarvo_core::model::SshKey key);

/// Asks before deleting; the confirmed delete empties the inspector.
void delete_key(VaultWindow& w, StateOf<KeychainState> state_of, const KeyId& id);
void delete_identity(VaultWindow& w, StateOf<KeychainState> state_of, const CredentialId& id);

// ----- the key-making jobs (operations_keygen.cpp) -----

/// Checks the label and passphrase, then generates the key on the background pool; the made
/// key is stored with insert_key.
void submit_generate(VaultWindow& w, StateOf<KeychainState> state_of, const Inspected::Generate& g);
/// Enrols a security key through the authenticator (nothing without its helper program).
void submit_fido2(VaultWindow& w, StateOf<KeychainState> state_of, const Inspected::Fido2& f);
/// A hardware key this machine cannot make: the error says so.
void submit_touch_id(VaultWindow& w, StateOf<KeychainState> state_of);

} // namespace tarvo_ui::view::vault::keychain
