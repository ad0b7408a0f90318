#pragma once

// The terminal side panel's drawing: the frame with its header of tabs and the subject, the
// Snippets tab with the find and autocomplete tools, the History and Theme tabs, and the
// autocomplete popup over a terminal. The builders see only what this frame shows and what each
// press does.
// Threading: UI thread only.

#include "tarvo-state/app/terminal_themes.hpp"
#include "tarvo-state/side_panel/side_panel.hpp"
#include "tarvo-state/snippets/suggestions.hpp"
#include "tarvo-ui/view/components/inputs.hpp"
#include "tarvo-ui/view/components/look.hpp"
#include "tarvo-ui/view/sessions/terminal_find.hpp"
#include "tarvo-ui/view/side_panel/state.hpp"
#include "ui/div.hpp"
#include "ui/element.hpp"
#include "ui/scroll_handle.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tarvo_ui::view::side_panel {

using Action = std::function<void(ui::App&)>;

/// The panel's frame, 300 design px wide; empty when its tab is gone.
ui::Div render_frame(const components::Look& look);

struct HeaderData {
    SidePanelTab tab = SidePanelTab::Snippets;
    tarvo_state::side_panel::Subject subject;
};
ui::Div render_header(const components::Look& look, const HeaderData& data,
    const std::function<void(SidePanelTab, ui::App&)>& show_tab);

/// The find field with its status and steps, and the autocomplete switch with its menu.
struct ToolsData {
    ui::Entity<components::TextInput> find_input;
    std::optional<std::string> find_status; // "2 of 5" or "No matches" while a find runs here
    bool found = false;
    bool autocomplete = false;
    bool menu_open = false;
};
struct ToolsActions {
    std::function<void(int direction, ui::App&)> step_find;
    Action toggle_menu;
    Action close_menu; // a press outside the open menu
    std::function<void(bool on, ui::App&)> set_autocomplete;
};

/// One listed snippet of the Snippets tab.
struct SnippetRow {
    std::string name;
    std::string first_line;
    tarvo_core::model::SnippetId id;
};
struct SnippetSection {
    std::string label;
    std::string colour;
    std::vector<SnippetRow> rows;
};

/// The fixed heights (design px) of the snippet list's headers and rows.
inline constexpr float SNIPPET_HEADER_HEIGHT = 32, SNIPPET_ROW_HEIGHT = 42.2F;

struct SnippetsData {
    ToolsData tools;
    ui::Entity<components::TextInput> filter;
    std::span<const SnippetSection> sections;
    std::span<const tarvo_state::side_panel::ListPiece> pieces; // what is built of the list
    std::optional<std::size_t> selected; // counted over every section's rows
    std::shared_ptr<ui::ScrollHandle> scroll;
    std::optional<std::string> empty; // the line shown without rows
};
struct SnippetsActions {
    ToolsActions tools;
    std::function<void(tarvo_core::model::SnippetId, ui::App&)> paste;
};
ui::AnyElement render_snippets(
    const components::Look& look, const SnippetsData& data, const SnippetsActions& actions);

/// A titled run of commands of the History tab; `id` names its rows' elements.
struct HistorySection {
    const char* id;
    std::string title;
    std::span<const std::string> commands;
};
struct HistoryData {
    ui::Entity<components::TextInput> filter;
    std::vector<HistorySection> sections; // those with commands
    std::optional<std::string> empty;
};
ui::AnyElement render_history(const components::Look& look, const HistoryData& data,
    const std::function<void(const std::string& command, ui::App&)>& paste);

struct ThemeData {
    const tarvo_state::terminal_themes::TerminalTheme* current = nullptr;
    std::string source;
    std::optional<std::string> offer; // the button's text, when the tab's theme may go on the host
    std::span<const tarvo_state::terminal_themes::TerminalTheme> themes;
};
struct ThemeActions {
    Action save_on_host;
    std::function<void(const std::string& theme, ui::App&)> choose;
};
ui::AnyElement render_theme(
    const components::Look& look, const ThemeData& data, const ThemeActions& actions);

/// The autocomplete popup over a terminal, placed in its terminal box.
struct PopupData {
    std::string query;
    std::span<const tarvo_state::snippets::Suggestion> items;
    std::optional<std::size_t> selected;
    tarvo_state::snippets::PopupPlace place;
    std::string key_label; // the chord that inserts the selected row
    bool preview = false; // the selected row is a snippet: its text shows under the list
};
ui::AnyElement render_popup(const components::Look& look, const PopupData& data,
    const std::function<void(std::size_t row, ui::App&)>& insert);

} // namespace tarvo_ui::view::side_panel
