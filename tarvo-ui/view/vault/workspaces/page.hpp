#pragma once

// The workspace view's controller: it fills the drawing's data and actions (render.hpp) from the
// window for the header, the split tree with draggable dividers, one pane per member, the pane
// list of a maximised workspace and the drop zones laid over panes during a tab drag; and it makes
// the tab strip's entries drag sources and drop targets. Beside it, the workspace editor (a panel
// over the view with its name, colour and layout, and the buttons that split it back into tabs or
// close it with its sessions; Enter, Escape and a click beside the panel close it, keeping a
// changed name; it shares the window's one name input with the inline rename of a pane title),
// and a strip drag that leaves its window (the window root's listeners that watch it and end it,
// the carried item shown live in another window's strip, and the strip order the drags change;
// what reaches other windows goes through the window: WorkspaceWindow::carry_moved,
// open_beside). The declarations are grouped under the file that defines them; the changes of
// the workspace list are operations.hpp's.
// Threading: UI thread only; every step of a carry that touches another window is deferred.

#include "tarvo-ui/view/vault/workspaces/operations.hpp"
#include "tarvo-ui/view/vault/workspaces/window.hpp"
#include "ui/div.hpp"
#include "ui/element.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tarvo_ui::view::vault::workspaces {

// ----- the workspace view (page.cpp) -----

ui::AnyElement render_workspace(WorkspaceWindow& w, std::uint64_t workspace);
/// The drop zones over the pane of `tab` while a tab is dragged and drags may split; none
/// otherwise.
std::optional<ui::AnyElement> render_pane_drop(
    WorkspaceWindow& w, std::uint64_t tab, ui::Hsla colour);
/// Makes a strip entry a source of tab drags and a target that reorders on its halves.
/// `members` are the tabs of the group the entry belongs to (empty outside a group).
ui::Div strip_drag_and_drop(WorkspaceWindow::Ref weak, ui::Div d,
    const tarvo_state::workspaces::StripItem& item,
    const std::vector<tarvo_state::workspaces::TabId>& members, const std::string& label);
/// The item of the tab drag under way in the window, if any.
std::optional<tarvo_state::workspaces::StripItem> dragged_item(const ui::Window& w);

// ----- the workspace editor and the pane rename (page_editor.cpp) -----

/// Shows the workspace and opens the editor on it (its name selected in the name input).
void open_workspace_editor(WorkspaceWindow& w, WorkspaceNumber id);
/// Closes the editor; a changed, non-empty name is applied and saved.
void close_workspace_editor(WorkspaceWindow& w);
/// Starts the inline rename of a pane's title: the name input takes the title, selected.
void start_pane_rename(WorkspaceWindow& w, TabId tab);
/// Ends the inline rename; a committed text becomes the tab's own title, an empty one gives the
/// title back to the terminal. Focus returns to the shown workspace's focused pane.
void finish_pane_rename(WorkspaceWindow& w, bool commit);
ui::AnyElement render_workspace_editor(
    WorkspaceWindow& w, const tarvo_state::workspaces::WorkspaceLive& live);

// ----- strip drags and carries between windows (page_carry.cpp) -----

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
/// Called as the strip is drawn: with no drag in progress at all, a carry is over (its drag
/// ended without a release seen here) and a carried item is released where it stands.
void settle_carry(WorkspaceWindow& w);
/// Adds to the window root the release and drag-move listeners of strip drags: a drag of all the
/// window holds that leaves the window is carried to the strip under the pointer; any other item
/// opens in a window of its own as it leaves, and is carried on from there while the button is
/// held.
ui::Div tear_off_source(WorkspaceWindow::Ref weak, ui::Div root);

/// The pointer of a carried item at (x, y) in this window: false once it left the strip's band;
/// inside it the ghost follows and the carried item takes its place among the strip's slots.
bool remote_drag_move(WorkspaceWindow& w, float x, float y);

} // namespace tarvo_ui::view::vault::workspaces
