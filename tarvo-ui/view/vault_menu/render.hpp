#pragma once

// The vault menu's drawing: the panel under the vault chip of the title strip with the open
// vault, the list of vaults to switch to, and New vault, Security and Lock vault. The builders
// see only what this frame shows and what each press does.
// Threading: UI thread only.

#include "tarvo-state/palette/vault_menu.hpp"
#include "tarvo-ui/view/components/look.hpp"
#include "ui/div.hpp"
#include "ui/element.hpp"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo_ui::view::vault_menu {

/// The square letter tile that stands for a vault; sizes are design px.
ui::AnyElement vault_tile(
    const components::Look& look, std::string_view name, float side, float radius, float letter);

/// One row of the menu's action list, without its click handler.
ui::Div action_row(
    const components::Look& look, std::string id, std::string_view icon, std::string_view label);

struct VaultMenuData {
    std::string profile; // the open vault
    std::string hosts; // its host count, as text
    bool expanded = false;
    std::vector<tarvo_state::vault_menu::VaultRow> vaults; // shown while expanded
};

/// Every action closes the menu first (the caller's part), then acts.
struct VaultMenuActions {
    std::function<void(ui::App&)> toggle_expanded;
    std::function<void(const std::string& profile, ui::App&)> choose_vault;
    std::function<void(ui::App&)> new_vault;
    std::function<void(ui::App&)> security;
    std::function<void(ui::App&)> lock;
    std::function<void(ui::App&)> dismiss; // a press beside the panel
};

ui::AnyElement render_vault_menu(
    const components::Look& look, const VaultMenuData& data, const VaultMenuActions& actions);

} // namespace tarvo_ui::view::vault_menu
