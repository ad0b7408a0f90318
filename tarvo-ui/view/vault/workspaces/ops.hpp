#pragma once

// The main view's workspace operations: splitting a tab in beside a pane, closing a pane,
// dissolving and closing a workspace, keeping the live workspaces in step with the tab list,
// saving the primary window's workspaces in the vault and rebuilding them once per unlock.
// Every change of the list ends with persist_workspaces and a redraw.
// Threading: UI thread only; the restore runs as a deferred step of the window's view.

#include "tarvo-ui/view/vault/workspaces/state.hpp"
#include "ui/context.hpp"
#include "ui/geometry.hpp"

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tarvo_ui::view {
struct TarvoView;
}

namespace tarvo_ui::view::vault::workspaces {

using tarvo_state::workspaces::TabId;
using tarvo_state::workspaces::WorkspaceNumber;

inline constexpr std::size_t MAX_PANES = 4;
inline constexpr const char* TAB_COLOURS[]
    = { "#e0b552", "#4b9fd5", "#5fd0a0", "#b48ef0", "#e06c75", "#22c7e8", "#f0915a", "#8c98a6" };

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
tarvo_state::workspaces::WorkspaceLive* find_workspace(TarvoView& v, WorkspaceNumber id);
/// Lays the workspace out anew in the preset of `layout` (equal shares, not maximised) and
/// saves; a workspace that is gone changes nothing but is still saved.
void set_layout(TarvoView& v, WorkspaceNumber id, tarvo_state::workspaces::WorkspaceLayout layout,
    ui::Context<TarvoView>& cx);

void split_pane(
    TarvoView& v, TabId placed, TabId target, DropSide side, ui::Context<TarvoView>& cx);
void close_pane(TarvoView& v, TabId tab, ui::Context<TarvoView>& cx);
void dissolve_workspace(TarvoView& v, WorkspaceNumber id, ui::Context<TarvoView>& cx);
void confirm_close_workspace(TarvoView& v, WorkspaceNumber id, ui::Context<TarvoView>& cx);
/// Takes a pane out of its workspace, leaving its tab an ordinary tab.
void unlink_pane(TarvoView& v, TabId tab, ui::Context<TarvoView>& cx);

/// The top-left corner of a torn-off window: 190 left of and 22 above the pointer, the window
/// of `size` kept inside `display` when it is known.
ui::Point torn_off_corner(ui::Point pointer, ui::Size size, std::optional<ui::Bounds> display);
/// A strip item released outside its window: it moves with its sessions into a new window at
/// the pointer (given in window coordinates). Nothing when it is all the window holds.
void tear_off(TarvoView& v, const tarvo_state::workspaces::StripItem& item, ui::Point pointer,
    ui::Context<TarvoView>& cx);

/// Opens a window 40 right of and below this one with a new tab like `tab` (a local shell, or an
/// SSH session to its saved host); nothing for a tab without such a twin or without a vault.
void duplicate_in_new_window(TarvoView& v, TabId tab, ui::Context<TarvoView>& cx);

/// Writes the window's workspaces into the vault: only the primary window with
/// `restore_workspaces` on and the vault open does. One save of the file follows all rows.
void persist_workspaces(TarvoView& v, ui::Context<TarvoView>& cx);
/// Drops members whose tab is gone (dissolving workspaces left with one pane), moves the window
/// off a workspace that no longer exists, and starts the restore once per unlock.
void reconcile_workspaces(TarvoView& v, ui::Context<TarvoView>& cx);
/// Opens a tab for each saved pane host and rebuilds the saved workspaces (run by reconcile).
void restore_workspaces(TarvoView& v, ui::Context<TarvoView>& cx);

} // namespace tarvo_ui::view::vault::workspaces
