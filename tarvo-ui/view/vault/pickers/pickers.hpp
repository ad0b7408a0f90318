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

/// The closed field and, while open, the catcher and the popover above the page.
ui::AnyElement render_list_select(
    VaultWindow& window, const ListSelectField& field, ListPickerState& state);
/// The closed group field ("No group" or the group with its colour dot) and its popover.
ui::AnyElement render_group_select(VaultWindow& window, std::string id, GroupPickerState& state,
    const std::optional<GroupId>& current);

/// Closes the picker and gives the keyboard focus back to the main view; false when closed.
bool close_with_focus_return(VaultWindow& window, PickerBase& state);
/// Carries out a group pick: a new group is inserted first (a failure keeps the popover open).
void apply_group_pick(
    VaultWindow& window, GroupPickerState& state, const tarvo_state::groups::GroupPick& pick);

} // namespace tarvo_ui::view::vault::pickers
