#pragma once

// The terminal side panel of a window: its three inputs (snippet filter, history filter and the
// terminal find), the chosen tab, the snippet selection, the inline autocomplete popup and the
// per-tab typing state (the line typed so far, the prompt captured when it began, the commands
// run in the tab). It belongs to the window and lives as long as its main view; opening and
// closing the panel keeps all of it.
// Threading: UI thread only.

#include "tarvo-core/model/activity_rows.hpp"
#include "tarvo-state/snippets/suggestions.hpp"
#include "tarvo-ui/view/components/inputs.hpp"
#include "tarvo-ui/view/sessions/terminal_find.hpp"
#include "terminal/core/typed_line.hpp"
#include "ui/subscription.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tarvo_ui::view::side_panel {

using TabId = std::uint64_t;

enum class SidePanelTab : std::uint8_t { Snippets = 0, History = 1, Theme = 2 };

/// The autocomplete popup of one tab.
struct TermAc {
    std::optional<std::size_t> selected;
    std::string query; // the typed line the rows were made for
    std::vector<tarvo_state::snippets::Suggestion> items;
    TabId tab = 0;
};

struct SidePanelState {
    ui::Entity<components::TextInput> snippet_filter;
    ui::Entity<components::TextInput> history_filter;
    ui::Entity<components::TextInput> find_input;
    std::optional<TermAc> term_ac;
    std::map<TabId, terminal::core::typed_line::LineCapture> typed_lines;
    std::map<TabId, terminal::core::typed_line::PromptCapture> prompt_lines;
    std::map<TabId, std::vector<std::string>> session_commands;
    /// The last history query of the vault and its rows (the History tab and the popup share it).
    std::optional<std::pair<std::string, std::vector<tarvo_core::model::CommandHistory>>>
        history_cache;
    std::vector<ui::Subscription> subscriptions;
    std::optional<std::size_t> selected_snippet;
    /// Commands were recorded into the vault's database since its file was last written.
    bool history_unsaved = false;
    bool ac_menu_open = false;
    SidePanelTab tab = SidePanelTab::Snippets;
};

} // namespace tarvo_ui::view::side_panel
