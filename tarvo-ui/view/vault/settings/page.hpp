#pragma once

// The Settings page: a navigation column of the ten settings pages and the page chosen beside
// it. Every control changes one preference through the window (SettingsWindow), which applies
// it at once, saves session.json and hands it to the other windows.
// Threading: UI thread only; the keyring and the password change run on the blocking pool.

#include "tarvo-ui/view/vault/settings/render.hpp"
#include "tarvo-ui/view/vault/settings/state.hpp"
#include "tarvo-ui/view/vault/settings/window.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo_ui::view::vault::settings {

// ----- the page (page.cpp) -----

Page page(StateOf<SettingsState> state);

/// The page element of one frame.
ui::AnyElement render_settings(VaultWindow& window, StateOf<SettingsState> state);

/// Shows the Settings page on `page`, as a click on its navigation entry does (the vault
/// menu's Security entry and the palette use it).
void show_settings_page(VaultWindow& window, StateOf<SettingsState> state, SettingsPage page);

// ----- the Security page (page_security.cpp) -----

PasswordData password_data(VaultWindow& w, const SettingsState& s);
/// Asks, once per page state and off the UI thread, whether a keyring answers; the page then
/// says where "Keep unlocked" cannot keep the password.
void look_for_keyring(VaultWindow& w, SettingsState& s, StateOf<SettingsState> state_of);
/// The page's actions, filled into the Settings page's actions.
void security_actions(VaultWindow& w, StateOf<SettingsState> state_of, SettingsActions& a);

// ----- the Shortcuts page (page_shortcuts.cpp) -----

/// The keys the Shortcuts page takes while it shows: the chord being recorded, or the chord that
/// becomes the search text. True when taken.
bool shortcut_key(VaultWindow& w, SettingsState& s, const ui::Keystroke& key);

/// What the page's builder shows: the rows with their system-wide notes, the search and the
/// footer's message.
ShortcutsData shortcuts_data(VaultWindow& w, SettingsState& s);
/// The page's actions, filled into the Settings page's actions.
void shortcuts_actions(VaultWindow& w, StateOf<SettingsState> state_of, SettingsActions& a);

} // namespace tarvo_ui::view::vault::settings
