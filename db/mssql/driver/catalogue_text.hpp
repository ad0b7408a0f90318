#pragma once

// The pieces catalogue statements are written from and the lenient reading of their cells: a
// text cell is text or missing, a flag is a non-zero integer or a true bit, anything else is
// missing. Catalogue reads never fail on a cell of an unexpected kind.
// Threading: pure functions; any thread.

#include "db/core/query/types.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarvo_db_mssql::driver::catalogue {

/// "[name]" with every "]" doubled: a database, schema or object name in a statement.
std::string bracketed(std::string_view name);
/// The text between single quotes with every "'" doubled; N'' when it holds characters
/// beyond ASCII, which a plain literal would lose to the database's code page.
std::string name_literal(std::string_view text);

std::optional<std::string> text_cell(const tarvo_db_core::query::Row& row, std::size_t i);
bool flag_cell(const tarvo_db_core::query::Row& row, std::size_t i);
/// An integer cell; 0 when missing or of another kind.
std::int64_t number_cell(const tarvo_db_core::query::Row& row, std::size_t i);

} // namespace tarvo_db_mssql::driver::catalogue
