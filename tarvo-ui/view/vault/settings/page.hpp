#pragma once

// The Settings page: a navigation column of the ten settings pages and the page chosen beside
// it. Every control changes one preference through the window (SettingsWindow), which applies
// it at once, saves session.json and hands it to the other windows.
// Threading: UI thread only; the keyring and the password change run on the blocking pool.

#include "tarvo-ui/view/vault/settings/state.hpp"

namespace tarvo_ui::view::vault::settings {

Page page(StateOf<SettingsState> state);

/// The page element of one frame.
ui::AnyElement render_settings(VaultWindow& window, StateOf<SettingsState> state);

/// Shows the Settings page on `page` (the vault menu's Security entry uses it).
void show_settings_page(VaultWindow& window, SettingsState& state, SettingsPage page);

} // namespace tarvo_ui::view::vault::settings
