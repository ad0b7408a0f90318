#pragma once

// The database tab's layout: the frame with its connecting and failure screens, the session bar
// and side panel; the main area with its inner tab strip and pane toggles; the pane dividers;
// the toolbar; the filter rows; the query console; the completion list. Each function reads the
// tab's state through the window and draws it; every control hands its action to an operation
// of the session core (db_session/ops.hpp).
// Threading: UI thread only.

#include "tarvo-ui/view/db_session/ops.hpp"
#include "ui/element.hpp"

namespace tarvo_ui::view::db_session {

/// The value a pane divider drag carries: 0 the object tree's, 1 the side panel's, 2 the
/// console editor's divider.
struct PaneDrag {
    std::uint8_t side = 0;
};

} // namespace tarvo_ui::view::db_session

namespace tarvo_ui::view::db_session::client {

/// The whole content of a database tab; `panel_allowed` is false in a workspace pane.
ui::AnyElement render_db_client(DbWindow& w, TabId id, bool panel_allowed, float content_width);
/// The middle column of a connected tab.
ui::AnyElement render_db_main(DbWindow& w, TabId id, float content_width);
ui::AnyElement render_db_toolbar(DbWindow& w, TabId id);
ui::AnyElement render_db_console(DbWindow& w, TabId id, InnerId inner, float main_width);
/// The completion popup, 420 wide, for the host to place.
ui::AnyElement render_db_ac_list(DbWindow& w, TabId id, const Autocomplete& list);
/// One labelled field of a table browse (WHERE or ORDER BY), with the completion popup under
/// it when the list is this field's.
ui::AnyElement render_db_field(DbWindow& w, TabId id, std::string_view label, AcTarget target,
    const Input& input, float label_width, float row_width, const Autocomplete* list);
/// A divider between two panes; dragging it resizes the pane of its side.
ui::AnyElement pane_divider(DbWindow& w, std::uint8_t side);
/// A small upper-case caption in muted bold type.
ui::Div label_caps(const components::Look& look, std::string_view text);

} // namespace tarvo_ui::view::db_session::client
