#pragma once

// The window's live workspaces and what the session tab strip keeps between frames: collapsed
// groups, the item being dragged, the tab menu and the strip's last layout.
// Threading: UI thread only.

#include "tarvo-state/workspaces.hpp"
#include "ui/geometry.hpp"

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace tarvo_ui::view::vault::workspaces {

struct WorkspacesState {
    tarvo_state::workspaces::Workspaces live;
    std::set<std::string> collapsed_groups;
    std::optional<tarvo_state::workspaces::StripItem> strip_drag;
    std::optional<tarvo_state::workspaces::StripItem> tab_menu;
    ui::Point menu_anchor;
    // Shared with the strip's layout recorder, which writes it after each layout.
    std::shared_ptr<std::vector<std::pair<tarvo_state::workspaces::StripItem, ui::Bounds>>>
        strip_layout = std::make_shared<
            std::vector<std::pair<tarvo_state::workspaces::StripItem, ui::Bounds>>>();
};

/// Escape: drops the tab menu; true when it was open.
inline bool dismiss(WorkspacesState& state)
{
    return std::exchange(state.tab_menu, std::nullopt).has_value();
}

} // namespace tarvo_ui::view::vault::workspaces
