#pragma once

// The object tree sidebar of a database tab, in the least form the tab's frame needs until the
// tree itself is drawn: the tree filter and one row per object, a click opening it as a browse.
// Threading: UI thread only.

#include "tarvo-ui/view/db_session/ops.hpp"
#include "ui/element.hpp"

namespace tarvo_ui::view::db_session::tree {

/// The sidebar, `db_sidebar_width` wide.
ui::AnyElement render_db_sidebar(DbWindow& w, TabId id);

} // namespace tarvo_ui::view::db_session::tree
