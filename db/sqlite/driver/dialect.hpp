#pragma once

// SQLite's SQL dialect: identifier quoting, inline literals of cell values, limits and upserts.
// Threading: stateless; safe from any thread.

#include "db/sqlite/driver/records.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo_db_sqlite {

class SqliteDialect {
public:
    static std::string quote_identifier(std::string_view name);
    static std::string qualified_table(
        std::optional<std::string> const& schema, std::string_view table);
    /// Never fails; NaN and infinities become NULL.
    static std::string value_to_literal(Value const& value);
    static std::string escape_string(std::string_view text);
    static bool supports_returning() { return true; }
    static std::string limit_clause(std::uint64_t n);
    static std::string limit_offset_clause(std::uint64_t n, std::uint64_t m);
    static std::optional<std::string> build_upsert_statement(std::string_view table,
        std::vector<ColumnAssignment> const& columns, std::vector<std::string> const& keys,
        std::vector<ColumnAssignment> const& updates);
};

/// RFC 3339 UTC text with +00:00, the fraction only when needed (3, 6 or 9 digits).
std::string format_date_time(DateTimeValue const& value);
std::string format_date(DateValue const& value);
std::string format_time(TimeValue const& value);
/// Shortest round-trip digits in positional notation.
std::string format_float(double value);

} // namespace tarvo_db_sqlite
