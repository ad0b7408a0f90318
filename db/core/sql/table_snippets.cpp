#include "db/core/sql/table_snippets.hpp"

#include "db/core/sql/dialect.hpp"
#include "db/core/sql/grid_edit.hpp"

namespace tarvo_db_core::sql {

std::optional<std::string> table_snippet(const SqlDialect& d, std::string_view generator,
    const std::optional<std::string>& schema, std::string_view table,
    const std::optional<std::vector<schema::ColumnInfo>>& columns)
{
    const std::string name = d.qualified_table(schema, table);
    if (generator == "insert" || generator == "update" || generator == "delete") {
        GridEditRequest g;
        g.kind = generator == "insert" ? GridEditKind::Insert
            : generator == "update"    ? GridEditKind::Update
                                       : GridEditKind::Delete;
        g.schema = schema;
        g.table = std::string(table);
        if (columns)
            g.columns = *columns;
        for (std::size_t i = 0; i < g.columns.size(); ++i)
            if (g.columns[i].is_primary_key)
                g.key_columns.push_back(i);
        g.qualify = true;
        return generate_sql(d, g);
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
        if (c.default_value)
            lines += " DEFAULT " + *c.default_value;
        if (c.is_primary_key)
            keys += (keys.empty() ? "" : ", ") + d.quote_identifier(c.name);
    }
    if (!keys.empty())
        lines += ",\n    PRIMARY KEY (" + keys + ")";
    return "CREATE TABLE " + name + " (\n" + lines + "\n);";
}

} // namespace tarvo_db_core::sql
