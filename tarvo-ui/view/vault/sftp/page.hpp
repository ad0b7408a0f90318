#pragma once

// The Files page: two panes over this computer and the vault's hosts. Its drawing, its keys
// and shortcuts, and the actions on the panes: pointing a pane at a place and connecting it,
// listing and navigating, opening entries, copy batches between the panes and from the
// desktop, new folders, renames, permissions, deletes, root mode and cancelling transfers.
// Remote work runs on the core runtime with one recovery of a lost connection; local work on
// the UI framework's background pool; results are applied on the UI thread.
// Threading: UI thread only.

#include "tarvo-ui/view/vault/page/page.hpp"
#include "tarvo-ui/view/vault/sftp/state.hpp"
#include "tarvo-ui/view/vault/sftp/window.hpp"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo_ui::view::vault::sftp {

/// The whole page, for the Files view of the main window.
ui::AnyElement render(VaultWindow& w);
/// The keys of the page (rows, inputs, picker, dialog); true when taken.
bool key(VaultWindow& w, const ui::Keystroke& k);
/// The page's shortcut ids ("sftp-path", "sftp-filter", ...); true when taken.
bool shortcut(VaultWindow& w, std::string_view id);

void set_place(VaultWindow& w, Side side, ss::Place place);
/// The page's one-line text dialog, with an empty input.
void open_text_dialog(VaultWindow& w, std::string title, std::string message, std::string ok,
    std::function<void(VaultWindow&, std::string)> submit);
void close_pane(VaultWindow& w, Side side);
/// Gives the session back when no pane and no terminal tab uses it.
void release_if_unused(VaultWindow& w, const HostId& host, const SessionId& session);

/// One card of a pane's places picker.
struct Card {
    ss::Place place;
    std::string title;
    std::string subtitle;
    std::optional<std::string> os_hint;
    /// An S3 connection of the vault, in place of `place`.
    std::optional<tarvo_core::model::DatabaseId> s3;
};
/// The cards matching the pane's search text: this computer, then the vault's SSH hosts.
std::vector<Card> picker_cards(VaultWindow& w, const Pane& pane);
/// A card was chosen: the pane shows that place (nothing when it already does).
void pick(VaultWindow& w, Side side, ss::Place place);
/// An S3 card was chosen: it takes the right pane's room, whichever pane asked.
void pick_s3(VaultWindow& w, Side side, const tarvo_core::model::DatabaseId& database);
void open_picker(VaultWindow& w, Side side);
void list(VaultWindow& w, Side side, std::optional<std::string> path, ss::ListNav nav);
void refresh(VaultWindow& w, Side side);
void go_back(VaultWindow& w, Side side);
void go_forward(VaultWindow& w, Side side);
void go_up(VaultWindow& w, Side side);
/// Shows the path input with the current folder in it, focused.
void edit_path(VaultWindow& w, Side side);
void toggle_hidden(VaultWindow& w, Side side);
/// Hides the filter box and lifts its filter.
void close_filter(VaultWindow& w, Side side);
void open_row(VaultWindow& w, Side side, std::size_t row);
/// Copies the pane's selection into the other pane's folder.
void send_selection(VaultWindow& w, Side side);
void send_rows(VaultWindow& w, Side side, std::vector<ss::DisplayRow> rows);
void paths_dropped(VaultWindow& w, Side side, const std::vector<std::string>& paths);
void run_batch(VaultWindow& w, ss::Batch batch, bool overwrite);
void open_new_folder(VaultWindow& w, Side side);
void open_rename(VaultWindow& w, Side side);
void open_permissions(VaultWindow& w, Side side);
void ask_delete(VaultWindow& w, Side side);
void set_root(VaultWindow& w, Side side, bool on);
void cancel_transfer(VaultWindow& w, ss::TransferId id);
/// Whether the page uses the session (a pane shows it or the page started it).
bool holds_session(const SftpState& state, const SessionId& session);

} // namespace tarvo_ui::view::vault::sftp
