#pragma once

// The Hosts page's frame: the column of the search bar, the group filter row, the actions row,
// the count and the list (or the empty state), the panel beside it (cloud import, serial form
// or host inspector), the catcher that closes an open picker, and the New group dialog. Drawn
// from a data struct and an actions struct; it never reaches into the window.
// Threading: UI thread only.

#include "tarvo-state/hosts/hosts.hpp"
#include "tarvo-ui/view/vault/cloud_import/render.hpp"
#include "tarvo-ui/view/vault/hosts/list.hpp"
#include "tarvo-ui/view/vault/hosts/render.hpp"
#include "tarvo-ui/view/vault/hosts/serial_form.hpp"

#include <optional>
#include <string>
#include <variant>

namespace tarvo_ui::view::vault::hosts {

struct PageData {
    SearchBarData search_bar;
    GroupFilterData group_filter;
    ActionsRowData actions_row;
    std::string count; // the caption over the list
    std::optional<tarvo_state::hosts::EmptyList> empty; // none: the list
    ListData list;
    std::variant<std::monostate, cloud_import::PanelData, SerialFormData, InspectorData> panel;
    bool popover = false; // a picker or menu is open: a click beside it closes it
    const Input* new_group = nullptr; // the New group dialog's name, while it is open
};

/// The panels' actions are filled for the panel shown only.
struct PageActions {
    Action connect;
    GroupFilterActions group_filter;
    ActionsRowActions actions_row;
    ListActions list;
    cloud_import::PanelActions cloud;
    SerialFormActions serial;
    InspectorActions inspector;
    Action dismiss_popovers;
    NewGroupActions new_group;
};

ui::AnyElement render_page(const Look& look, const PageData& data, const PageActions& actions);

} // namespace tarvo_ui::view::vault::hosts
