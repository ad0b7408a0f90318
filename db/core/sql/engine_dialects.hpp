#pragma once

// The dialects of the PostgreSQL, MySQL/MariaDB and SQLite engines. Literals are written
// so that no text from user data can leave its quotes under any server setting.
// Threading: stateless; shared by any number of threads.

#include "db/core/sql/dialect.hpp"

namespace tarvo_db_core::sql {

/// Double-quoted names; texts holding a backslash are written as E'' strings so that the
/// literal reads the same whatever standard_conforming_strings says.
class PostgresDialect : public SqlDialect {
public:
    std::string qualified_table(
        const std::optional<std::string>& schema, std::string_view table) const override;
    std::string value_to_literal(const Value& value) const override;
    std::string value_to_literal_typed(
        const Value& value, const std::optional<std::string>& declared_type) const override;
    std::string escape_string(std::string_view text) const override;
    PlaceholderStyle placeholder_style() const override { return PlaceholderStyle::DollarNumbered; }
    bool supports_returning() const override { return true; }
    std::string comparison_column_expr(
        std::string_view column_expr, std::string_view declared_type) const override;
    std::string json_filter_expr(std::string_view column, std::string_view op,
        std::string_view value, std::string_view declared_type) const override;
    bool supports_drop_cascade() const override { return true; }
    std::optional<std::string> build_upsert_statement(const std::optional<std::string>& schema,
        std::string_view table, const std::vector<ColumnAssignment>& assignments,
        const std::vector<std::string>& conflict_columns,
        const std::vector<ColumnAssignment>& update_assignments) const override;
    static const PostgresDialect& instance();
};

/// Backtick-quoted names; texts holding a backslash or NUL are written as hexadecimal
/// utf8mb4 strings, so NO_BACKSLASH_ESCAPES cannot change what a literal means.
class MysqlDialect : public SqlDialect {
public:
    std::string quote_identifier(std::string_view identifier) const override;
    std::string qualified_table(
        const std::optional<std::string>& schema, std::string_view table) const override;
    std::string value_to_literal(const Value& value) const override;
    /// A FLOAT key is compared as a FLOAT: the double read from the server is not the single
    /// the column holds (0.1 is not the float nearest 0.1).
    std::string key_literal(
        const Value& value, const std::optional<std::string>& declared_type) const override;
    std::string escape_string(std::string_view text) const override;
    std::optional<std::string> build_upsert_statement(const std::optional<std::string>& schema,
        std::string_view table, const std::vector<ColumnAssignment>& assignments,
        const std::vector<std::string>& conflict_columns,
        const std::vector<ColumnAssignment>& update_assignments) const override;
    static const MysqlDialect& instance();
};

/// Double-quoted names; a table is never qualified (attached databases are the schema).
/// Values are written inline: booleans as 1 and 0, date-times in RFC 3339 with +00:00, texts
/// holding NUL as a cast of their bytes, infinities as out-of-range reals.
class SqliteDialect : public SqlDialect {
public:
    std::string qualified_table(
        const std::optional<std::string>& schema, std::string_view table) const override;
    std::string value_to_literal(const Value& value) const override;
    std::string escape_string(std::string_view text) const override;
    bool supports_returning() const override { return true; }
    bool supports_row_constructor_in() const override { return false; }
    std::optional<std::string> build_upsert_statement(const std::optional<std::string>& schema,
        std::string_view table, const std::vector<ColumnAssignment>& assignments,
        const std::vector<std::string>& conflict_columns,
        const std::vector<ColumnAssignment>& update_assignments) const override;
    static const SqliteDialect& instance();
};

/// Amazon Redshift: double-quoted names, apostrophes doubled and nothing else escaped,
/// dollar-numbered placeholders. Instants are written in RFC 3339 with +00:00, arrays as the
/// quoted text of their bracketed element literals.
class RedshiftDialect : public SqlDialect {
public:
    std::string qualified_table(
        const std::optional<std::string>& schema, std::string_view table) const override;
    std::string value_to_literal(const Value& value) const override;
    std::string escape_string(std::string_view text) const override;
    PlaceholderStyle placeholder_style() const override { return PlaceholderStyle::DollarNumbered; }
    std::optional<std::string> build_upsert_statement(const std::optional<std::string>&,
        std::string_view, const std::vector<ColumnAssignment>&, const std::vector<std::string>&,
        const std::vector<ColumnAssignment>&) const override
    {
        return std::nullopt;
    }
    static const RedshiftDialect& instance();
};

/// ClickHouse: backtick-quoted names and single-quoted texts, both escaped with backslashes
/// (a backslash doubled first, then the quote character escaped), so that no name or text can
/// leave its quotes. Decimals are written with every digit (toDecimal128, or a cast to the
/// column's type). Given the column's type, an instant goes as toDateTime or toDateTime64 of
/// its UTC text, and a date, UUID or address as a cast to the column's type.
/// Identifiers keep their case; there is no upsert.
class ClickHouseDialect : public SqlDialect {
public:
    std::string quote_identifier(std::string_view identifier) const override;
    std::string qualified_table(
        const std::optional<std::string>& schema, std::string_view table) const override;
    std::string value_to_literal(const Value& value) const override;
    std::string value_to_literal_typed(
        const Value& value, const std::optional<std::string>& declared_type) const override;
    std::string key_literal(
        const Value& value, const std::optional<std::string>& declared_type) const override
    {
        return value_to_literal_typed(value, declared_type);
    }
    std::string escape_string(std::string_view text) const override;
    std::string normalize_identifier(std::string_view identifier) const override
    {
        return std::string(identifier);
    }
    std::optional<std::string> build_upsert_statement(const std::optional<std::string>&,
        std::string_view, const std::vector<ColumnAssignment>&, const std::vector<std::string>&,
        const std::vector<ColumnAssignment>&) const override
    {
        return std::nullopt;
    }
    static const ClickHouseDialect& instance();
};

/// An instant in RFC 3339 with the offset +00:00 and 0, 3, 6 or 9 fraction digits.
std::string rfc3339_utc_text(const core::DateTime& dt);

} // namespace tarvo_db_core::sql
