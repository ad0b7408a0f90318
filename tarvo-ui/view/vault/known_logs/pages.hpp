#pragma once

// The Known hosts page (the host keys the vault trusts: filtered, forgotten after a question,
// imported from ~/.ssh/known_hosts) and the Session logs page (every session newest first, with
// its times, origin, host and duration; bookmarks and "Saved only"), with the table blocks they
// share.
// Threading: UI thread only.

#include "tarvo-ui/view/components/components.hpp"
#include "tarvo-ui/view/vault/known_logs/state.hpp"

namespace tarvo_ui::view::vault::known_logs {

Page known_hosts_page(StateOf<KnownLogsState> state);
Page logs_page(StateOf<KnownLogsState> state);

/// The import of the Known hosts page: ~/.ssh/known_hosts read, parsed and the new entries
/// stored in one save.
void import_known_hosts(VaultWindow& window);

// The table blocks of both pages.
ui::Div toolbar(const components::Look& look);
ui::Div table_header(const components::Look& look);
ui::Div table_row(const components::Look& look, ui::ElementId id);
ui::Div mono_text(const components::Look& look, std::string text);
ui::Div empty_state(const components::Look& look, std::string_view text);

} // namespace tarvo_ui::view::vault::known_logs
