#pragma once

// The window's live workspaces and what the session tab strip keeps between frames: collapsed
// groups, the item being dragged, the tab menu, the strip's last layout, and what a strip drag
// and a pane rename keep between events (the carry to another window among them).
// Threading: UI thread only.

#include "tarvo-state/workspaces/workspaces.hpp"
#include "tarvo-ui/view/sessions/session_window.hpp"
#include "tarvo-ui/windows/carry.hpp"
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

/// The most panes a workspace holds, and the eight colours of workspaces and panes.
inline constexpr std::size_t MAX_PANES = 4;
/// The least a divider leaves a pane, in unzoomed pixels: room for its header's buttons and the
/// start of its label across, its header and a line or two down.
inline constexpr float MIN_PANE_WIDTH = 150;
inline constexpr float MIN_PANE_HEIGHT = 80;
/// The divider between the two sides of a split, across its axis.
inline constexpr float DIVIDER_WIDTH = 8;
inline constexpr const char* TAB_COLOURS[]
    = { "#e0b552", "#4b9fd5", "#5fd0a0", "#b48ef0", "#e06c75", "#22c7e8", "#f0915a", "#8c98a6" };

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

/// A strip item carried in from another window and shown in this window's strip: its label and
/// the ghost's left edge in window coordinates.
struct RemoteDrag {
    tarvo_state::workspaces::StripItem item;
    std::string label;
    float x = 0;
};

/// The view shown in place of a tab dragged while it was shown alone.
struct DragStandIn {
    tarvo_state::workspaces::TabId dragged = 0;
    sessions::Shown shown;
};

/// The strip slot a drag would land on now, and on which side of it.
struct StripDrop {
    tarvo_state::workspaces::StripItem target;
    bool after = false;
};

/// What a window's strip drags and pane renames keep between events, beside its workspaces.
struct PaneStripState {
    /// Whether this window carries a strip item to another window's strip in a drag.
    windows::CarryState carry;
    /// Whether the tab drag under way has had its start steps; cleared at each release.
    bool drag_started = false;
    /// Set while a substitute stands in for the dragged tab; the release shows the tab again.
    std::optional<DragStandIn> stand_in;
    std::optional<RemoteDrag> remote_drag;
    /// The slot offered to the drag under the pointer; the drop lands there.
    std::optional<StripDrop> drop;
    /// The tab whose pane title is edited inline in the name input; none while no rename runs.
    std::optional<tarvo_state::workspaces::TabId> pane_rename;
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
    PaneStripState strip;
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
