#pragma once

// How SQL Server spells SQL: bracketed names (an embedded "]" doubled), N'' texts with the
// apostrophe doubled (T-SQL has no backslash escapes, so nothing else can end a literal),
// 0x bytes, 1 and 0 for booleans, date-times in the ISO 8601 form every DATEFORMAT reads,
// decimals only when they are plain numbers (else NULL), arrays, documents and object ids as
// the N'' text of their tagged JSON, OFFSET/FETCH paging, aggregates written again in HAVING,
// and no upsert.
// Threading: stateless.

#include "db/core/sql/dialect.hpp"

namespace tarvo_db_mssql::driver {

class MssqlDialect : public tarvo_db_core::sql::SqlDialect {
public:
    std::string quote_identifier(std::string_view identifier) const override;
    std::string qualified_table(
        const std::optional<std::string>& schema, std::string_view table) const override;
    /// "[database].[schema].[table]", or "[database]..[table]" without a schema; without a
    /// database, `qualified_table`.
    std::string qualified_table_in(const std::optional<std::string>& database,
        const std::optional<std::string>& schema, std::string_view table) const;
    std::string value_to_literal(const tarvo_db_core::core::Value& value) const override;
    std::string escape_string(std::string_view text) const override;
    tarvo_db_core::sql::PlaceholderStyle placeholder_style() const override
    {
        return tarvo_db_core::sql::PlaceholderStyle::AtNumbered;
    }
    bool supports_row_constructor_in() const override { return false; }
    std::string limit_clause(std::uint32_t limit) const override;
    std::string limit_offset_clause(std::uint32_t limit, std::uint64_t offset) const override;
    std::optional<std::string> select_limit_offset_clause(
        std::optional<std::uint64_t> limit, std::uint64_t offset, bool has_order_by) const override;
    /// HAVING cannot name a select-list alias: the aggregate is written again.
    bool requires_having_alias_expansion() const override { return true; }
    /// T-SQL has no INSERT ... ON CONFLICT: no upsert statement is written.
    std::optional<std::string> build_upsert_statement(const std::optional<std::string>&,
        std::string_view, const std::vector<tarvo_db_core::data::ColumnAssignment>&,
        const std::vector<std::string>&,
        const std::vector<tarvo_db_core::data::ColumnAssignment>&) const override
    {
        return std::nullopt;
    }

    static const MssqlDialect& instance();
};

} // namespace tarvo_db_mssql::driver
