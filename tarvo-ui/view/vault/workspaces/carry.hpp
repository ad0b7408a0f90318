#pragma once

// A strip drag that leaves its window: the window root's listeners that watch it and end it, the
// carried item shown live in another window's strip, and the strip order the drags change. What
// reaches other windows goes through the window (WorkspaceWindow::carry_moved, open_beside).
// Threading: UI thread only; every step that touches another window is deferred.

#include "tarvo-ui/view/vault/workspaces/window.hpp"

#include <string>
#include <vector>

namespace tarvo_ui::view::vault::workspaces {

/// Whether two strip items name the same tab, workspace or group.
bool same_item(
    const tarvo_state::workspaces::StripItem& a, const tarvo_state::workspaces::StripItem& b);
/// The window's tabs with their vault groups, in tab order, as the strip folds them.
std::vector<tarvo_state::workspaces::StripTab> strip_tabs(WorkspaceWindow& w);
/// Sorts the window's tabs by their place in `order` (stable; tabs it does not name go last).
void sort_tabs(WorkspaceWindow& w, const std::vector<tarvo_state::workspaces::TabId>& order);
/// The end of a strip drag in this window (a release anywhere or a drop on a strip slot or a
/// pane): when a substitute stood in for the dragged tab and is still shown, the tab is shown and
/// focused again after this update, unless it joined a workspace or left the window.
void tab_drag_released(WorkspaceWindow& w);
/// Adds to the window root the release and drag-move listeners of strip drags: a drag of all the
/// window holds that leaves the window is carried to the strip under the pointer; any other item
/// opens in a window of its own as it leaves, and is carried on from there while the button is
/// held.
ui::Div tear_off_source(WorkspaceWindow::Ref weak, ui::Div root);

/// The pointer of a carried item at (x, y) in this window: false once it left the strip's band;
/// inside it the ghost follows and the carried item takes its place among the strip's slots.
bool remote_drag_move(WorkspaceWindow& w, float x, float y);

} // namespace tarvo_ui::view::vault::workspaces
