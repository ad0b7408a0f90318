#pragma once

// The structure editor's tree of the table: the table row, then the columns, keys, foreign keys
// and indexes groups with their counts and items (the primary key heads the indexes), each row
// selecting what the form edits. Only the rows in sight are built.
// Threading: UI thread only.

#include "tarvo-ui/view/db_session/modify/render.hpp"

namespace tarvo_ui::view::db_session::modify {

/// A name, type or statement text on one line, cut with "…" when it does not fit.
ui::Div modify_mono(const components::Look& look, std::string text, float size, ui::Hsla colour);

/// The detail text of a column row: its type, " (auto increment)" when it counts by itself and
/// " = {default}" when it has a default.
std::string column_detail(const tarvo_db_core::sql::ddl::ColumnSpec& c);

ui::AnyElement render_modify_tree(
    const components::Look& look, const ModifyData& d, const ModifyActions& a);

} // namespace tarvo_ui::view::db_session::modify
