#pragma once

// Checks a caller's belief about the selected columns against the table's real columns.
// Threading: pure functions over values.

#include "db/sqlite/driver/errors.hpp"
#include "db/sqlite/table_rebuild/alter_types.hpp"
#include "db/sqlite/table_rebuild/capture.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo_db_sqlite::table_rebuild {

DbResult<void> validate_expected_source(std::string const& table,
    std::vector<std::string> const& selected, std::vector<TableAlterExpectedColumn> const& expected,
    std::vector<TableColumnCapture> const& columns);
std::optional<std::string> normalize_type_name(std::string_view text);
std::optional<std::string> normalize_keyword_default(std::string_view text);
std::optional<std::string> outer_parenthesized(std::string_view text);

} // namespace tarvo_db_sqlite::table_rebuild
