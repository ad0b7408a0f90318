#pragma once

// The texts of the results grid's column headers and their text sizes, and the width of the
// row numbers' digits, which sizes the row-number column.
// Threading: UI thread only (the text system).

#include "tarvo-db/ops/grid.hpp"
#include "tarvo-state/db_tab/db_grid.hpp"
#include "ui/text_system.hpp"

#include <string>
#include <vector>

namespace tarvo_ui::view::db_session {

/// The grid's text size (a header's name has it), and a header's type label size, px at 100 %.
inline constexpr float GRID_CELL_TEXT = 12.5F;
inline constexpr float GRID_TYPE_TEXT = 10.5F;
/// The text size of the row numbers, px at 100 %.
inline constexpr float GRID_NUMBER_TEXT = 11.5F;

/// The texts a header shows of its column: a time with a zone says that it shows UTC.
std::string header_name(const tarvo_db::GridColumn& column);
std::string header_type(const tarvo_db::GridColumn& column);

/// The width at 100 % of one digit of the row numbers, in the grid's monospaced family.
float number_digit_width(ui::TextSystem& text_system);

} // namespace tarvo_ui::view::db_session
