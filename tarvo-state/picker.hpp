#pragma once

// How the small searchable lists of the forms filter their rows.
// Threading: plain function; any thread.

#include <string>
#include <string_view>
#include <vector>

namespace tarvo_state::picker {

/// Every word of the query (split at Unicode white space) is a substring of the row's
/// fields joined by spaces, both lower-cased; a query without words matches every row.
bool matches(std::string_view query, const std::vector<std::string>& fields);

} // namespace tarvo_state::picker
