#pragma once

// What the grid's operation files share.
// Threading: UI thread only.

#include "tarvo-ui/view/db_session/ops.hpp"

namespace tarvo_ui::view::db_session::grid {

/// The inner tab of a database tab, none when either is gone; `tab_out` gets the tab.
InnerTab* find(DbWindow& w, TabId id, InnerId inner, DbTab** tab_out = nullptr);
/// Clears the selection's anchor and head.
void clear_selection(InnerTab& inner);

} // namespace tarvo_ui::view::db_session::grid
