#pragma once

// The Files page's controller: two panes over this computer, the vault's hosts and (in the
// right pane's room) an S3 connection. It fills the drawing's data and actions from the page
// state and the window, takes the page's keys and shortcuts, and holds the actions on the
// panes: pointing a pane at a place (the Files service starts and awaits its session),
// listing and navigating, opening entries, copy batches between the panes and from the
// desktop, new folders, renames, permissions, deletes, root mode and cancelling transfers.
// Remote work runs on the core runtime through the Files service, local work on the UI
// framework's background pool; results are applied on the UI thread.
// Threading: UI thread only.

#include "tarvo-state/sftp/sftp_places.hpp"
#include "tarvo-ui/view/vault/page/page.hpp"
#include "tarvo-ui/view/vault/sftp/render.hpp"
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

// ----- places (places.cpp) -----

void set_place(VaultWindow& w, Side side, ss::Place place);
/// The right pane shows the host (an object-storage pane there gives way), with the focus.
void open_host(VaultWindow& w, const HostId& host);
void close_pane(VaultWindow& w, Side side);
/// Gives the session back when no pane and no terminal tab uses it.
void release_if_unused(VaultWindow& w, const HostId& host, const SessionId& session);
/// The cards of a pane's places picker for its search text.
std::vector<ss::PickerCard> picker_cards(VaultWindow& w, const Pane& pane, Side side);
/// A card was chosen: the pane shows that place (nothing when it already does).
void pick(VaultWindow& w, Side side, ss::Place place);
/// An S3 card was chosen: it takes the right pane's room, whichever pane asked.
void pick_s3(VaultWindow& w, Side side, const tarvo_core::model::DatabaseId& database);
void pick_card(VaultWindow& w, Side side, const ss::PickerCard& card);
void open_picker(VaultWindow& w, Side side);
void close_picker(VaultWindow& w, Side side);
/// Whether the page uses the session (a pane shows it or the page started it).
bool holds_session(const SftpState& state, const SessionId& session);

// ----- listing and navigation (listing.cpp) -----

void list(VaultWindow& w, Side side, std::optional<std::string> path, ss::ListNav nav);
void refresh(VaultWindow& w, Side side);
/// Lists again every pane that shows this folder of this place.
void refresh_showing(VaultWindow& w, const ss::Target& where, const std::string& dir);
void go_back(VaultWindow& w, Side side);
void go_forward(VaultWindow& w, Side side);
void go_up(VaultWindow& w, Side side);
/// Shows the path input with the current folder in it, focused.
void edit_path(VaultWindow& w, Side side);
/// Lists the typed path and ends path editing.
void submit_path(VaultWindow& w, Side side);
void toggle_hidden(VaultWindow& w, Side side);
/// Shows the filter box and focuses it.
void open_filter(VaultWindow& w, Side side);
/// Hides the filter box and lifts its filter.
void close_filter(VaultWindow& w, Side side);
void open_row(VaultWindow& w, Side side, std::size_t row);
/// A press of the left button on a row: select, extend, toggle, or open on a double click.
void press_row(VaultWindow& w, Side side, std::size_t row, RowPress press);
/// The right button on a row or on the pane's empty room opens its context menu.
void row_menu(VaultWindow& w, Side side, std::size_t row, ui::Point at);
void body_menu(VaultWindow& w, Side side, ui::Point at);
/// The pane becomes the active one and takes the keyboard focus.
void focus_pane(VaultWindow& w, Side side);

// ----- changes and copies (changes.cpp) -----

/// The page's one-line text dialog, with an empty input.
void open_text_dialog(VaultWindow& w, std::string title, std::string message, std::string ok,
    std::function<void(VaultWindow&, std::string)> submit);
/// Closes the dialog without running it.
void close_dialog(VaultWindow& w);
/// Closes the dialog, then runs its submit function with the typed text.
void submit_dialog(VaultWindow& w);
/// Copies the pane's selection into the other pane's folder.
void send_selection(VaultWindow& w, Side side);
void send_rows(VaultWindow& w, Side side, std::vector<ss::DisplayRow> rows);
/// Rows of the other pane dropped on this one.
void rows_dropped(VaultWindow& w, const RowDrag& drag);
void paths_dropped(VaultWindow& w, Side side, const std::vector<std::string>& paths);
void run_batch(VaultWindow& w, ss::Batch batch, bool overwrite);
void open_new_folder(VaultWindow& w, Side side);
void open_rename(VaultWindow& w, Side side);
void open_permissions(VaultWindow& w, Side side);
void ask_delete(VaultWindow& w, Side side);
void set_root(VaultWindow& w, Side side, bool on);
void cancel_transfer(VaultWindow& w, ss::TransferId id);
/// Opens a file of this computer with the desktop's handler.
void open_local(VaultWindow& w, std::string path);

} // namespace tarvo_ui::view::vault::sftp
