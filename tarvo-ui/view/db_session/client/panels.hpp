#pragma once

// The bodies of the side panel's four pages (Structure, Queries, History, Look): Structure and
// Queries are drawn by the panel folder; History lists the runs newest first, Look the grid
// themes that colour the consoles.
// Threading: UI thread only.

#include "tarvo-ui/view/db_session/ops.hpp"
#include "ui/element.hpp"

namespace tarvo_ui::view::db_session::client {

ui::AnyElement render_panel_page(DbWindow& w, TabId id, std::uint8_t page);

} // namespace tarvo_ui::view::db_session::client
