#pragma once

// The object tree sidebar of a database tab: the tree toolbar, the filter, the rows of the tree
// (built only while in view) and the "New query console" footer.
// Threading: UI thread only.

#include "tarvo-ui/view/db_session/ops.hpp"
#include "ui/element.hpp"

namespace tarvo_ui::view::db_session::tree {

/// The sidebar, `db_sidebar_width` wide, with the toolbar the frame gives it above the filter.
ui::AnyElement render_db_sidebar(DbWindow& w, TabId id, ui::AnyElement toolbar);

} // namespace tarvo_ui::view::db_session::tree
