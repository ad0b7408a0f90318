#pragma once

// The cloud-import page's drawing: its header, the provider's credential fields with the
// remember choice, the phase (warning, progress, or the rows of a fetch), the import card and
// the footer action. Drawn from a data struct (what the frame shows) and an actions struct
// (what each control does); it never reaches into the window.
// Threading: UI thread only.

#include "tarvo-core/model/ids.hpp"
#include "tarvo-ui/view/components/components.hpp"
#include "tarvo-ui/view/vault/cloud_import/state.hpp"
#include "tarvo-ui/view/vault/pickers/pickers.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarvo_ui::view::vault::cloud_import {

using components::Look;

using Action = std::function<void(ui::App&)>;
template <class T> using With = std::function<void(ui::App&, const T&)>;

struct FieldData {
    std::string label;
    const Input* input = nullptr;
    bool region = false; // the AWS region, with its menu of regions
};
/// The AWS region menu while open: the regions and the one the input names.
struct RegionMenuData {
    std::vector<std::string> regions;
    std::optional<std::size_t> selected;
};
/// One server of a fetch.
struct RowData {
    std::string name;
    bool running = false;
    std::string address; // "user@address", the address alone, or empty
    std::string tag; // "In vault", "No address", or the location and status
    bool selectable = false;
    bool checked = false;
};
struct PanelData {
    std::string provider; // the provider's label
    std::string icon; // the provider's icon
    std::string credentials_title;
    std::vector<FieldData> fields;
    std::string hint; // where the credentials are made
    std::optional<RegionMenuData> region_menu; // while open
    bool remember = false;
    std::string remember_title; // "Remember {noun} on this computer"
    Phase phase = Phase::Idle;
    std::string message; // Failed
    std::string fetching; // the progress caption
    std::string results_label;
    std::optional<std::string> select_all; // the link's label, while rows can be checked
    std::string no_rows; // the caption of an empty fetch
    std::shared_ptr<const std::vector<RowData>> rows;
    std::string provider_group; // the first segment of the target
    bool to_provider_group = true;
    std::optional<pickers::GroupSelectData> group; // for "Another group"
    pickers::ListSelectData key;
    std::size_t checked = 0;
    std::string import_label; // the import button's label for the ticked rows
};
struct PanelActions {
    Action close;
    Action remember;
    Action region_press;
    Action region_menu;
    With<std::size_t> pick_region;
    Action fetch;
    Action select_all;
    Action refetch;
    With<std::size_t> toggle_row;
    Action target_provider_group;
    Action target_other_group;
    pickers::GroupSelectActions group;
    pickers::ListSelectActions key;
    Action import;
};
ui::AnyElement render_panel(const Look& look, const PanelData& data, const PanelActions& actions);

} // namespace tarvo_ui::view::vault::cloud_import
