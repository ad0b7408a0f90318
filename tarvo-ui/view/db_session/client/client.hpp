#pragma once

// The database tab's layout: the frame with its connecting and failure screens, the session bar
// and side panel; the main area with its inner tab strip and pane toggles; the pane dividers;
// the toolbar; the filter rows; the query console; the completion list. The `render_db_*`
// controllers fill each builder's data from the tab and its actions with operations of the
// session core (db_session/ops.hpp); the builders see only the look, the data and the actions.
// Threading: UI thread only.

#include "tarvo-ui/view/db_session/ops.hpp"
#include "ui/element.hpp"

#include <functional>
#include <optional>
#include <string>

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
/// The source row of a CloudWatch Logs console (its log groups, mode and window); none for a
/// console of another engine.
std::optional<ui::AnyElement> render_db_console_source(DbWindow& w, TabId id, InnerId inner);
/// The log-group picker of the shown console, while it is open.
std::optional<ui::AnyElement> render_db_source_picker(DbWindow& w, TabId id);
/// Opens the log-group picker of a console at a window point (px at 100 %).
void db_open_source_picker(DbWindow& w, TabId id, InnerId inner, ui::Point at);
/// Ticks a log group for the console's statements, or unticks it.
void db_toggle_log_group(DbWindow& w, TabId id, InnerId inner, const std::string& group);
void db_set_log_groups(DbWindow& w, TabId id, InnerId inner, std::vector<std::string> groups);
/// The query mode of the console's statements: "cwli", "ppl" or "sql".
void db_set_log_mode(DbWindow& w, TabId id, InnerId inner, std::string mode);
/// What the completion popup lists, and the connection its tables belong to.
struct CompletionData {
    Autocomplete list;
    std::string database_label;
    std::string connection_name;
};
/// The completion popup, 420 wide, for the host to place; a press on an item picks it.
ui::AnyElement completion_popup(const components::Look& look, const CompletionData& data,
    const std::function<void(ui::App&, std::size_t item)>& pick);
ui::AnyElement render_db_ac_list(DbWindow& w, TabId id, const Autocomplete& list);

/// A labelled field of a table browse; the completion popup goes under its caret.
struct FieldData {
    std::string label;
    Input input;
    float label_width = 0;
    float row_width = 0;
    std::size_t caret_column = 0;
};
ui::AnyElement filter_field(
    const components::Look& look, const FieldData& data, std::optional<ui::AnyElement> list);
/// One labelled field of a table browse (WHERE or ORDER BY), with the completion popup under
/// it when the list is this field's.
ui::AnyElement render_db_field(DbWindow& w, TabId id, std::string_view label, AcTarget target,
    const Input& input, float label_width, float row_width, const Autocomplete* list);
/// A divider between two panes; dragging it resizes the pane of its side.
ui::AnyElement pane_divider(const components::Look& look, std::uint8_t side);
/// A small upper-case caption in muted bold type.
ui::Div label_caps(const components::Look& look, std::string_view text);

} // namespace tarvo_ui::view::db_session::client
