#pragma once

// The results of an inner tab, in the least form the tab needs until the results grid is drawn:
// the column names and the first rows of the shown result, with no editing.
// Threading: UI thread only.

#include "tarvo-ui/view/db_session/ops.hpp"
#include "ui/element.hpp"

namespace tarvo_ui::view::db_session::grid {

/// The results element of the inner tab (a table browse or a console).
ui::AnyElement render_db_grid(DbWindow& w, TabId id, InnerId inner);

} // namespace tarvo_ui::view::db_session::grid
