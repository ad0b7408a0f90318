#pragma once

// The workspace editor's controller: a panel over the workspace view with its name, colour and
// layout, and the buttons that split it back into tabs or close it with its sessions. Enter,
// Escape and a click beside the panel close it, keeping a changed name. It shares the window's
// one name input with the inline rename of a pane title.
// Threading: UI thread only.

#include "tarvo-ui/view/vault/workspaces/ops.hpp"
#include "ui/element.hpp"

namespace tarvo_ui::view::vault::workspaces {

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

} // namespace tarvo_ui::view::vault::workspaces
