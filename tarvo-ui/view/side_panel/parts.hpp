#pragma once

// What the side panel's files share among themselves: the snippet rows, the writing into a tab,
// the history rows and the History and Theme tabs.
// Threading: UI thread only.

#include "tarvo-ui/view/side_panel/panel.hpp"
#include "tarvo-ui/view/side_panel/render.hpp"

namespace tarvo_ui::view::side_panel {

std::vector<SnippetSection> snippet_sections(PanelWindow& window);
std::vector<SnippetRow> snippet_rows(PanelWindow& window);
sessions::SessionTab* find_tab(PanelWindow& window, TabId id);
/// Writes the bytes to the tab's terminal and its broadcast partners; the tab gets the focus.
void paste_into_tab(PanelWindow& window, TabId tab, std::string_view bytes);
/// Return in the snippet filter: the selected (else the first) snippet runs in the tab.
void run_selected_snippet(PanelWindow& window, TabId tab);
/// Puts the row on the prompt in place of the typed line, without running it.
void term_ac_insert(PanelWindow& window, TabId tab, std::size_t row);
/// The vault's history rows for the query, from the cache when it holds this query.
const std::vector<tarvo_core::model::CommandHistory>& history_for(
    PanelWindow& window, const std::string& query);

/// The History and Theme tabs of the panel beside the tab, `label` and `host` its subject's.
ui::AnyElement history_tab(PanelWindow& window, TabId tab, const std::string& label,
    const std::optional<tarvo_core::model::HostId>& host);
ui::AnyElement theme_tab(PanelWindow& window, TabId tab, const std::string& label,
    const std::optional<tarvo_core::model::HostId>& host);

} // namespace tarvo_ui::view::side_panel
