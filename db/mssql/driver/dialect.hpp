#pragma once

// How SQL Server spells SQL: bracketed names (an embedded "]" doubled), N'' texts with the
// apostrophe doubled (T-SQL has no backslash escapes, so nothing else can end a literal),
// 0x bytes, 1 and 0 for booleans, date-times in the ISO 8601 form every DATEFORMAT reads,
// OFFSET/FETCH paging and MERGE upserts.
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
    std::optional<std::string> build_upsert_statement(const std::optional<std::string>& schema,
        std::string_view table,
        const std::vector<tarvo_db_core::data::ColumnAssignment>& assignments,
        const std::vector<std::string>& conflict_columns,
        const std::vector<tarvo_db_core::data::ColumnAssignment>& update_assignments)
        const override;

    static const MssqlDialect& instance();
};

} // namespace tarvo_db_mssql::driver
