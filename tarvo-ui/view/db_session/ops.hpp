#pragma once

// The operations of a database tab: opening and closing tabs, inner tabs and consoles; the
// runner that moves every driver call off the UI thread; connecting, retrying and loading the
// objects; toasts and problems; browsing, paging and ordering; opening objects and their details;
// console runs and their cancellation; manual transactions; highlighting and completion; the
// object tree's state operations. Each looks its tab up by id (and its inner tab by inner id)
// and does nothing when it is gone.
// Threading: UI thread only; the works handed to the runner run on the database workers.

#include "tarvo-state/db_tab/db_panels.hpp"
#include "tarvo-ui/view/db_session/window.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tarvo_ui::view::db_session {

// ---- the runner ----

/// Runs `work` with a clone of the tab's session on a database worker and then `apply` on the
/// UI thread through the window's weak way back. Without a tab or a session nothing starts (and
/// the name given back is 0). The work is one unit of the session's work order, named by what
/// this gives back: `DbSession::cancel` of that name stops it and nothing else.
template <class R>
tarvo_db::WorkId db_task(DbWindow& w, TabId id, std::function<R(tarvo_db::DbSession&)> work,
    std::function<void(DbWindow&, R)> apply);
/// Runs a blocking job on a database worker (or a thread of its own when all are busy).
void run_blocking(std::function<void()> job);
/// Drops the last hold of a session on a thread of its own, never on the UI thread.
void release_session(std::shared_ptr<tarvo_db::DbSession> session);

// ---- tabs, inner tabs and consoles ----

/// Shows the tab of a saved connection, or opens one and starts connecting it.
void open_database_tab(DbWindow& w, const DatabaseId& id);
/// The same for a saved connection whose settings changed: an open tab of it connects again
/// with them (its title and connection line follow the record).
void reconnect_database_tab(DbWindow& w, const DatabaseId& id);
/// A themed input of the database views: one row, or six multi-line rows.
Input db_input(ui::App& app, const widget_kit::theme::AppTheme& theme, std::string_view placeholder,
    bool multiline);
/// Opens a console with `text`, or the engine's first statement. A CloudWatch Logs console reads
/// `source`, or without one the log groups the saved entry's prefix names.
void db_new_console(DbWindow& w, TabId id, std::optional<std::string> text,
    std::optional<tarvo_db::LogSource> source = std::nullopt);
std::optional<InnerId> db_push_inner(
    DbWindow& w, TabId id, InnerKind kind, std::vector<ui::Subscription> subscriptions);
void db_close_inner(DbWindow& w, TabId id, InnerId inner);
void db_activate_inner(DbWindow& w, TabId id, InnerId inner);
/// What the tab-closing routine does for a database tab before it drops it: the session goes
/// on a thread of its own, the held endpoint is released, a running statement is cancelled.
void db_tab_closed(DbWindow& w, DbTab& tab);

// ---- connection ----

void db_connect(DbWindow& w, TabId id);
/// The SSH tunnel of the saved connection closed under its tabs: each tab that went through it
/// holds its endpoint no more, and a connected one shows the loss with `text` at once. Gives
/// the number of tabs that held it.
std::size_t db_tunnel_closed(DbWindow& w, const DatabaseId& database, const std::string& text);
/// The tab closed its own connection (the server went on with a statement after its cancel):
/// the tab shows the loss with `text`, and that an open transaction was lost with it. Gives what
/// the tab says.
std::string db_connection_severed(DbWindow& w, TabId id, const std::string& text);
/// Cancel on the connecting screen: the connect in flight is abandoned and the tab says so.
void db_cancel_connect(DbWindow& w, TabId id);
void db_load_objects(DbWindow& w, TabId id);
void db_reload(DbWindow& w, TabId id);
void db_failed(DbWindow& w, TabId id, std::string text,
    std::optional<tarvo_state::activity::QueryLine> query = std::nullopt);
void db_toast(DbWindow& w, TabId id, std::string text, ToastKind kind);

// ---- browsing ----

void db_browse(DbWindow& w, TabId id, InnerId inner);
/// Fetches page `page` of `page_size` rows of a table browse. The page on screen, its number
/// and its size stay until the new page arrives; then all three change together.
void db_browse_page(
    DbWindow& w, TabId id, InnerId inner, std::uint32_t page, std::uint32_t page_size);
/// Cancels the page of a table browse being read (the toolbar's Cancel): the grid says it was
/// cancelled once the read has ended, and Reload reads it again.
void db_cancel_page(DbWindow& w, TabId id, InnerId inner);
void db_set_order(DbWindow& w, TabId id, InnerId inner, std::string order);
void db_sort_by_column(DbWindow& w, TabId id, tarvo_db::ObjectSummary object, std::string column);
void db_set_page_size(DbWindow& w, TabId id, InnerId inner, std::uint32_t size);
void db_ask_page_size(DbWindow& w, TabId id, InnerId inner);
void db_open_object(DbWindow& w, TabId id, tarvo_db::ObjectSummary object);
void db_apply_fields(DbWindow& w, TabId id, InnerId inner);
void db_fetch_details(DbWindow& w, TabId id, tarvo_db::ObjectSummary object);
/// Runs `arrived` once the details of the object are next cached, and fetches them.
void db_await_details(
    DbWindow& w, TabId id, tarvo_db::ObjectSummary object, std::function<void(DbWindow&)> arrived);
/// What the grid shows now of the inner tab (made again when its inputs changed).
std::shared_ptr<const tarvo_state::db_grid::Shown> shown_of(DbWindow& w, InnerTab& inner);
/// The same made at once for a page just fetched, with the character counts of its cells
/// counted on the database worker.
std::shared_ptr<const tarvo_state::db_grid::Shown> shown_of(
    DbWindow& w, InnerTab& inner, std::shared_ptr<const tarvo_state::db_grid::PageLengths> counted);
void db_hide_column(DbWindow& w, TabId id, InnerId inner, const std::string& name, bool hide);

// ---- console runs ----

void db_run(DbWindow& w, TabId id);
/// Cancels the statement the active console is running, or the page the active table browse is
/// reading (the Cancel button).
void db_cancel(DbWindow& w, TabId id);
/// While the active console's Cancel waits: closes the tab's connection at once, without
/// waiting for the server; the statement's outcome is then unknown. Nothing otherwise.
void db_close_cancelled(DbWindow& w, TabId id);
bool db_history_key(DbWindow& w, TabId id, const std::string& key);
/// Says that a history entry's statement was too large to keep, where it is asked for.
void db_history_refuse_cut(DbWindow& w, TabId id);
/// The History panel's visible runs and chip counts for the tab's search and chip; the panel and
/// its keys read the same list.
tarvo_state::db_panels::HistoryRows history_rows_of(DbWindow& w, const DbTab& tab);
/// What `console_targets` does while a large change is being indexed: a Run splits the whole
/// text once; a frame shows no targets rather than split megabytes of text every frame.
enum class WhileIndexing { split, none };
/// The statements a Run of the console would execute now.
std::vector<std::pair<std::size_t, std::size_t>> console_targets(DbWindow& w, const DbTab& tab,
    const InnerKind::Console& console, WhileIndexing behind = WhileIndexing::split);
/// Ctrl+click in a console at a byte offset: marks or unmarks the statement there.
void db_toggle_mark(DbWindow& w, TabId id, InnerId inner, std::size_t offset);

// ---- transactions ----

void db_toggle_tx(DbWindow& w, TabId id);
void db_finish_tx(DbWindow& w, TabId id, bool commit);
/// The tab's connection holds an open manual transaction.
bool db_transaction_open(const DbTab& tab);
/// Closing that would leave the tab's open transaction behind asks "Commit the open
/// transaction?" (Cancel, Roll back and close, Commit and close); the chosen end runs and, once
/// the server took it, `close` runs. False (nothing asked) when no transaction is open.
bool db_close_asking(DbWindow& w, TabId id, std::function<void(DbWindow&)> close);

// ---- highlighting and completion ----

/// Colours the console's text for the engine and the grid-look theme; nothing changes while the
/// text and theme are those it was coloured for.
void install_highlighting(DbWindow& w, DbTab& tab, InnerKind::Console& console);
/// Registers the console editor's observer (highlighting, then completion, after every change)
/// for the inner tab that is about to receive `inner`.
void observe_console(DbWindow& w, TabId id, InnerId inner, const Input& editor,
    std::vector<ui::Subscription>& subscriptions);
/// Colours every console of every database tab of the window again (a grid-look change).
void rehighlight_all(DbWindow& w);
void db_apply_completion(DbWindow& w, TabId id, std::optional<Autocomplete> list);
void db_fetch_columns(DbWindow& w, TabId id, tarvo_db::ObjectSummary object);
void db_pick_completion(DbWindow& w, TabId id, std::size_t index);

// ---- object tree state ----

void db_toggle_expanded(DbWindow& w, TabId id, std::string key);
void db_open_tree_menu(DbWindow& w, TabId id, TreeTarget target, float x, float y);
void db_open_copy_menu(DbWindow& w, TabId id, std::string title,
    std::vector<std::pair<std::string, std::string>> entries, float x, float y);
bool db_structure_key(DbWindow& w, TabId id, const std::string& key);
/// The pinned object names of the tab's database, in the user's order.
std::vector<std::string> db_pins(DbWindow& w, const DbTab& tab);
/// Forgets the cached details, columns and users and loads the objects (and open users) again.
void db_refresh_tree(DbWindow& w, TabId id);
/// Reads the server's accounts for the users folder.
void db_load_users(DbWindow& w, TabId id);
/// The target of an object of the tab's list: a table or a view with its schema.
tarvo_state::db_admin::DropTarget drop_target(const tarvo_db::ObjectSummary& object);
/// Opens the Drop dialog for the targets (engines with a dialect only; none for no target).
void db_ask_drop(DbWindow& w, TabId id, std::vector<tarvo_state::db_admin::DropTarget> targets);

} // namespace tarvo_ui::view::db_session

#include "tarvo-ui/view/db_session/runner.hpp"
