#pragma once

// The bodies of the database tab's side panel: Structure (the browsed table's columns, keys and
// indexes, filtered, with badges, the eye that hides a grid column, a click that sorts the grid
// and a right press that opens the copy menu), Queries (the engine's ready statements, opened
// unrun in a new console), History (the tab's runs, searched and filtered by kind) and Look (the
// grid look and the connection's colour tag). The controllers here fill the builders of views.hpp
// from the tab on every render and keep nothing.
// Threading: UI thread only.

#include "tarvo-state/db_tab/db_panels.hpp"
#include "tarvo-ui/view/db_session/ops.hpp"
#include "ui/element.hpp"

#include <string>

namespace tarvo_ui::view::db_session::panel {

ui::AnyElement render_db_structure(DbWindow& w, TabId id);
ui::AnyElement render_db_queries(DbWindow& w, TabId id);
ui::AnyElement render_db_history(DbWindow& w, TabId id);
/// `label` is the name of the tab's saved connection ("Only {}" beside the colour chips).
ui::AnyElement render_db_look(DbWindow& w, TabId id, const std::string& label);

} // namespace tarvo_ui::view::db_session::panel
