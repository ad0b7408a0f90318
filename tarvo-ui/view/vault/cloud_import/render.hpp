#pragma once

// The cloud-import page's drawing: its header, the provider's credential fields with the
// remember choice, the phase (warning, progress, or the rows of a fetch), the import card and
// the footer action. Drawn from a data struct (what the frame shows) and an actions struct
// (what each control does); it never reaches into the window.
// Threading: UI thread only.

#include "tarvo-core/model/ids.hpp"
#include "tarvo-ui/view/components/components.hpp"
#include "tarvo-ui/view/vault/cloud_import/state.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarvo_ui::view::vault::cloud_import {

using components::Look;
using tarvo_core::model::KeyId;

using Action = std::function<void(ui::App&)>;
template <class T> using With = std::function<void(ui::App&, const T&)>;

struct FieldData {
    std::string label;
    const Input* input = nullptr;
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
struct KeyRow {
    std::string id; // the element id
    std::string name;
    std::optional<KeyId> key;
    bool chosen = false;
};
struct PanelData {
    std::string provider; // the provider's label
    std::string credentials_title;
    std::vector<FieldData> fields;
    bool remember = false;
    Phase phase = Phase::Idle;
    std::string message; // Failed
    std::string fetching; // the progress caption
    std::string results_label;
    std::optional<std::string> select_all; // the link's label, while rows can be checked
    std::string no_rows; // the caption of an empty fetch
    std::shared_ptr<const std::vector<RowData>> rows;
    std::string provider_group; // the first segment of the target
    bool to_provider_group = true;
    std::vector<KeyRow> keys;
    std::size_t checked = 0;
};
struct PanelActions {
    Action close;
    Action remember;
    Action fetch;
    Action select_all;
    Action refetch;
    With<std::size_t> toggle_row;
    Action target_provider_group;
    Action target_no_group;
    With<std::optional<KeyId>> key;
    Action import;
};
ui::AnyElement render_panel(const Look& look, const PanelData& data, const PanelActions& actions);

} // namespace tarvo_ui::view::vault::cloud_import
