#pragma once

// The static description each driver publishes, filter operators, query languages and the
// engine-neutral SQL statement splitter.
// Threading: metadata statics are immutable after their one-time build; functions are pure.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarvo_db_core::driver {

/// 64-bit capability set of a driver.
using CapabilitySet = std::uint64_t;
/// Bit 4: the engine requires a password.
inline constexpr CapabilitySet requires_password_capability = 1u << 4;

enum class WhereOperator : std::uint8_t {
    Eq,
    Ne,
    Gt,
    Gte,
    Lt,
    Lte,
    Like,
    ILike,
    Regex,
    Null,
    In,
    NotIn,
    Contains,
    Overlap,
    ContainsAll,
    ContainsAny,
    Size,
    And,
    Or,
    Not,
};
inline constexpr std::size_t where_operator_count = 20;

/// The operator's name ("Eq", "NotIn", ...).
const char* where_operator_name(WhereOperator op);
/// The operator's SQL text ("=", "IS NULL", "@>", ...).
const char* sql_symbol(WhereOperator op);

enum class QueryLanguageKind : std::uint8_t {
    Sql,
    CloudWatchLogsInsightsQl,
    OpenSearchPpl,
    OpenSearchSql,
    MongoQuery,
    RedisCommands,
    Cypher,
    InfluxQuery,
    Flux,
    Cql,
    Lua,
    Python,
    Bash,
    Custom,
};

/// The language of an engine's editor text; `Custom` carries a language name.
struct QueryLanguage {
    QueryLanguageKind kind = QueryLanguageKind::Sql;
    std::string custom_name;

    static QueryLanguage sql() { return {}; }
    static QueryLanguage custom(std::string name)
    {
        return { QueryLanguageKind::Custom, std::move(name) };
    }

    /// The variant name; Custom as Custom("name") with the name quoted and escaped.
    std::string text() const;

    /// Statement texts of `text` cut by the SQL rules, trimmed, empty ones dropped.
    static std::vector<std::string> split_statements(std::string_view text);
    static std::size_t statement_count(std::string_view text);

    bool operator==(const QueryLanguage&) const = default;
};

struct QueryCapabilities {
    std::vector<std::uint8_t> languages; // QueryLanguageKind codes
    std::vector<WhereOperator> where_operators;
    std::uint32_t parameter_limit = 0;
    bool supports_explain = false;
    bool supports_transactions = false;
    bool supports_multiple_statements = false;
};

struct TransactionSupport {
    std::vector<std::uint8_t> isolation_levels;
    std::uint8_t default_isolation = 255;
    bool supports_savepoints = false;
    bool supports_read_only = false;
    bool supports_deferrable = false;
    bool autocommit_default = true;
    bool enforces_read_only = false;
};

struct EngineLimits {
    std::uint32_t max_bind_parameters = 0;
    std::uint32_t max_identifier_length = 0;
    std::uint64_t max_value_length = 0;
    std::uint32_t max_columns = 0;
};

/// Editor settings of a driver's custom query language.
struct CustomLanguageSettings {
    /// The language whose highlighting the editor borrows.
    std::string base_language;
    /// The text a new editor of the language starts with.
    std::string starter_text;
    std::string line_comment;
    bool operator==(const CustomLanguageSettings&) const = default;
};

struct DriverMetadata {
    std::string id;
    std::string name;
    std::string description;
    std::string uri_scheme;
    std::optional<std::string> default_schema;
    std::optional<std::string> short_label;
    std::optional<QueryCapabilities> query;
    /// Set for a driver whose query language is a custom one.
    std::optional<CustomLanguageSettings> custom_language;
    CapabilitySet capabilities = 0;
    std::vector<std::pair<std::string, std::string>> ssl_modes;
    std::optional<std::uint16_t> default_port;
    std::optional<TransactionSupport> transactions;
    std::optional<EngineLimits> limits;
    std::uint32_t batch_rows = 0;
    bool file_based = false;
    bool cloud_based = false;
};

/// A pair of byte offsets into a text, end exclusive.
struct StatementRange {
    std::size_t start = 0;
    std::size_t end = 0;
    bool operator==(const StatementRange&) const = default;
};

/// The statements of `text` in order; never empty (the last range runs to the end).
/// Quotes, literals, dollar quotes and comments that never close swallow the rest.
std::vector<StatementRange> sql_statement_ranges(std::string_view text);

/// Trims Unicode white space from both ends.
std::string_view trim_unicode(std::string_view text);

} // namespace tarvo_db_core::driver

namespace tarvo_db_core {

/// `text` shortened to at most `budget` bytes (>= 3), cut at a character boundary, "..." added.
std::string truncate_string_safe(std::string_view text, std::size_t budget);

} // namespace tarvo_db_core
