#pragma once

// What the Snippets page keeps between two frames of a window: the search, the draft of the
// inspector with its inputs and group picker, the folded sections, the shell-history dialog and
// the page's flags. Built once with the window's main view; nothing of it is saved.
// Threading: UI thread only.

#include "tarvo-state/snippets/snippet_page.hpp"
#include "tarvo-ui/view/vault/page/page.hpp"
#include "tarvo-ui/view/vault/pickers/pickers.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

namespace tarvo_ui::view::vault::snippets {

using Input = ui::Entity<components::TextInput>;
using tarvo_core::model::GroupId;
using tarvo_core::model::HostId;
using tarvo_core::model::SnippetId;
using tarvo_core::zemry::CategoryId;

/// What the inspector shows: nothing, a new draft, or a saved snippet being edited.
struct InspectorMode {
    struct Closed {
        friend bool operator==(const Closed&, const Closed&) = default;
    };
    struct New {
        friend bool operator==(const New&, const New&) = default;
    };
    struct Existing {
        SnippetId id;
        friend bool operator==(const Existing&, const Existing&) = default;
    };
    std::variant<Closed, New, Existing> value;

    bool closed() const { return std::holds_alternative<Closed>(value); }
    const SnippetId* existing() const
    {
        const auto* e = std::get_if<Existing>(&value);
        return e ? &e->id : nullptr;
    }
    friend bool operator==(const InspectorMode&, const InspectorMode&) = default;
};

/// The shell-history dialog: the ranked commands (fixed while it is open) and the ticked rows.
struct HistoryPicker {
    std::vector<tarvo_state::snippet_page::HistoryCommand> commands;
    std::set<std::size_t> ticked;
};

struct SnippetsState {
    Input search;
    ui::FocusHandle search_focus;
    Input name_input;
    Input script_input;
    Input target_search;
    std::vector<HostId> draft_targets;
    pickers::GroupPickerState group_picker;
    std::optional<HistoryPicker> history;
    std::set<std::string> collapsed;
    std::optional<std::string> notice;
    /// The hosts of the last run, each with the tab its script went to, told under "RUN ON"
    /// as each one stands.
    struct RunEntry {
        std::string name;
        std::optional<std::uint64_t> tab; // none: no SSH tab was opened for the host
        bool typed = false; // typed into a ready shell at once
    };
    std::vector<RunEntry> run;
    std::vector<ui::Subscription> subscriptions;

    bool by_group = false;
    std::optional<SnippetId> selected;
    std::optional<GroupId> draft_group;
    bool category_menu_open = false;
    InspectorMode editing;
    std::optional<CategoryId> draft_category; // none: automatic
    /// The shell history is being read (the button waits for it).
    bool reading_history = false;

    static SnippetsState create(
        PageBuilder& builder, const components::AppTheme& theme, StateOf<SnippetsState> state_of);

    /// The page's part of the vault pages' Escape: the category menu first, else the history
    /// dialog; true when anything was open.
    bool dismiss();
    void vault_changed() { group_picker.open = false; }
};

} // namespace tarvo_ui::view::vault::snippets
