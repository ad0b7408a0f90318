#pragma once

// How an engine spells the engine-specific pieces of SQL: identifier quoting, table
// qualification, literals, placeholders, limit clauses, DROP TABLE and upserts.
// Threading: dialects hold no state and may be shared by any number of threads.

#include "db/core/core/error.hpp"
#include "db/core/core/value.hpp"
#include "db/core/data/crud.hpp"
#include "tarvo-base/result.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo_db_core::sql {

using core::DbError;
using core::Value;
using data::ColumnAssignment;
template <typename T> using DbResult = tarvo_base::Result<T, DbError>;

enum class PlaceholderStyle : std::uint8_t {
    QuestionMark = 0,
    DollarNumbered = 1,
    ColonNumbered = 2,
    AtNumbered = 3
};

/// Double quotes around the identifier, each embedded double quote doubled: the quoting of
/// the default dialect and of every engine that quotes the standard way.
std::string quote_double_quoted_identifier(std::string_view identifier);
/// Backticks around the identifier, each embedded backtick doubled (MySQL, MariaDB).
std::string quote_backtick_identifier(std::string_view identifier);
/// Square brackets around the identifier, each embedded "]" doubled (SQL Server).
std::string quote_bracket_identifier(std::string_view identifier);

class SqlDialect {
public:
    virtual ~SqlDialect() = default;

    virtual std::string quote_identifier(std::string_view identifier) const;
    virtual std::string qualified_table(
        const std::optional<std::string>& schema, std::string_view table) const = 0;
    virtual std::string value_to_literal(const Value& value) const = 0;
    virtual std::string value_to_literal_typed(
        const Value& value, const std::optional<std::string>& declared_type) const;
    /// The value a key column is compared with in a WHERE; untyped unless the engine's
    /// comparison needs the column's type (ClickHouse compares no DateTime with a text).
    virtual std::string key_literal(
        const Value& value, const std::optional<std::string>& declared_type) const
    {
        (void)declared_type;
        return value_to_literal(value);
    }
    virtual std::string escape_string(std::string_view text) const = 0;
    virtual PlaceholderStyle placeholder_style() const { return PlaceholderStyle::QuestionMark; }
    virtual bool supports_returning() const { return false; }
    virtual std::string comparison_column_expr(
        std::string_view column_expr, std::string_view declared_type) const;
    virtual std::string json_filter_expr(std::string_view column, std::string_view op,
        std::string_view value, std::string_view declared_type) const;
    virtual std::string normalize_identifier(std::string_view identifier) const;
    virtual bool supports_row_constructor_in() const { return true; }
    virtual std::string limit_clause(std::uint32_t limit) const;
    virtual std::string limit_offset_clause(std::uint32_t limit, std::uint64_t offset) const;
    virtual std::optional<std::string> select_limit_offset_clause(
        std::optional<std::uint64_t> limit, std::uint64_t offset, bool has_order_by) const;
    virtual bool requires_having_alias_expansion() const { return false; }
    virtual bool supports_drop_cascade() const { return false; }
    virtual DbResult<std::string> drop_table_statement(const std::optional<std::string>& schema,
        std::string_view table, bool if_exists, bool cascade) const;
    virtual std::optional<std::string> build_upsert_statement(
        const std::optional<std::string>& schema, std::string_view table,
        const std::vector<ColumnAssignment>& assignments,
        const std::vector<std::string>& conflict_columns,
        const std::vector<ColumnAssignment>& update_assignments) const = 0;
};

/// The ANSI-style dialect: double-quoted identifiers, single-quoted text, ON CONFLICT upserts.
class DefaultSqlDialect : public SqlDialect {
public:
    std::string qualified_table(
        const std::optional<std::string>& schema, std::string_view table) const override;
    std::string value_to_literal(const Value& value) const override;
    std::string escape_string(std::string_view text) const override;
    std::optional<std::string> build_upsert_statement(const std::optional<std::string>& schema,
        std::string_view table, const std::vector<ColumnAssignment>& assignments,
        const std::vector<std::string>& conflict_columns,
        const std::vector<ColumnAssignment>& update_assignments) const override;

    static const DefaultSqlDialect& instance();
};

/// The text with every apostrophe doubled: the standard escaping inside a quoted literal.
std::string double_apostrophes(std::string_view text);
/// Whether the text is a number as every engine reads one: an optional "+" or "-", ASCII digits
/// with at most one point and a digit on at least one side of it, then optionally "e" or "E", an
/// optional sign and digits; nothing else, no spaces. A decimal's text (which an imported file
/// may fill with anything) goes into a statement only when it is one.
bool is_plain_number(std::string_view text);
/// Literal writing shared by the engine dialects: texts are quoted with the dialect's
/// `escape_string`; a decimal that is no plain number is NULL.
std::string default_value_literal(const SqlDialect& dialect, const Value& value);
/// "X'00ab'" form of bytes.
std::string hex_bytes_literal(const std::vector<std::uint8_t>& bytes);
/// Date-time literal text without quotes: "2024-01-02 03:04:05.250".
std::string date_time_text(const core::DateTime& dt);

/// The ON CONFLICT upsert written with `dialect`'s quoting and literals.
std::optional<std::string> on_conflict_upsert(const SqlDialect& dialect,
    const std::optional<std::string>& schema, std::string_view table,
    const std::vector<ColumnAssignment>& assignments,
    const std::vector<std::string>& conflict_columns,
    const std::vector<ColumnAssignment>& update_assignments);

} // namespace tarvo_db_core::sql
