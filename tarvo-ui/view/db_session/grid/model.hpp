#pragma once

// The results grid's model (tarvo-state/db_tab/db_grid.hpp) under the names the grid's views use.
// Threading: pure functions over plain values; any thread.

#include "tarvo-state/db_tab/db_grid.hpp"

namespace tarvo_ui::view::db_session::grid {

using tarvo_state::db_grid::column_widths;
using tarvo_state::db_grid::Edits;
using tarvo_state::db_grid::filter_text;
using tarvo_state::db_grid::filter_values;
using tarvo_state::db_grid::Filters;
using tarvo_state::db_grid::grid_move;
using tarvo_state::db_grid::GridPos;
using tarvo_state::db_grid::Move;
using tarvo_state::db_grid::NewRows;
using tarvo_state::db_grid::next_order;
using tarvo_state::db_grid::NO_CELL;
using tarvo_state::db_grid::page_count;
using tarvo_state::db_grid::page_lengths;
using tarvo_state::db_grid::page_size_rows;
using tarvo_state::db_grid::PageLengths;
using tarvo_state::db_grid::reveal_offset;
using tarvo_state::db_grid::row_changes;
using tarvo_state::db_grid::rows_in_scope;
using tarvo_state::db_grid::screen_rows;
using tarvo_state::db_grid::ScreenRow;
using tarvo_state::db_grid::shown;
using tarvo_state::db_grid::Shown;
using tarvo_state::db_grid::shown_range;
using tarvo_state::db_grid::ShownKey;
using tarvo_state::db_grid::Sorted;
using tarvo_state::db_grid::sorted_column;
using tarvo_state::db_grid::visible_columns;

} // namespace tarvo_ui::view::db_session::grid
