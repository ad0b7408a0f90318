#pragma once

// Pieces that the rows of keys, columns and indexes share wherever a database tab draws them
// (the object tree, the Structure panel, the structure editor), so that they read the same
// everywhere: the index glyph.
// Threading: UI thread only.

#include "tarvo-ui/view/components/look.hpp"
#include "ui/element.hpp"

namespace tarvo_ui::view::db_session {

/// The glyph of an index row: an italic "i" at 12 px, weight 600, in foreground.secondary,
/// centred in a box 13 wide that neither grows nor shrinks.
ui::Div index_glyph(const components::Look& look);

} // namespace tarvo_ui::view::db_session
