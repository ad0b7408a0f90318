#pragma once

// The Files page's object-storage pane: a saved S3 connection in the right pane's room. Its
// listings, downloads, uploads, deletes and new folders are the object storage service's
// (tarvo-db/s3/service.hpp), started on the threads for blocking work; only the latest listing
// is applied, and a job's events become rows of the page's transfers list. Refusals that need
// no work are the pane's one-line notice.
// Threading: UI thread only; what the service answers reaches the window through its weak
// reference.

#include "tarvo-db/s3/jobs.hpp"
#include "tarvo-ui/view/vault/page/page.hpp"
#include "tarvo-ui/view/vault/sftp/render.hpp"
#include "tarvo-ui/view/vault/sftp/state.hpp"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tarvo_ui::view::vault::sftp {

using tarvo_db::s3::S3Item;
using tarvo_db::s3::UploadItem;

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
/// and path fields (`input`: 0 filter, 1 path, none the pane); true when taken.
bool s3_key(VaultWindow& w, const ui::Keystroke& k, std::optional<int> input);

// ----- its controller (s3_page.cpp) -----

/// What the pane shows this frame, and what its controls do.
S3PaneData s3_pane_data(VaultWindow& w);
S3PaneActions s3_pane_actions(VaultWindow& w);
/// The pane's open context menu.
std::pair<MenuData, MenuActions> s3_menu(VaultWindow& w);
/// A press of the left button on an entry: select, extend, toggle, or open on a double click.
void s3_press_row(VaultWindow& w, std::size_t index, RowPress press);
/// The right button on an entry (none: the list's empty room) opens the menu there.
void s3_open_menu(VaultWindow& w, std::optional<std::size_t> index, ui::Point at);
/// The pane becomes the active one and takes the keyboard focus.
void s3_focus(VaultWindow& w);

} // namespace tarvo_ui::view::vault::sftp
