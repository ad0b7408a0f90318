#pragma once

// The session tab strip inside the title strip: every tab of the window folded into strip
// entries (plain tabs, vault groups behind a coloured chip, workspaces as one tab), the drop
// hint and cross-window pill while dragging, the layout record the drag reads, and the tab
// context menu. The strip keeps no state; it reads the window's tabs and workspace state and
// hands every change to the caller's actions.
// Threading: UI thread only.

#include "tarvo-state/workspaces/workspaces.hpp"
#include "tarvo-ui/view/components/components.hpp"
#include "tarvo-ui/view/sessions/session_tab.hpp"
#include "ui/scroll_handle.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

namespace tarvo_ui::view::chrome {

using components::AppTheme;
using components::Look;
using components::Zoom;
using tarvo_state::workspaces::StripEntry;
using tarvo_state::workspaces::StripItem;
using tarvo_state::workspaces::WorkspaceLive;
using tarvo_state::workspaces::WorkspaceNumber;
using tarvo_ui::view::sessions::SessionTab;
using tarvo_ui::view::sessions::TabId;

/// A strip entry dragged in from another window: its item, label and the pointer's x.
struct RemoteDragInfo {
    StripItem item;
    std::string label;
    float x = 0;
};

/// The (item, bounds) pairs of the strip's last layout, in strip order.
using StripLayout = std::vector<std::pair<StripItem, ui::Bounds>>;

/// The strip's horizontal scroll, once its tabs are wider than the room beside the window's
/// buttons: the tabs scroll under the strip instead of being drawn over them, and the tab or
/// workspace shown is brought into view each time another one is shown.
struct StripScroll {
    std::shared_ptr<ui::ScrollHandle> handle = ui::ScrollHandle::create();
    /// The entry last brought into view: "t" and a tab id, "w" and a workspace, "g" and a group;
    /// and the strip's room then (new room, after a resize or a zoom, brings it in again).
    std::optional<std::string> revealed;
    float revealed_width = 0;
    /// The width of the strip with its marks, as its last layout left it.
    float room = 0;
    /// Whether the entries are wider than that room: then both ends draw a mark, each with the
    /// number of entries it cuts off or hides (none: dimmed). Both marks stay while the strip
    /// scrolls, so that its view keeps its width.
    bool overflowing = false;
    /// The entries cut off or out of sight before and after the part of the strip that shows,
    /// as its last layout left them.
    std::size_t hidden_before = 0;
    std::size_t hidden_after = 0;
};

/// A question put to the user before tabs are closed.
struct StripConfirm {
    std::string title;
    std::string message;
    std::string button;
    std::function<void(ui::Window&, ui::App&)> action;
};

/// The work of a tab menu row that belongs to the session and workspace views.
enum class TabCommand : std::uint8_t {
    SerialBreak,
    SerialDtr,
    SerialRts,
    SerialReconnect,
    Duplicate,
    PaneRename,
    PaneDuplicate,
    PaneDuplicateWindow,
    PaneClose,
};

/// The slot a strip drag would land on, and whether after it (its right half).
struct StripData {
    const std::vector<SessionTab>* tabs = nullptr;
    /// Each tab's vault group (name, colour), by tab id; tabs without one are missing.
    std::map<TabId, std::pair<std::string, std::string>> groups;
    const std::vector<WorkspaceLive>* workspaces = nullptr;
    std::optional<TabId> shown_tab;
    std::optional<WorkspaceNumber> shown_workspace;
    const std::set<std::string>* collapsed_groups = nullptr;
    std::optional<StripItem> strip_drag;
    bool drag_in_progress = false;
    std::optional<RemoteDragInfo> remote_drag;
    std::optional<StripItem> tab_menu;
    ui::Point menu_anchor;
    /// The close-tab shortcut's chord, shown beside the menu's Close; none while unbound.
    std::optional<std::string> close_tab_chord;
    bool workspaces_by_drag = false;
    std::shared_ptr<StripLayout> strip_layout;
    /// Kept by the window between frames; none: the strip does not scroll.
    std::shared_ptr<StripScroll> scroll;
};

struct StripActions {
    std::function<void(ui::Window&, ui::App&, TabId)> show_tab;
    std::function<void(ui::Window&, ui::App&, TabId)> close_tab;
    /// Closes a tab without asking about an open transaction (it is rolled back): "Close other
    /// tabs" asks once for all of them.
    std::function<void(ui::Window&, ui::App&, TabId)> close_tab_unasked;
    std::function<void(ui::Window&, ui::App&, WorkspaceNumber)> show_workspace;
    std::function<void(ui::Window&, ui::App&, WorkspaceNumber)> edit_workspace;
    std::function<void(ui::Window&, ui::App&, WorkspaceNumber)> confirm_close_workspace;
    std::function<void(ui::Window&, ui::App&, WorkspaceNumber)> dissolve_workspace;
    std::function<void(ui::App&, const std::string&)> toggle_group;
    std::function<void(ui::App&, StripConfirm)> confirm;
    std::function<void(ui::App&, StripItem, ui::Point)> open_menu;
    std::function<void(ui::App&)> close_menu;
    std::function<void(ui::Window&, ui::App&, TabId, TabCommand)> tab_command;
    std::function<void(ui::App&, TabId, std::optional<std::string>)> set_pane_colour;
    /// Makes an entry a drop target and a drag source for strip drags (workspaces view).
    std::function<ui::Div(
        ui::Div, const StripItem&, const std::vector<TabId>& members, const std::string& label)>
        drag_and_drop;
};

/// "{} {}: {}": the count, "session" or "sessions", the titles joined by ", ".
std::string tabs_summary(const std::vector<SessionTab>& tabs, const std::vector<TabId>& ids);

/// One session tab of the strip; an empty element when no tab has the id.
ui::AnyElement render_strip_session_tab(const Look& look, const StripData& data,
    const StripActions& actions, TabId id, const std::vector<TabId>& group_members);
/// The whole strip row with its hint, pill and menu.
ui::Div render_session_tabs(const Look& look, const StripData& data, const StripActions& actions);
/// The tab context menu, when one is open on an existing tab or workspace.
std::optional<ui::AnyElement> render_tab_menu(
    const Look& look, const StripData& data, const StripActions& actions);

// ----- the strip's scroll (tab_strip_scroll.cpp) -----

/// Brings the entry of what the window shows (a tab, a workspace, or the group holding the
/// tab) into view, once each time another one is shown or the strip's width changes.
void reveal_shown(const StripData& d, const std::vector<StripEntry>& entries);
/// How many of the strip's entries (their bounds, in strip order) lie wholly or partly left and
/// right of `view`, the part of the strip that shows.
std::pair<std::size_t, std::size_t> hidden_entries(
    std::span<const ui::Bounds> entries, ui::Bounds view);
/// Records what the scrolling row's last layout (its entries' `bounds`) hides at each end; the
/// strip is drawn again when that changed.
void note_hidden(StripScroll& scroll, std::span<const ui::Bounds> bounds, ui::Window& w);
/// Records the strip's room (`laid`: the bounds of its marks and row) and whether its entries
/// overflow it; the strip is drawn again when that changed, or when the entry shown was brought
/// into view in other room.
void note_room(StripScroll& scroll, std::span<const ui::Bounds> laid, ui::Window& w);
/// The mark at the start (`before`) or the end of the strip where `count` of its `entries` are
/// cut off or out of sight: a chevron and their number; dimmed when `count` is zero. A click
/// brings the nearest of them into view.
ui::Div hidden_mark(const Look& strip_look, bool before, std::size_t count,
    const std::shared_ptr<StripScroll>& scroll, std::size_t entries);

/// The eight pane colour swatches.
inline constexpr const char* PANE_COLOURS[]
    = { "#e0b552", "#4b9fd5", "#5fd0a0", "#b48ef0", "#e06c75", "#22c7e8", "#f0915a", "#8c98a6" };

} // namespace tarvo_ui::view::chrome
