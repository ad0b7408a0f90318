#pragma once

// The controllers of the Known hosts page (the host keys the vault trusts: filtered, forgotten
// after a question, imported from ~/.ssh/known_hosts) and the Session logs page (every session
// newest first, with its times, origin, host and duration; bookmarks and "Saved only"). They fill
// the pages' data and actions (render.hpp) from the window and write the vault.
// Threading: UI thread only.

#include "tarvo-ui/view/vault/known_logs/state.hpp"

namespace tarvo_ui::view::vault::known_logs {

Page known_hosts_page(StateOf<KnownLogsState> state);
Page logs_page(StateOf<KnownLogsState> state);

/// The import of the Known hosts page: ~/.ssh/known_hosts read, parsed and the new entries
/// stored in one save.
void import_known_hosts(VaultWindow& window);

} // namespace tarvo_ui::view::vault::known_logs
