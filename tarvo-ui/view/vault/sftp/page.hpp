#pragma once

// The Files page's controller: two panes over this computer, the vault's hosts and (in the
// right pane's room) an S3 connection. It registers with the vault frame's registry, brings the
// page state up to date before each frame, fills the drawing's data and actions from the page
// state and the window, takes the page's keys and shortcuts, and holds the actions on the
// panes: pointing a pane at a place (the Files service starts and awaits its session),
// listing and navigating, opening entries, copy batches between the panes and from the
// desktop, new folders, renames, permissions, deletes, root mode and cancelling transfers.
// Remote work runs on the core runtime through the Files service, local work on the UI
// framework's background pool; results are applied on the UI thread.
// Threading: UI thread only.

#include "tarvo-db/s3/jobs.hpp"
#include "tarvo-state/sftp/sftp_places.hpp"
#include "tarvo-ui/view/vault/page/page.hpp"
#include "tarvo-ui/view/vault/sftp/render.hpp"
#include "tarvo-ui/view/vault/sftp/state.hpp"
#include "tarvo-ui/view/vault/sftp/window.hpp"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarvo_ui::view::vault::sftp {

using tarvo_db::s3::S3Item;
using tarvo_db::s3::UploadItem;

// ----- the page (page.cpp) -----

/// The page's descriptor for the registry: the Files view of the main window, drawn in place of
/// the vault frame, so it has no sidebar entry.
Page page();
/// Brings the page's state up to date before each frame: the panes' inputs, the first listing
/// of the panes on this computer, the filter boxes' texts, the transfers already shown once.
void before_render(VaultWindow& w);
/// The whole page, drawn from its state.
ui::AnyElement render(VaultWindow& w);
/// A menu row's hint for a shortcut id: the label of its effective chord, none while unbound.
std::optional<std::string> chord_hint(VaultWindow& w, std::string_view shortcut_id);

// ----- keys (page_keys.cpp) -----

/// The keys of the page (rows, inputs, picker, dialog); true when taken.
bool key(VaultWindow& w, const ui::Keystroke& k);
/// The page's shortcut ids ("sftp-path", "sftp-filter", ...); true when taken.
bool shortcut(VaultWindow& w, std::string_view id);

// ----- places (page_places.cpp) -----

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
/// An S3 card was chosen: it takes the right pane's room, whichever pane asked (nothing when
/// that database is shown already).
void pick_s3(VaultWindow& w, Side side, const tarvo_core::model::DatabaseId& database);
/// The database in the right pane's room, listed afresh from its root even when it is shown
/// already; the right pane's own connection is closed first.
void show_s3(VaultWindow& w, const tarvo_core::model::DatabaseId& database);
void pick_card(VaultWindow& w, Side side, const ss::PickerCard& card);
void open_picker(VaultWindow& w, Side side);
void close_picker(VaultWindow& w, Side side);
/// Whether the page uses the session (a pane shows it or the page started it).
bool holds_session(const SftpState& state, const SessionId& session);

// ----- listing and navigation (page_listing.cpp) -----

/// Lists the folder in the pane; a listing the pane still waits for is stopped.
void list(VaultWindow& w, Side side, std::optional<std::string> path, ss::ListNav nav);
/// The user stops the pane's running listing: the pane keeps what it showed.
void stop_listing(VaultWindow& w, Side side);
/// "Listing… N items" once the pane's remote listing has run a moment; none otherwise.
std::optional<std::string> listing_text(const Pane& p);
/// The user's refresh: the pane lists again, and the ended transfers already drawn leave the
/// transfers panel.
void refresh(VaultWindow& w, Side side);
/// The pane lists again after work of the page changed its folder; the transfers panel keeps
/// its rows, so that the transfer that made the change still says how it ended.
void relist(VaultWindow& w, Side side);
/// What a listing again does with the ended transfers already drawn.
enum class EndedRows : std::uint8_t {
    /// They stay: a copy's own rows say how it ended.
    Kept,
    /// They go, as with the user's refresh.
    Dropped,
};
/// Lists again every pane that shows this folder of this place.
void refresh_showing(
    VaultWindow& w, const ss::Target& where, const std::string& dir, EndedRows ended);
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
/// A press of the left button on a row: the pane takes the focus; the selection stays.
void press_row(VaultWindow& w, Side side, std::size_t row, RowPress press);
/// A click on a row that did not become a drag: toggle, extend or select with the release's
/// modifiers; a plain double click opens the row.
void click_row(VaultWindow& w, Side side, std::size_t row, RowPress release);
/// The right button on a row or on the pane's empty room opens its context menu; on the
/// parent row it opens none.
void row_menu(VaultWindow& w, Side side, std::size_t row, ui::Point at);
void body_menu(VaultWindow& w, Side side, ui::Point at);
/// The pane becomes the active one and takes the keyboard focus.
void focus_pane(VaultWindow& w, Side side);

// ----- changes and copies (page_changes.cpp) -----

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

// ----- the object-storage pane (page_s3.cpp) -----

/// Installs a pane for the database (keeping the session of the pane it replaces) and lists
/// its root.
void open_s3(VaultWindow& w, const tarvo_core::model::DatabaseId& database);
/// Removes the pane; its running jobs go on.
void s3_close(VaultWindow& w);
/// The pane's database record; none when the pane is closed or the record left the vault.
const tarvo_core::model::Database* s3_database(VaultWindow& w);

void s3_list(VaultWindow& w, std::string path);
/// Opens entry `index` (a folder lists, an object downloads); none goes up one level.
void s3_open_entry(VaultWindow& w, std::optional<std::size_t> index);
void s3_open_selected(VaultWindow& w);
void s3_step(VaultWindow& w, bool up, bool extend);
void s3_set_filter_open(VaultWindow& w, bool open);
/// The path field shows the location, selected, for typing a new one.
void s3_edit_path(VaultWindow& w);
/// The typed location is listed; Escape-like abandon with `keep` false.
void s3_submit_path(VaultWindow& w);
void s3_notice(VaultWindow& w, std::string text);

/// Into the left pane's folder, which must be this computer.
void s3_download(VaultWindow& w, std::vector<S3Item> items);
void s3_upload(VaultWindow& w, std::vector<UploadItem> items);
void s3_ask_delete(VaultWindow& w);
void s3_delete(VaultWindow& w, std::vector<S3Item> items);
void s3_ask_new_folder(VaultWindow& w);

/// The left pane's selected rows of this computer as upload items.
std::vector<UploadItem> left_selection_items(VaultWindow& w);
/// The items of a left-pane row dragged onto the pane: the selection when the row is in it.
std::vector<UploadItem> dragged_items(VaultWindow& w, const RowDrag& drag);

/// Sets the cancel flag of one of the pane's running transfers; false when it has none.
bool s3_cancel(VaultWindow& w, tarvo_db::s3::TransferId id);

/// The page's keys while the pane shows: the pane's own and those of the right pane's filter
/// and path fields (`input`: the field with the focus, none the pane); true when taken.
bool s3_key(VaultWindow& w, const ui::Keystroke& k, std::optional<PaneField> input);

// ----- the object-storage pane's controller (page_s3_pane.cpp) -----

/// What the pane shows this frame, and what its controls do.
S3PaneData s3_pane_data(VaultWindow& w);
S3PaneActions s3_pane_actions(VaultWindow& w);
/// The pane's open context menu.
std::pair<MenuData, MenuActions> s3_menu(VaultWindow& w);
/// A press of the left button on an entry: the pane takes the focus; a double press opens.
void s3_press_row(VaultWindow& w, std::size_t index, RowPress press);
/// A click on an entry row that did not become a drag: select, extend or toggle with the
/// release's modifiers.
void s3_click_row(VaultWindow& w, std::size_t index, RowPress release);
/// The right button on an entry (none: the list's empty room) opens the menu there.
void s3_open_menu(VaultWindow& w, std::optional<std::size_t> index, ui::Point at);
/// The pane becomes the active one and takes the keyboard focus.
void s3_focus(VaultWindow& w);

} // namespace tarvo_ui::view::vault::sftp
