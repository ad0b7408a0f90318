#pragma once

// A window's whole content dragged out of its strip and carried into another window's strip:
// the window root's listeners that watch a strip drag leave the window and end it, and what the
// window layer's carry reaches of a main view (found by argument-dependent lookup).
// Threading: UI thread only; every step that touches another window is deferred.

#include "tarvo-ui/view/tarvo_view.hpp"
#include "tarvo-ui/windows/carry.hpp"

#include <optional>
#include <string>
#include <vector>

namespace tarvo_ui::view {

windows::CarryState& carry_state(TarvoView& v);
std::optional<tear_off::Moved> release_item(
    TarvoView& v, const tarvo_state::workspaces::StripItem& item, ui::Context<TarvoView>& cx);
void adopt(TarvoView& v, tear_off::Moved moved, ui::Window& w, ui::Context<TarvoView>& cx);
tear_off::Moved hand_over(TarvoView& v, ui::Context<TarvoView>& cx);
bool has_tabs(const TarvoView& v);
/// The pointer of a carried item at (x, y) in this window: false once it left the strip's band;
/// inside it the ghost follows and the carried item takes its place among the strip's slots.
bool remote_drag_move(TarvoView& v, ui::Window& w, ui::Context<TarvoView>& cx, float x, float y);
void set_remote_drag(TarvoView& v, const tarvo_state::workspaces::StripItem& item, float ghost_x);
bool clear_remote_drag(TarvoView& v);
void focus_active_tab(TarvoView& v, ui::Window& w, ui::Context<TarvoView>& cx);
std::uint32_t zoom_percent(const TarvoView& v);

} // namespace tarvo_ui::view

namespace tarvo_ui::view::vault::workspaces {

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
    MainView shown;
};

/// What a window's strip drags and pane renames keep between events, beside its workspaces.
struct PaneStripState {
    /// Whether this window carries its whole content to another window's strip in a drag.
    windows::CarryState carry;
    /// Whether the tab drag under way has had its start steps; cleared at each release.
    bool drag_started = false;
    /// Set while a substitute stands in for the dragged tab; the release shows the tab again.
    std::optional<DragStandIn> stand_in;
    std::optional<RemoteDrag> remote_drag;
    /// The tab whose pane title is edited inline in the name input; none while no rename runs.
    std::optional<tarvo_state::workspaces::TabId> pane_rename;
};
/// The window's record, made empty the first time it is asked for. The record of a view that
/// closes is dropped by `forget_pane_strip_state`.
PaneStripState& pane_strip_state(const TarvoView& v);
void forget_pane_strip_state(const TarvoView& v);

/// Whether two strip items name the same tab, workspace or group.
bool same_item(
    const tarvo_state::workspaces::StripItem& a, const tarvo_state::workspaces::StripItem& b);
/// The window's tabs with their vault groups, in tab order, as the strip folds them.
std::vector<tarvo_state::workspaces::StripTab> strip_tabs(const TarvoView& v);
/// Sorts the window's tabs by their place in `order` (stable; tabs it does not name go last).
void sort_tabs(TarvoView& v, const std::vector<tarvo_state::workspaces::TabId>& order);
/// The end of a strip drag in this window (a release anywhere or a drop on a strip slot or a
/// pane): when a substitute stood in for the dragged tab and is still shown, the tab is shown and
/// focused again after this update, unless it joined a workspace or left the window.
void tab_drag_released(TarvoView& v, ui::Context<TarvoView>& cx);
/// Adds to the window root the release and drag-move listeners of strip drags: a drag of all the
/// window holds that leaves the window is carried to the strip under the pointer; any other item
/// released outside the window opens in a window of its own.
ui::Div tear_off_source(ui::WeakEntity<TarvoView> weak, ui::Div root);

} // namespace tarvo_ui::view::vault::workspaces
