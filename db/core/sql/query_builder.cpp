/*
 * Turns row inserts, patches, deletes and identities into single-line SQL statements without a
 * closing semicolon. Update, delete and select all get their condition from build_where_clause and
 * give no statement when it gives none, so they are never built without key columns in WHERE. An
 * insert or update with no assignments gives no statement either. Callers therefore have to check
 * the result before using it.
 */
#include "db/core/sql/query_builder.hpp"

#include "db/core/sql/dialect.hpp"

namespace tarvo_db_core::sql {

namespace {

    // If the dialect has no RETURNING, the wish for it is dropped without an error, so a caller
    // that passed true cannot count on getting the row back from the statement.
    std::string returning_suffix(const SqlDialect& dialect, bool returning)
    {
        return returning && dialect.supports_returning() ? " RETURNING *" : "";
    }

} // namespace

std::optional<std::string> SqlQueryBuilder::build_where_clause(
    const SqlDialect& dialect, const data::RecordIdentity& identity)
{
    const auto* key = std::get_if<data::RecordIdentity::Key>(&identity.form);
    // Columns and values are paired by position in the loop below, so unequal lengths have to be
    // refused before it starts.
    if (!key || key->columns.empty() || key->columns.size() != key->values.size())
        return std::nullopt;
    std::string out;
    for (std::size_t i = 0; i < key->columns.size(); ++i) {
        auto q = dialect.quote_identifier(key->columns[i]);
        // The list of types may be shorter than the list of columns; a column without an entry is
        // passed on with no type.
        const std::optional<std::string> type
            = i < key->types.size() ? key->types[i] : std::nullopt;
        // Null needs IS NULL because "= NULL" matches no row. Key columns a and b with the values
        // 7 and null give a = 7 AND b IS NULL, apart from the dialect's quoting.
        out += (i ? " AND " : "")
            + (key->values[i].is_null() ? q + " IS NULL"
                                        : q + " = " + dialect.key_literal(key->values[i], type));
    }
    return out;
}

// An empty list gives an empty string, which cannot follow SET; build_update turns that case away
// before calling.
std::string SqlQueryBuilder::build_set_clause(
    const SqlDialect& dialect, const std::vector<data::ColumnAssignment>& assignments)
{
    std::string out;
    for (std::size_t i = 0; i < assignments.size(); ++i)
        out += (i ? ", " : "") + dialect.quote_identifier(assignments[i].column) + " = "
            + dialect.value_to_literal_typed(assignments[i].value, assignments[i].data_type);
    return out;
}

std::optional<std::string> SqlQueryBuilder::build_insert(
    const SqlDialect& dialect, const data::RowInsert& insert, bool returning)
{
    if (insert.assignments.empty())
        return std::nullopt;
    std::string columns, values;
    // Both lists grow in the same pass, which keeps the nth value under the nth column.
    for (std::size_t i = 0; i < insert.assignments.size(); ++i) {
        const auto& a = insert.assignments[i];
        columns += (i ? ", " : "") + dialect.quote_identifier(a.column);
        values += (i ? ", " : "") + dialect.value_to_literal_typed(a.value, a.data_type);
    }
    return "INSERT INTO " + dialect.qualified_table(insert.schema, insert.table) + " (" + columns
        + ") VALUES (" + values + ")" + returning_suffix(dialect, returning);
}

std::optional<std::string> SqlQueryBuilder::build_update(
    const SqlDialect& dialect, const data::RowPatch& patch, bool returning)
{
    if (patch.assignments.empty())
        return std::nullopt;
    auto where = build_where_clause(dialect, patch.identity);
    if (!where)
        return std::nullopt;
    return "UPDATE " + dialect.qualified_table(patch.schema, patch.table) + " SET "
        + build_set_clause(dialect, patch.assignments) + " WHERE " + *where
        + returning_suffix(dialect, returning);
}

std::optional<std::string> SqlQueryBuilder::build_delete(
    const SqlDialect& dialect, const data::RowDelete& del, bool returning)
{
    auto where = build_where_clause(dialect, del.identity);
    if (!where)
        return std::nullopt;
    return "DELETE FROM " + dialect.qualified_table(del.schema, del.table) + " WHERE " + *where
        + returning_suffix(dialect, returning);
}

std::optional<std::string> SqlQueryBuilder::build_select_by_identity(const SqlDialect& dialect,
    const std::optional<std::string>& schema, std::string_view table,
    const data::RecordIdentity& identity)
{
    auto where = build_where_clause(dialect, identity);
    if (!where)
        return std::nullopt;
    // The limit holds the result to one row even where the key columns are not unique in the
    // table.
    return "SELECT * FROM " + dialect.qualified_table(schema, table) + " WHERE " + *where
        + " LIMIT 1";
}

} // namespace tarvo_db_core::sql
