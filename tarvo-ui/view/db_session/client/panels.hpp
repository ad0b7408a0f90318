#pragma once

// The body of the side panel's selected page (Structure, Queries, History, Look), each drawn by
// the panel folder.
// Threading: UI thread only.

#include "tarvo-ui/view/db_session/ops.hpp"
#include "ui/element.hpp"

namespace tarvo_ui::view::db_session::client {

ui::AnyElement render_panel_page(DbWindow& w, TabId id, std::uint8_t page);

} // namespace tarvo_ui::view::db_session::client
