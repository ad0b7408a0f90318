#pragma once

// The Security page's controller: what its builder shows of the master-password change and
// what the keep-unlocked switch, the import of another vault and the change itself do.
// Threading: UI thread only; the keyring and the re-encryption run on the blocking pool.

#include "tarvo-ui/view/vault/settings/render.hpp"
#include "tarvo-ui/view/vault/settings/state.hpp"
#include "tarvo-ui/view/vault/settings/window.hpp"

namespace tarvo_ui::view::vault::settings {

PasswordData password_data(VaultWindow& w, const SettingsState& s);
/// Asks, once per page state and off the UI thread, whether a keyring answers; the page then
/// says where "Keep unlocked" cannot keep the password.
void look_for_keyring(VaultWindow& w, SettingsState& s, StateOf<SettingsState> state_of);
/// The page's actions, filled into the Settings page's actions.
void security_actions(VaultWindow& w, StateOf<SettingsState> state_of, SettingsActions& a);

} // namespace tarvo_ui::view::vault::settings
