#pragma once

// The Port Forwarding page's drawing: the rule list, the filters bar with its group picker,
// the inspector with the kind step or the rule form and its footer, and the route diagram.
// Each builder draws from a data struct (what the frame shows) and an actions struct (what
// each control does); none reaches into the window. The declarations are grouped under the
// file that defines them; render_parts.hpp holds the small pieces the builders share.
// Threading: UI thread only.

#include "tarvo-state/forwarding/forwarding_view.hpp"
#include "tarvo-ui/view/components/components.hpp"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tarvo_ui::view::vault::forwarding {

namespace fw = tarvo_state::forwarding;
using components::ClickHandler;
using components::Look;
using components::TextInput;

using Action = std::function<void(ui::App&)>;

// ----- the rule list (render_list.cpp) -----

struct RowData {
    fw::ForwardId id;
    std::string label;
    std::string route;
    fw::ForwardKind kind = fw::ForwardKind::Local;
    bool autostart = false;
    bool live = false;
    bool selected = false;
};
struct SectionData {
    std::string key;
    std::string title;
    std::string color;
    std::size_t count = 0;
    bool folded = false;
    std::vector<RowData> rows; // empty when folded
};
struct ListData {
    bool vault_has_rules = false;
    std::vector<SectionData> sections;
};
struct ListActions {
    Action new_rule;
    std::function<void(ui::App&, const std::string& key)> fold;
    std::function<void(ui::App&, const fw::ForwardId&)> select;
    std::function<void(ui::App&, const fw::ForwardId&)> toggle;
};
ui::AnyElement render_list(const Look& look, const ListData& data, const ListActions& actions);

// ----- the filters bar (render_filters.cpp) -----

struct GroupEntry {
    fw::GroupId id;
    std::string name;
    std::string color;
    std::size_t count = 0;
    bool chosen = false;
};
struct FiltersData {
    std::vector<GroupEntry> chips;
    bool any_filter = false;
    std::string filter_chord; // the group-filter shortcut's label, or empty
    bool by_direction = false;
    bool inspector_open = true;
    bool picker_open = false;
    std::vector<GroupEntry> picker_rows;
    std::optional<std::size_t> highlight;
    bool vault_has_rules = false;
    const ui::Entity<TextInput>* group_query = nullptr;
};
struct FiltersActions {
    Action new_rule;
    Action toggle_picker;
    Action dismiss_picker;
    std::function<void(ui::App&, const fw::GroupId&)> toggle_group;
    Action clear;
    std::function<void(ui::App&, bool by_direction)> group_by;
    Action toggle_inspector;
};
ui::Div render_filters(const Look& look, const FiltersData& data, const FiltersActions& actions);

// ----- the inspector (render_inspector.cpp) -----

struct FormData {
    fw::RuleDraft draft;
    bool saved_rule = false;
    std::optional<fw::LiveLine> live_line;
    fw::GroupChip group;
    fw::Footer footer;
    fw::ViaLabel via;
    /// Draws the via-host field (the vault forms' list picker) where the form places it.
    std::function<ui::AnyElement()> via_select;
    // The inputs, owned by the page's state.
    const ui::Entity<TextInput>* label = nullptr;
    const ui::Entity<TextInput>* listen_port = nullptr;
    const ui::Entity<TextInput>* bind_addr = nullptr;
    const ui::Entity<TextInput>* dest_host = nullptr;
    const ui::Entity<TextInput>* dest_port = nullptr;
};
struct FormActions {
    std::function<void(ui::App&, fw::ForwardKind)> kind;
    Action toggle_autostart;
    Action save;
    Action start;
    Action stop;
};
struct InspectorData {
    fw::Inspector shown;
    fw::ForwardKind kind = fw::ForwardKind::Local; // the kind step's choice
    FormData form;
};
struct InspectorActions {
    Action close;
    Action remove;
    Action skip_wizard;
    Action continue_wizard;
    FormActions form;
};
ui::Div render_inspector(
    const Look& look, const InspectorData& data, const InspectorActions& actions);

// ----- the route diagram (render_diagram.cpp) -----

/// The animated route diagram of a kind, with the port texts under the first and last node.
ui::AnyElement render_diagram(const Look& look, std::string id, fw::ForwardKind kind,
    std::optional<std::string> listen, std::optional<std::string> destination);

// ----- the page (render.cpp) -----

struct PageData {
    std::string count;
    std::string find_hint;
    const ui::Entity<TextInput>* search = nullptr;
    FiltersData filters;
    ListData list;
    std::optional<InspectorData> inspector;
};
struct PageActions {
    FiltersActions filters;
    ListActions list;
    InspectorActions inspector;
};
ui::AnyElement render_page(const Look& look, const PageData& data, const PageActions& actions);

} // namespace tarvo_ui::view::vault::forwarding
