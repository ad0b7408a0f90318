#pragma once

// Statement splitting of request texts.
// Threading: pure.

#include <string>
#include <string_view>
#include <vector>

namespace tarvo_db_sqlite::driver {

/// Splits at ';' outside quotes, comments and trigger bodies; empty pieces are left out.
std::vector<std::string> split_sql_statements(std::string_view text);
/// Splits where SQLite itself judges a statement complete (so trigger bodies stay whole);
/// pieces holding no statement are left out, the rest trimmed.
std::vector<std::string> split_complete_statements(std::string_view text);
/// True when the fragment holds something besides white space, comments, BOMs and ';'.
bool sqlite_fragment_has_statement(std::string_view text);
/// Skips leading white space and comments; an unterminated comment leaves nothing.
std::string_view strip_leading_comments(std::string_view text);

} // namespace tarvo_db_sqlite::driver
