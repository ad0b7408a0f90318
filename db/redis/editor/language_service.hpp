#pragma once

// The editor services of a Redis console: SQL typed where a Redis command is expected, lines
// that cannot be split into arguments, wrong argument counts of the common commands, and the
// commands that may destroy data or stall the server.
// Threading: stateless; any thread.

#include "db/core/query/language_service.hpp"

namespace tarvo_db_redis::editor {

namespace query = tarvo_db_core::query;

class RedisLanguageService final : public query::LanguageService {
public:
    /// Valid (nothing), SQL (a diagnostic with the expected language set), or a line that
    /// does not split (a diagnostic with a hint).
    std::optional<query::Diagnostic> validate(std::string_view text) const override;
    std::optional<query::DangerousOperation> detect_dangerous(std::string_view text) const override;
    std::vector<query::EditorDiagnostic> editor_diagnostics(std::string_view text) const override;
    static const RedisLanguageService& instance();
};

/// The trimmed, lower-cased text begins with "select ", "insert ", "update " or "delete ".
bool looks_like_sql(std::string_view text);

} // namespace tarvo_db_redis::editor
