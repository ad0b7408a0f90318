#pragma once

// What the DynamoDB editor knows of a text: PartiQL (by its first word) or a JSON command
// envelope. An UPDATE or DELETE without the word WHERE, and every compact update or delete
// envelope, asks for confirmation; reads, writes and deletes are told apart for the read-only
// and confirmation policies; a broken envelope is underlined whole.
// Threading: stateless; any thread.

#include "db/core/query/language_service.hpp"

#include <string_view>

namespace tarvo_db_dynamodb::query_parser {

namespace query = tarvo_db_core::query;

/// The word WHERE between white space (or the text's ends), in any letter case, anywhere.
bool partiql_has_where(std::string_view text);

class DynamoLanguageService : public query::LanguageService {
public:
    std::optional<query::Diagnostic> validate(std::string_view) const override
    {
        return std::nullopt;
    }
    std::optional<query::DangerousOperation> detect_dangerous(std::string_view text) const override;
    std::vector<query::EditorDiagnostic> editor_diagnostics(std::string_view text) const override;
    std::optional<query::ExecutionClassification> classify_execution(
        std::string_view text) const override;

    static const DynamoLanguageService& instance();
};

} // namespace tarvo_db_dynamodb::query_parser
