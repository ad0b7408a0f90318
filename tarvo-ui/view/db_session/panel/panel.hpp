#pragma once

// The bodies of the database tab's side panel: Structure (the browsed table's columns, keys and
// indexes, filtered, with badges, the eye that hides a grid column, a click that sorts the grid
// and a right press that opens the copy menu) and Queries (the engine's ready statements, opened
// unrun in a new console). Both are drawn from the tab's state on every render and keep nothing.
// Threading: UI thread only.

#include "tarvo-ui/view/db_session/ops.hpp"
#include "ui/element.hpp"

namespace tarvo_ui::view::db_session::panel {

ui::AnyElement render_db_structure(DbWindow& w, TabId id);
ui::AnyElement render_db_queries(DbWindow& w, TabId id);

} // namespace tarvo_ui::view::db_session::panel
