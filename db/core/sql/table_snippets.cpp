/*
 * Maps a generator name to the SQL text for one table. The insert, update and delete snippets go
 * through the grid edit templates by way of a temporary TableInfo, while the others are put
 * together here from the qualified name. An unknown name gives no result, but missing columns
 * still give a statement.
 */
#include "db/core/sql/table_snippets.hpp"

#include "db/core/sql/dialect.hpp"
#include "db/core/sql/grid_edit.hpp"

namespace tarvo_db_core::sql {

std::optional<std::string> table_snippet(const SqlDialect& d, std::string_view generator,
    const std::optional<std::string>& schema, std::string_view table,
    const std::optional<std::vector<schema::ColumnInfo>>& columns)
{
    const std::string name = d.qualified_table(schema, table);
    // The editor's templates: the insert of every column, the update of the other columns by
    // the primary key, the delete by it, with the dialect's placeholders.
    if (generator == "insert" || generator == "update" || generator == "delete") {
        tarvo_db_core::schema::TableInfo t;
        t.name = std::string(table);
        t.schema = schema;
        // With no columns known, the templates fall back to their forms for an empty table, such
        // as INSERT with DEFAULT VALUES.
        if (columns)
            t.columns = *columns;
        return generator == "insert" ? generate_insert_template(d, t)
            : generator == "update"  ? generate_update_template(d, t)
                                     : generate_delete_template(d, t);
    }
    if (generator == "truncate")
        return "TRUNCATE TABLE " + name + ";";
    if (generator == "drop_table")
        return "DROP TABLE " + name + ";";
    if (generator == "select_star")
        return "SELECT * FROM " + name + " LIMIT 100;";
    if (generator != "create_table")
        return std::nullopt;
    if (!columns || columns->empty())
        return "CREATE TABLE " + name + " ();";
    std::string lines;
    std::string keys;
    for (const auto& c : *columns) {
        lines += (lines.empty() ? "    " : ",\n    ") + d.quote_identifier(c.name);
        if (!c.data_type.empty())
            lines += " " + c.data_type;
        if (!c.nullable)
            lines += " NOT NULL";
        // The default is added as SQL text, so a string default has to bring its own quotes.
        if (c.default_value)
            lines += " DEFAULT " + *c.default_value;
        // Key columns are gathered for one clause at the end, because a key of several columns
        // cannot be declared column by column: a and b become PRIMARY KEY (a, b).
        if (c.is_primary_key)
            keys += (keys.empty() ? "" : ", ") + d.quote_identifier(c.name);
    }
    if (!keys.empty())
        lines += ",\n    PRIMARY KEY (" + keys + ")";
    return "CREATE TABLE " + name + " (\n" + lines + "\n);";
}

} // namespace tarvo_db_core::sql
