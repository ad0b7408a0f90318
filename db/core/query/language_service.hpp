#pragma once

// What a connection's language service answers about editor text: acceptability,
// dangerous statements, diagnostics, execution classification and code actions.
// Threading: services are stateless statics; any thread.

#include "db/core/driver/capabilities.hpp"
#include "db/core/query/execution_classification.hpp"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo_db_core::query {

class SchemaColumns {
public:
    virtual ~SchemaColumns() = default;
    /// Columns of the table under its lower-case key ("table" or "schema.table"), or null.
    virtual const std::set<std::string>* columns_of(std::string_view table_key) const = 0;
};

class NoSchemaColumns : public SchemaColumns {
public:
    const std::set<std::string>* columns_of(std::string_view) const override { return nullptr; }
};

struct CodeAction {
    std::string title;
    std::string replacement;
    std::size_t start = 0;
    std::size_t end = 0;
};

enum class DiagnosticSeverity : std::uint8_t { Error = 0, Warning = 1 };

struct EditorDiagnostic {
    std::string message;
    std::uint32_t start_line = 0;
    std::uint32_t start_column = 0;
    std::uint32_t end_line = 0;
    std::uint32_t end_column = 0;
    DiagnosticSeverity severity = DiagnosticSeverity::Error;
};

/// A finding of `validate`, filled by the engines' services that produce one. With
/// `expected_language` set the text was rejected as written in another language (the
/// language named is the one the editor expects); otherwise the text is invalid.
struct Diagnostic {
    std::string message;
    std::optional<std::size_t> offset;
    std::optional<std::string> hint {};
    std::optional<driver::QueryLanguage> expected_language {};
};

enum class DangerousOperation : std::uint8_t {
    DeleteWithoutWhere,
    UpdateWithoutWhere,
    Truncate,
    Drop,
    Alter,
    MultiStatement,
    DeleteManyEmptyFilter,
    UpdateManyEmptyFilter,
    DropCollection,
    DropDatabase,
    AggregateOutput,
    FlushAll,
    FlushDb,
    DeleteKeys,
    KeysScan,
};

class LanguageService {
public:
    virtual ~LanguageService() = default;
    virtual std::optional<Diagnostic> validate(std::string_view text) const = 0;
    virtual std::optional<DangerousOperation> detect_dangerous(std::string_view text) const = 0;
    virtual std::vector<EditorDiagnostic> editor_diagnostics(std::string_view text) const = 0;
    virtual std::optional<ExecutionClassification> classify_execution(std::string_view) const
    {
        return std::nullopt;
    }
    virtual std::vector<CodeAction> code_actions(std::string_view text, std::size_t cursor) const
    {
        NoSchemaColumns none;
        return code_actions_with_schema(text, cursor, none);
    }
    virtual std::vector<CodeAction> code_actions_with_schema(
        std::string_view, std::size_t, const SchemaColumns&) const
    {
        return {};
    }
};

/// The generic SQL service: dangerous-statement detection; diagnostics come from the parser.
class SqlLanguageService : public LanguageService {
public:
    std::optional<Diagnostic> validate(std::string_view) const override { return std::nullopt; }
    std::optional<DangerousOperation> detect_dangerous(std::string_view text) const override;
    std::vector<EditorDiagnostic> editor_diagnostics(std::string_view text) const override;
    std::vector<CodeAction> code_actions_with_schema(
        std::string_view text, std::size_t cursor, const SchemaColumns& columns) const override;
    static const SqlLanguageService& instance();
};

/// The SQL Server service (also the behaviour of the MySQL/MariaDB one): no diagnostics.
class TSqlLanguageService : public LanguageService {
public:
    std::optional<Diagnostic> validate(std::string_view) const override { return std::nullopt; }
    std::optional<DangerousOperation> detect_dangerous(std::string_view text) const override;
    std::vector<EditorDiagnostic> editor_diagnostics(std::string_view) const override { return {}; }
    static const TSqlLanguageService& instance();
};

std::optional<DangerousOperation> detect_dangerous_sql(std::string_view text);
std::optional<DangerousOperation> detect_dangerous_single(std::string_view statement);
std::string_view strip_leading_comments(std::string_view text);
std::string_view skip_cte_prefix(std::string_view lower_statement);
bool contains_where_clause(std::string_view lower_statement);
std::string strip_single_quoted_literals(std::string_view text);
bool contains_keyword_token(std::string_view text, std::string_view word);
bool aggregate_writes_output(std::string_view text);
bool is_empty_filter(std::string_view text_after_paren);

/// How risky running `text` in `language` is; never fails, unknown text is Write.
ExecutionClassification classify_query_for_language_with_service(
    const driver::QueryLanguage& language, std::string_view text, const LanguageService* service);

} // namespace tarvo_db_core::query
