#pragma once

// The workspace editor: a panel over the workspace view with its name, colour and layout, and
// the buttons that split it back into tabs or close it with its sessions. Enter, Escape and a
// click beside the panel close it, keeping a changed name.
// Threading: UI thread only.

#include "tarvo-ui/view/vault/workspaces/ops.hpp"
#include "ui/context.hpp"
#include "ui/element.hpp"

namespace tarvo_ui::view {
struct TarvoView;
}

namespace tarvo_ui::view::vault::workspaces {

/// Shows the workspace and opens the editor on it (its name selected in the name input).
void open_workspace_editor(TarvoView& v, WorkspaceNumber id, ui::Context<TarvoView>& cx);
/// Closes the editor; a changed, non-empty name is applied and saved.
void close_workspace_editor(TarvoView& v, ui::Context<TarvoView>& cx);
/// Starts the inline rename of a pane's title: the name input takes the title, selected.
void start_pane_rename(TarvoView& v, TabId tab, ui::Context<TarvoView>& cx);
/// Ends the inline rename; a committed text becomes the tab's own title, an empty one gives the
/// title back to the terminal. Focus returns to the shown workspace's focused pane.
void finish_pane_rename(TarvoView& v, bool commit, ui::Context<TarvoView>& cx);
ui::AnyElement render_workspace_editor(
    TarvoView& v, const tarvo_state::workspaces::WorkspaceLive& w, ui::Context<TarvoView>& cx);

} // namespace tarvo_ui::view::vault::workspaces
