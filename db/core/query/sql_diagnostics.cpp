/*
 * Answers a request for editor diagnostics by passing the text unchanged to the syntax check.
 */
#include "db/core/query/language_service.hpp"
#include "db/core/query/sql_parser.hpp"

namespace tarvo_db_core::query {

std::vector<EditorDiagnostic> SqlLanguageService::editor_diagnostics(std::string_view text) const
{
    return sql_syntax_diagnostics(text);
}

} // namespace tarvo_db_core::query
