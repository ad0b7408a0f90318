#pragma once

// What the MongoDB console asks about the statement being edited: is it valid, is it
// dangerous enough to confirm, where is its error, and how does it classify before it runs.
// Threading: stateless; any thread.

#include "db/core/query/language_service.hpp"
#include "db/mongodb/query_parser/query_parser.hpp"

#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>

namespace tarvo_db_mongodb::language_service {

namespace query = tarvo_db_core::query;

class MongoLanguageService : public query::LanguageService {
public:
    std::optional<query::Diagnostic> validate(std::string_view text) const override;
    /// Scripts that may write; deleteMany and updateMany with an empty filter; drops;
    /// aggregations with an output stage.
    std::optional<query::DangerousOperation> detect_dangerous(std::string_view text) const override;
    std::vector<query::EditorDiagnostic> editor_diagnostics(std::string_view text) const override;
    /// A script: Read when its scan finds no write, else Destructive. A statement that parses:
    /// the classification its operation runs under. Otherwise none.
    std::optional<query::ExecutionClassification> classify_execution(
        std::string_view text) const override;

    static const MongoLanguageService& instance();
};

/// The error of a statement placed in it, or none when it parses.
std::optional<query_parser::MongoParseError> parse_shell_syntax_positional(std::string_view text);
/// (line, column) of a byte offset; columns count characters.
std::pair<std::uint32_t, std::uint32_t> byte_offset_to_position(
    std::string_view text, std::size_t offset);

} // namespace tarvo_db_mongodb::language_service
