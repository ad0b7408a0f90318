#pragma once

// The controllers of the Known hosts page (the host keys the vault trusts: filtered, forgotten
// after a question, imported from ~/.ssh/known_hosts) and the Session logs page (every session
// newest first, with its times, origin, host and duration; bookmarks and "Saved only"). They fill
// the pages' data and actions (render.hpp) from the window and write the vault.
// Threading: UI thread only.

#include "tarvo-ui/view/vault/known_logs/state.hpp"

#include <cstdint>
#include <string>

namespace tarvo_ui::view::vault::known_logs {

// ----- the pages (page.cpp) -----

Page known_hosts_page(StateOf<KnownLogsState> state);
Page logs_page(StateOf<KnownLogsState> state);

// ----- the vault writes (operations.cpp) -----

/// Asks, then removes the host key of that host and port from the vault.
void forget(VaultWindow& window, std::string host, std::uint16_t port);
/// Flips the bookmark of the session log with that id.
void toggle_bookmark(VaultWindow& window, const tarvo_core::model::Uuid& id);
/// The import of the Known hosts page: ~/.ssh/known_hosts read, parsed and the new entries
/// stored in one save, off the UI thread; one at a time per window.
void import_known_hosts(VaultWindow& window, KnownLogsState& state);
/// Stops the running import; it ends without storing anything.
void cancel_known_hosts_import(VaultWindow& window, KnownLogsState& state);

} // namespace tarvo_ui::view::vault::known_logs
