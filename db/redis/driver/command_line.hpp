#pragma once

// The console text of one Redis command split into its arguments: comment lines dropped,
// trailing semicolons removed, quotes and backslash escapes honoured (an escape keeps the
// next character as it is: backslash n is the letter n; "" is an empty argument), and inside
// double quotes \xNN is the byte NN in hexadecimal, so that a key name that is not UTF-8 can be
// typed. The whole text is one command.
// Threading: pure functions.

#include "db/core/core/error.hpp"
#include "db/core/query/language_service.hpp"
#include "tarvo-base/result.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace tarvo_db_redis::driver {

/// The arguments of the command, possibly none; `DbError::Query` for a dangling escape or an
/// unterminated quote.
tarvo_base::Result<std::vector<std::string>, tarvo_db_core::core::DbError> parse_command(
    std::string_view text);

/// Line 0 from column 0 to the length of the first line in characters (at least 1).
struct FirstLineRange {
    std::uint32_t start_line = 0;
    std::uint32_t start_column = 0;
    std::uint32_t end_line = 0;
    std::uint32_t end_column = 1;
};
FirstLineRange redis_first_line_range(std::string_view text);

} // namespace tarvo_db_redis::driver
