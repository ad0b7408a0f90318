#pragma once

// The Snippets page's drawing: the page around its parts, the toolbar, the list of sections with
// the Zemry bar and the draggable cards, the inspector of the draft and the shell-history dialog.
// Each builder draws from a data struct (what the frame shows) and an actions struct (what each
// control does); none reaches into the window. The declarations are grouped under the file that
// defines them.
// Threading: UI thread only.

#include "tarvo-state/snippets/snippet_page.hpp"
#include "tarvo-state/snippets/snippets.hpp"
#include "tarvo-ui/view/components/click.hpp"
#include "tarvo-ui/view/components/components.hpp"
#include "tarvo-ui/view/vault/pickers/pickers.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tarvo_ui::view::vault::snippets {

using components::Look;
using Input = ui::Entity<components::TextInput>;
using tarvo_core::model::HostId;
using tarvo_core::model::SnippetId;
using tarvo_state::snippet_page::MoveTarget;
using tarvo_state::snippets::TargetChip;

using Action = std::function<void(ui::App&)>;
template <class T> using With = std::function<void(ui::App&, const T&)>;

/// The drag payload of a snippet card.
struct SnippetDrag {
    SnippetId id;
    std::string name; // for the preview under the pointer
};

// ----- the toolbar (render.cpp) -----

struct ToolbarData {
    bool zemry = false; // the Zemry grouping is offered
    bool by_group = false;
    bool inspector_open = false;
    bool reading_history = false;
    const Input* search = nullptr;
    std::string find_chord;
};
struct ToolbarActions {
    Action new_snippet;
    Action shell_history;
    Action group_by_zemry;
    Action group_by_vault;
    Action toggle_inspector;
};
ui::Div render_toolbar(const Look& look, const ToolbarData& data, const ToolbarActions& actions);

// ----- the list (render.cpp) -----

struct CardData {
    SnippetId id;
    std::string name;
    std::optional<std::string> badge; // "{} hosts"
    std::string first_line;
    bool selected = false;
};
struct SectionData {
    std::string key;
    std::string title;
    std::string color;
    MoveTarget target;
    bool folded = false;
    std::vector<CardData> cards;
};
struct ZemryBarData {
    std::string text;
    std::optional<std::string> undo; // the undo link's label, while moves were made
};
struct ListData {
    std::optional<ZemryBarData> zemry_bar;
    bool empty = false; // the vault holds no snippet
    std::vector<SectionData> sections;
};
struct ListActions {
    Action undo_moves;
    With<std::string> toggle_section;
    With<SnippetId> select;
    std::function<void(ui::App&, const SnippetId&, const MoveTarget&)> drop;
};
ui::Div render_list(const Look& look, const ListData& data, const ListActions& actions);

// ----- the inspector (render_inspector.cpp) -----

struct CategoryRow {
    std::optional<std::string> color; // none: "Automatic"
    std::string label;
    bool current = false;
};
struct InspectorData {
    bool existing = false; // a saved snippet, not a new draft
    const Input* name = nullptr;
    const Input* script = nullptr;
    std::string suggestion;
    std::string category;
    bool category_menu_open = false;
    std::vector<CategoryRow> categories; // "Automatic", then the categories
    pickers::GroupSelectData group;
    std::vector<TargetChip> targets;
    const Input* target_search = nullptr; // shown when many hosts are left to add
    std::vector<std::pair<HostId, std::string>> candidates; // at most seven
    std::optional<std::string> notice;
    /// One line per host of the last run, as each one stands.
    std::vector<tarvo_state::snippet_page::RunLine> run_report;
    bool blank = false; // the script is blank
    tarvo_state::snippet_page::RunButton run;
};
struct InspectorActions {
    Action close;
    Action toggle_category_menu;
    /// The row of `categories` picked.
    With<std::size_t> category;
    pickers::GroupSelectActions group;
    With<HostId> remove_target;
    With<HostId> add_target;
    Action remove;
    Action save;
    Action run;
};
ui::Div render_inspector(
    const Look& look, const InspectorData& data, const InspectorActions& actions);

// ----- the shell-history dialog (render_inspector.cpp) -----

struct HistoryRowData {
    std::string command;
    std::string count; // "×12"
    bool ticked = false;
};
struct HistoryData {
    std::string summary;
    std::vector<HistoryRowData> rows;
    std::size_t ticked = 0;
};
struct HistoryActions {
    With<std::size_t> toggle;
    Action all;
    Action none;
    Action cancel;
    Action import;
};
ui::Div render_history(const Look& look, const HistoryData& data, const HistoryActions& actions);

// ----- the page and its buttons (render.cpp) -----

/// The toolbar over the list and, while a draft is open, its inspector; the history dialog over
/// them all when it shows.
ui::AnyElement render_page(ui::Div toolbar, std::optional<ui::Div> list,
    std::optional<ui::Div> inspector, std::optional<ui::Div> history);

using components::click;

/// A toolbar or footer button: 30 high, 12.5 text, 8 corners.
ui::Div text_button(
    const Look& look, std::string id, std::string_view label, bool primary, Action on_click);
/// The same button while its action cannot be used: the same size, dimmed, no id and no click.
ui::Div inert_text_button(const Look& look, std::string_view label);

} // namespace tarvo_ui::view::vault::snippets
