#pragma once

// The drop-down fields with which the vault pages' forms choose a value: the group picker (the
// vault's groups, with "No group" and a row that creates a group from the typed text) and the
// list picker (rows the form supplies). Closed, a field shows the form's current value; open,
// a popover under it lists the rows for the text typed into its own filter input, moves a
// highlight with Up and Down and picks with Enter or a click. A press outside, a second click
// on the field, a pick, the filter losing the focus and the vault pages' Escape close it. The
// states belong to the forms' page states and are built with them.
// Threading: UI thread only.

#include "tarvo-state/hosts/groups.hpp"
#include "tarvo-state/pickers/picker.hpp"
#include "tarvo-ui/view/vault/page/page.hpp"
#include "ui/scroll_handle.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo_ui::view::vault::pickers {

using Choice = tarvo_state::picker::Choice;
using PickerRow = tarvo_state::picker::PickerRow;
using tarvo_core::model::GroupId;

/// What the pickers share: the filter input and what its observer last saw.
struct PickerBase {
    std::optional<std::size_t> highlight; // moved by Up and Down; cleared by typing
    std::string query;
    ui::Entity<components::TextInput> input;
    std::shared_ptr<ui::ScrollHandle> scroll = ui::ScrollHandle::create();
    ui::Subscription observer;
    bool open = false;
    bool had_focus = false; // the filter had the focus when last drawn open
    /// The closed field's own tab stop: a pick gives the focus back to it, so that Tab goes on
    /// from the field.
    ui::FocusHandle field_focus = ui::FocusHandle::create().set_tab_stop(true);
    /// The field's element id as last drawn, and whether the popover opened above it (there
    /// was no room below the field when it opened).
    std::string field_id;
    bool upward = false;
};

struct ListPickerState : PickerBase {
    using StateOf = std::function<ListPickerState&(VaultWindow&)>;
    using Rows = std::function<std::vector<PickerRow>(VaultWindow&, std::string_view filter)>;
    using OnPick = std::function<void(VaultWindow&, Choice)>;

    StateOf state_of;
    Rows rows;
    OnPick on_pick;
    std::string noun; // plural, for the count line: "keys"

    /// A closed picker with its filter input (the placeholder) observed.
    static ListPickerState create(PageBuilder& builder, const components::AppTheme& theme,
        std::string_view placeholder, std::string noun, StateOf state_of, Rows rows,
        OnPick on_pick);
};

struct GroupPickerState : PickerBase {
    using StateOf = std::function<GroupPickerState&(VaultWindow&)>;
    /// Receives the chosen group (none: "No group"); the popover has closed already.
    using OnPick = std::function<void(VaultWindow&, std::optional<GroupId>)>;

    StateOf state_of;
    OnPick on_pick;

    static GroupPickerState create(
        PageBuilder& builder, const components::AppTheme& theme, StateOf state_of, OnPick on_pick);
};

/// What a form shows in a closed list field.
struct ListSelectField {
    std::string text;
    std::optional<std::string> detail;
    std::string id; // the field's element id; the popover's ids are made from it
    std::optional<std::string> icon;
    bool has_value = false;
};

// ----- what the builders draw (render.cpp) -----

/// A list field as one frame shows it: its closed face and, while open, the popover's rows.
struct ListSelectData {
    ListSelectField field;
    ui::FocusHandle focus; // the field's tab stop, which a pick gives the focus back to
    bool open = false;
    const ui::Entity<components::TextInput>* filter = nullptr; // while open
    std::vector<PickerRow> rows;
    std::optional<std::size_t> highlight;
    std::string count;
    std::shared_ptr<ui::ScrollHandle> scroll;
    bool upward = false; // no room below the field: the popover opens above it
};

/// One row of the group picker's popover.
struct GroupRowData {
    enum class Kind : std::uint8_t { NoGroup, Group, Create };
    Kind kind = Kind::Group;
    std::string label;
    std::string color; // "#rrggbb" of the dot (none for Create)
    std::string count; // hosts in the group; empty for Create
    bool current = false;
    tarvo_state::groups::GroupPick pick;
};

/// A group field as one frame shows it.
struct GroupSelectData {
    std::string id;
    ui::FocusHandle focus; // the field's tab stop, which a pick gives the focus back to
    std::optional<std::string> name; // the chosen group's; none: "No group"
    std::string color; // "#rrggbb" of the chosen group, grey for none
    bool open = false;
    const ui::Entity<components::TextInput>* filter = nullptr;
    std::vector<GroupRowData> rows;
    std::optional<std::size_t> highlight;
    std::string count;
    std::shared_ptr<ui::ScrollHandle> scroll;
    bool upward = false;
};

/// What a field's controls do: the field opens or closes it, the catcher outside closes it
/// (the focus back to the window), a row picks its value.
template <class Pick> struct SelectActions {
    std::function<void(ui::App&)> toggle;
    std::function<void(ui::App&)> dismiss;
    std::function<void(ui::App&, const Pick&)> pick;
};
using ListSelectActions = SelectActions<Choice>;
using GroupSelectActions = SelectActions<tarvo_state::groups::GroupPick>;

/// The closed field and, while open, the catcher and the popover above the page.
ui::AnyElement list_select(
    const components::Look& look, const ListSelectData& data, const ListSelectActions& actions);
ui::AnyElement group_select(
    const components::Look& look, const GroupSelectData& data, const GroupSelectActions& actions);

// ----- what a page's controller fills them from (page.cpp) -----

/// The field's frame: the picker's state read (a picker whose filter lost the focus is closed
/// first) and its rows built while open.
ListSelectData list_select_data(VaultWindow& window, ListSelectField field, ListPickerState& state);
ListSelectActions list_select_actions(VaultWindow& window, const ListPickerState& state);
/// The group field's frame for the current group of the form.
GroupSelectData group_select_data(VaultWindow& window, std::string id, GroupPickerState& state,
    const std::optional<GroupId>& current);
GroupSelectActions group_select_actions(VaultWindow& window, const GroupPickerState& state);

/// Both at once, for a page that draws the field itself.
ui::AnyElement render_list_select(
    VaultWindow& window, const ListSelectField& field, ListPickerState& state);
ui::AnyElement render_group_select(VaultWindow& window, std::string id, GroupPickerState& state,
    const std::optional<GroupId>& current);

/// Closes the picker and gives the keyboard focus back to its field; false when closed.
bool close_with_focus_return(VaultWindow& window, PickerBase& state);
/// Carries out a group pick: a new group is inserted first (a failure keeps the popover open).
void apply_group_pick(
    VaultWindow& window, GroupPickerState& state, const tarvo_state::groups::GroupPick& pick);

} // namespace tarvo_ui::view::vault::pickers
