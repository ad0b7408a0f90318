#pragma once

// The Shortcuts page's controller: recording a new chord, removing or resetting one,
// resetting all, the export and import of a shortcuts file, the keys the page takes, and what
// its builder is drawn from. The rows themselves are the plain values of shortcut_rows.hpp.
// Threading: UI thread only; the file dialogs answer in a task of the window.

#include "tarvo-ui/view/vault/settings/render.hpp"
#include "tarvo-ui/view/vault/settings/shortcut_rows.hpp"
#include "tarvo-ui/view/vault/settings/state.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo_ui::view::vault::settings {

/// The keys the Shortcuts page takes while it shows: the chord being recorded, or the chord that
/// becomes the search text. True when taken.
bool shortcut_key(VaultWindow& w, SettingsState& s, const ui::Keystroke& key);

/// What the page's builder shows: the rows with their system-wide notes, the search and the
/// footer's message.
ShortcutsData shortcuts_data(VaultWindow& w, SettingsState& s);
/// The page's actions, filled into the Settings page's actions.
void shortcuts_actions(VaultWindow& w, StateOf<SettingsState> state_of, SettingsActions& a);

} // namespace tarvo_ui::view::vault::settings
