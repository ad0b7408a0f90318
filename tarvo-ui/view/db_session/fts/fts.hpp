#pragma once

// The full-text data search dialog of a database tab: opening and closing it, the column load
// that reads every table's details in batches of 8, the run of one statement per ticked table on
// the database workers, the results list with its highlighted matches, the statement preview and
// the hand-over to a query console. The rules (options, plan, hits, preview lines) are
// tarvo-state/db_tab/db_fts.hpp's; this draws them and moves the work off the UI thread.
// Threading: UI thread only; the details and the statements run on the database workers.

#include "tarvo-ui/view/db_session/ops.hpp"
#include "ui/element.hpp"

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tarvo_ui::view::db_session::fts {

/// The dialog's options, the limit read from its box (1 to 100, 10 when unreadable).
tarvo_state::db_fts::FtsOptions fts_options(ui::App& app, const FtsDialog& dialog);
/// The term as searched: the box's text, trimmed.
std::string fts_term(ui::App& app, const FtsDialog& dialog);

/// Opens the dialog on a connected SQL tab (a toast for other engines), or focuses its term.
void db_open_fts(DbWindow& w, TabId id);
/// Drops the dialog with its inputs, loaded details and last run.
void db_close_fts(DbWindow& w, TabId id);
/// One step of the column load: the next batch of the queue, while the dialog of `serial` is
/// open.
void db_fts_load(
    DbWindow& w, TabId id, std::uint64_t serial, std::deque<tarvo_db::ObjectSummary> queue);
/// Starts a search (Enter or the Search button); ignored while one runs.
void db_fts_run(DbWindow& w, TabId id);
/// Closes the dialog and shows the run's table `t` filtered by its predicate.
void db_fts_open_filtered(DbWindow& w, TabId id, std::size_t t);
/// "Open SQL in console": the planned statements in a new console, unrun.
void db_fts_console(DbWindow& w, TabId id);

/// The dialog of the shown database tab; none while it is closed.
std::optional<ui::AnyElement> render_db_fts_dialog(DbWindow& w, TabId id);

} // namespace tarvo_ui::view::db_session::fts
