#pragma once

// The bodies of the database tab's side panel: Structure (the browsed table's columns, keys and
// indexes, filtered, with badges, the eye that hides a grid column, a click that sorts the grid
// and a right press that opens the copy menu), Queries (the engine's ready statements, opened
// unrun in a new console) and History (the tab's runs, searched and filtered by kind). All are
// drawn from the tab's state on every render and keep nothing.
// Threading: UI thread only.

#include "tarvo-state/db_panels.hpp"
#include "tarvo-ui/view/db_session/ops.hpp"
#include "ui/element.hpp"

namespace tarvo_ui::view::db_session::panel {

ui::AnyElement render_db_structure(DbWindow& w, TabId id);
ui::AnyElement render_db_queries(DbWindow& w, TabId id);
ui::AnyElement render_db_history(DbWindow& w, TabId id);
/// The History panel's visible runs and chip counts for the tab's search and chip; the panel and
/// its keys read the same list.
tarvo_state::db_panels::HistoryRows history_rows_of(DbWindow& w, const DbTab& tab);

} // namespace tarvo_ui::view::db_session::panel
