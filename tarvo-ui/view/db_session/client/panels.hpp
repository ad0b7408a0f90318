#pragma once

// The bodies of the side panel's four pages (Structure, Queries, History, Look) as far as this
// layout needs them: the Structure page lists the browsed table's columns, History the runs
// newest first, Look the grid themes that colour the consoles. The full panels replace them.
// Threading: UI thread only.

#include "tarvo-ui/view/db_session/ops.hpp"
#include "ui/element.hpp"

namespace tarvo_ui::view::db_session::client {

ui::AnyElement render_panel_page(DbWindow& w, TabId id, std::uint8_t page);

} // namespace tarvo_ui::view::db_session::client
