#pragma once

// The main view's workspace operations: splitting a tab in beside a pane, closing a pane,
// dissolving and closing a workspace, keeping the live workspaces in step with the tab list,
// saving the primary window's workspaces in the vault and rebuilding them once per unlock.
// Every change of the list ends with persist_workspaces and a redraw.
// Threading: UI thread only; the restore runs as a deferred step of the window.

#include "tarvo-ui/view/vault/workspaces/window.hpp"
#include "ui/geometry.hpp"

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tarvo_ui::view::vault::workspaces {

using tarvo_state::workspaces::TabId;
using tarvo_state::workspaces::WorkspaceNumber;

/// The next live workspace id of the process (first 1, never reused).
WorkspaceNumber next_workspace_id();

/// "Workspace {n}" with the smallest n from 1 no workspace of the list is named.
std::string fresh_name(const tarvo_state::workspaces::Workspaces& list);
/// The first colour of TAB_COLOURS no workspace uses (ASCII case ignored), else the one at
/// (count mod 8).
std::string fresh_colour(const tarvo_state::workspaces::Workspaces& list);
/// The side of a pane a pointer at (x, y) marks: the pane cut along its diagonals, left and
/// right winning on a diagonal and at the centre.
DropSide side_at(ui::Point pointer, ui::Bounds pane);

/// The window's live workspace with the id; none when it is gone.
tarvo_state::workspaces::WorkspaceLive* find_workspace(WorkspaceWindow& w, WorkspaceNumber id);
/// Lays the workspace out anew in the preset of `layout` (equal shares, not maximised) and
/// saves; a workspace that is gone changes nothing but is still saved.
void set_layout(
    WorkspaceWindow& w, WorkspaceNumber id, tarvo_state::workspaces::WorkspaceLayout layout);

void split_pane(WorkspaceWindow& w, TabId placed, TabId target, DropSide side);
void close_pane(WorkspaceWindow& w, TabId tab);
void dissolve_workspace(WorkspaceWindow& w, WorkspaceNumber id);
void confirm_close_workspace(WorkspaceWindow& w, WorkspaceNumber id);
/// The pane's tab leaves its workspace and shows on its own, with the focus.
void detach_pane(WorkspaceWindow& w, TabId tab);

/// The top-left corner of a torn-off window: 190 left of and 22 above the pointer, the window
/// of `size` kept inside `display` when it is known.
ui::Point torn_off_corner(ui::Point pointer, ui::Size size, std::optional<ui::Bounds> display);
/// A strip item dragged out of its window: it moves with its sessions into a new window at the
/// pointer (given in window coordinates). Nothing when it is all the window holds. Once the new
/// window holds it, `opened` runs on this window with the new window's handle.
void tear_off(WorkspaceWindow& w, const tarvo_state::workspaces::StripItem& item, ui::Point pointer,
    std::function<void(WorkspaceWindow&, windows::WindowHandle)> opened = {});

/// Opens a window 40 right of and below this one with a new tab like `tab` (a local shell, or an
/// SSH session to its saved host); nothing for a tab without such a twin or without a vault.
void duplicate_in_new_window(WorkspaceWindow& w, TabId tab);

/// Writes the window's workspaces into the vault: only the primary window with
/// `restore_workspaces` on and the vault open does. One save of the file follows all rows.
void persist_workspaces(WorkspaceWindow& w);
/// Drops members whose tab is gone (dissolving workspaces left with one pane), moves the window
/// off a workspace that no longer exists, and starts the restore once per unlock.
void reconcile_workspaces(WorkspaceWindow& w);
/// Opens a tab for each saved pane host and rebuilds the saved workspaces (run by reconcile).
void restore_workspaces(WorkspaceWindow& w);

} // namespace tarvo_ui::view::vault::workspaces
