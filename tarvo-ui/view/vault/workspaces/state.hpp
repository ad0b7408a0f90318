#pragma once

// The window's live workspaces and what the session tab strip keeps between frames: collapsed
// groups, the item being dragged, the tab menu and the strip's last layout.
// Threading: UI thread only.

#include "tarvo-state/workspaces/workspaces.hpp"
#include "ui/entity.hpp"
#include "ui/geometry.hpp"
#include "ui/subscription.hpp"
#include "widget-kit/kit/text_input/state.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace tarvo_ui::view::vault::workspaces {

/// Where a dragged tab is put beside a pane: Left and Top put it first, Right and Bottom second.
enum class DropSide : std::uint8_t { Left, Right, Top, Bottom };

/// The payload of a strip drag: a tab, a workspace or a group of the strip.
struct TabDrag {
    tarvo_state::workspaces::StripItem item;
    std::string label;
};

/// The payload of a divider drag: the split's path from the root (0 first, 1 second child).
struct DividerDrag {
    std::vector<std::uint8_t> path;
    tarvo_state::workspaces::WorkspaceNumber workspace = 0;
};

/// The pane a tab drag hovers last, and the side it marks there (none: no highlight).
struct PaneHover {
    tarvo_state::workspaces::TabId tab = 0;
    std::optional<DropSide> side;
};

struct WorkspacesState {
    tarvo_state::workspaces::Workspaces live;
    PaneHover pane_hover;
    /// The workspace the editor edits; none while it is closed.
    std::optional<tarvo_state::workspaces::WorkspaceNumber> editor;
    /// The editor's name input and its observer, made when the editor first opens.
    std::optional<ui::Entity<widget_kit::kit::text_input::TextInput>> name_input;
    std::optional<ui::Subscription> name_observer;
    /// Whether this window started the restore of the saved workspaces for the current unlock.
    bool restore_done = false;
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
