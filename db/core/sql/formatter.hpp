#pragma once

// Lays out one SQL statement: clauses on their own lines, their items indented by two
// spaces, reserved words in upper case, short parenthesised groups kept on one line.
// Threading: pure function.

#include <string>
#include <string_view>

namespace tarvo_db_core::sql {

/// Formats `statement`; text inside quotes and comments is kept as written.
std::string format_sql(std::string_view statement);

} // namespace tarvo_db_core::sql
