#pragma once

// What the Snippets page does: the toolbar's actions, selecting a card, drops on sections and
// the undo of the moves, saving and deleting the draft, running a snippet on its target hosts,
// and the shell-history dialog. Every vault write runs here, reports its failure through the
// window and, on success, retakes the snapshot of every window.
// Threading: UI thread only; the shell history is read on the background pool.

#include "tarvo-ui/view/vault/snippets/state.hpp"

namespace tarvo_ui::view::vault::snippets {

using tarvo_state::snippet_page::MoveTarget;

/// "New snippet": an empty draft in the inspector, its name focused.
void new_snippet(VaultWindow& w, SnippetsState& s);
/// The inspector toggle: closes, or opens the selected snippet, or a new draft.
void toggle_inspector(VaultWindow& w, SnippetsState& s);
/// A card clicked: the snippet in the inspector with its draft loaded.
void select_snippet(VaultWindow& w, SnippetsState& s, const SnippetId& id);

/// A drop of a card on a section.
void move_snippet(VaultWindow& w, SnippetsState& s, const SnippetId& id, const MoveTarget& target);
/// Every explicit category cleared and the learner emptied.
void undo_moves(VaultWindow& w, SnippetsState& s);

/// Saves the draft; the stored snippet, or none when nothing was stored.
std::optional<tarvo_core::model::Snippet> save_snippet_draft(VaultWindow& w, SnippetsState& s);
/// Asks before deleting; the confirmed delete closes the inspector.
void confirm_delete_snippet(VaultWindow& w, StateOf<SnippetsState> state_of, const SnippetId& id);
/// Saves the draft and types its script into a terminal of every target host.
void run_snippet(VaultWindow& w, SnippetsState& s);

/// Reads and ranks the shell history off the UI thread, then opens the dialog.
void import_shell_history(VaultWindow& w, StateOf<SnippetsState> state_of);
/// The dialog's Import: one snippet per ticked command.
void import_ticked_history(VaultWindow& w, SnippetsState& s);

/// The state repaired before a frame: a selection or edited snippet that left the vault.
void repair(VaultWindow& w, SnippetsState& s);

} // namespace tarvo_ui::view::vault::snippets
