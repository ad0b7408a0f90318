#pragma once

// The SQL grammar parser used by the editor services.
// Threading: each call makes its own parser; any thread.

#include "db/core/src/query/language_service.hpp"

#include <string_view>
#include <vector>

namespace tarvo_db_core::query {

/// One diagnostic per syntax error node or missing token the parser reports.
std::vector<EditorDiagnostic> sql_syntax_diagnostics(std::string_view text);

} // namespace tarvo_db_core::query
