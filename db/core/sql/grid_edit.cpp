/*
 * Builds the SQL text for one grid row edit and for the editor's INSERT, UPDATE and DELETE
 * templates, taking quoting, literals and placeholder style from the dialect. generate_sql works
 * from a request: if the request holds a row, its values are written as literals, otherwise
 * placeholders stand in for them. The template functions work from a table's columns and write
 * placeholders only. In both routes the numbering runs from left to right through the statement,
 * so an UPDATE numbers its SET items first and its condition carries on from there.
 */
#include "db/core/sql/grid_edit.hpp"

#include "db/core/sql/dialect.hpp"

namespace tarvo_db_core::sql {

// Index 0 gives "?", "$1", ":p1" or "@p1", depending on the style. Question marks carry no number,
// so their parameters have to be bound in the order in which they stand in the text.
std::string format_placeholder(const SqlDialect& dialect, std::size_t index)
{
    switch (dialect.placeholder_style()) {
    case PlaceholderStyle::QuestionMark:
        return "?";
    case PlaceholderStyle::DollarNumbered:
        return "$" + std::to_string(index + 1);
    case PlaceholderStyle::ColonNumbered:
        return ":p" + std::to_string(index + 1);
    case PlaceholderStyle::AtNumbered:
        return "@p" + std::to_string(index + 1);
    }
    return "?";
}

std::string build_where_clause(
    const SqlDialect& dialect, const GridEditRequest& request, std::size_t first_placeholder)
{
    // Key columns are positions in request.columns, not names. When none are given, every column
    // joins the condition and the row is matched by its whole contents.
    std::vector<std::size_t> keys = request.key_columns;
    if (keys.empty())
        for (std::size_t i = 0; i < request.columns.size(); ++i)
            keys.push_back(i);
    std::string out;
    auto add = [&](std::string part) { out += (out.empty() ? "" : " AND ") + part; };
    std::size_t counter = first_placeholder;
    for (auto k : keys) {
        if (request.row) {
            // A position beyond the column list or the row is left out, because reading it would
            // run past the end of the vector.
            if (k >= request.columns.size() || k >= request.row->size())
                continue;
            auto q = dialect.quote_identifier(request.columns[k].name);
            const auto& v = (*request.row)[k];
            // In SQL a comparison with NULL is never true, so a null value needs IS NULL to match
            // its row.
            add(v.is_null() ? q + " IS NULL" : q + " = " + dialect.value_to_literal(v));
        } else {
            // The number is taken before the range check, so a skipped key still uses one up. With
            // three columns, first_placeholder 3 and keys 0, 9, 1, the dollar style writes $4 and
            // $6.
            std::size_t a = counter++;
            if (k >= request.columns.size())
                continue;
            add(dialect.quote_identifier(request.columns[k].name) + " = "
                + format_placeholder(dialect, a));
        }
    }
    return out.empty() ? "1=1" : out;
}

std::string generate_sql(const SqlDialect& dialect, const GridEditRequest& request)
{
    std::string t = request.qualify ? dialect.qualified_table(request.schema, request.table)
                                    : dialect.quote_identifier(request.table);
    std::string s = request.compact ? " " : "\n";
    // A row shorter than the column list gives NULL for the columns it lacks. Without a row,
    // column i takes parameter i, which ties the numbering to the column order.
    auto value_at = [&](std::size_t i) {
        if (request.row)
            return i < request.row->size() ? dialect.value_to_literal((*request.row)[i])
                                           : std::string("NULL");
        return format_placeholder(dialect, i);
    };
    switch (request.kind) {
    case GridEditKind::Insert: {
        std::string columns, values;
        for (std::size_t i = 0; i < request.columns.size(); ++i) {
            columns += (i ? ", " : "") + dialect.quote_identifier(request.columns[i].name);
            values += (i ? ", " : "") + value_at(i);
        }
        return "INSERT INTO " + t + " (" + columns + ")"
            + (request.compact ? " VALUES (" : "\nVALUES (") + values + ");";
    }
    case GridEditKind::Update: {
        std::string sep = request.compact ? ", " : ",\n    ";
        std::string sets;
        for (std::size_t i = 0; i < request.columns.size(); ++i)
            sets += (i ? sep : "") + dialect.quote_identifier(request.columns[i].name) + " = "
                + value_at(i);
        // The condition starts numbering after the SET items: three columns and one key give $1 to
        // $3 in SET and $4 in WHERE.
        return "UPDATE " + t + s + "SET " + sets + s + "WHERE "
            + build_where_clause(dialect, request, request.columns.size()) + ";";
    }
    case GridEditKind::Delete:
        return "DELETE FROM " + t + s + "WHERE " + build_where_clause(dialect, request, 0) + ";";
    // Select uses the return after the switch, which also gives a result for a kind outside the
    // enumerators.
    case GridEditKind::Select:
        break;
    }
    return "SELECT *" + s + "FROM " + t + s + "WHERE " + build_where_clause(dialect, request, 0)
        + ";";
}

namespace {

    // The pointers refer to elements of table.columns, so the table must outlive the result and
    // its column vector must not change in the meantime.
    std::vector<const schema::ColumnInfo*> keys_of(const schema::TableInfo& table)
    {
        std::vector<const schema::ColumnInfo*> keys;
        for (const auto& c : table.columns)
            if (c.is_primary_key)
                keys.push_back(&c);
        return keys;
    }

    std::string key_condition(
        const SqlDialect& d, const std::vector<const schema::ColumnInfo*>& keys, std::size_t first)
    {
        // The marker is not SQL; whoever uses the template has to replace it with a real
        // condition.
        if (keys.empty())
            return "<condition>";
        std::string out;
        for (std::size_t j = 0; j < keys.size(); ++j)
            out += (j ? " AND " : "") + d.quote_identifier(keys[j]->name) + " = "
                + format_placeholder(d, first + j);
        return out;
    }

} // namespace

std::string generate_insert_template(const SqlDialect& d, const schema::TableInfo& table)
{
    std::string t = d.qualified_table(table.schema, table.name);
    // An empty column list would leave empty parentheses, so the statement switches to DEFAULT
    // VALUES.
    if (table.columns.empty())
        return "INSERT INTO " + t + " DEFAULT VALUES;";
    std::string cols, marks;
    for (std::size_t i = 0; i < table.columns.size(); ++i) {
        cols += (i ? ", " : "") + d.quote_identifier(table.columns[i].name);
        marks += (i ? ", " : "") + format_placeholder(d, i);
    }
    return "INSERT INTO " + t + " (" + cols + ")\nVALUES (" + marks + ");";
}

std::string generate_update_template(const SqlDialect& d, const schema::TableInfo& table)
{
    std::string t = d.qualified_table(table.schema, table.name);
    if (table.columns.empty())
        return "UPDATE " + t + "\nSET -- no columns\nWHERE <condition>;";
    auto keys = keys_of(table);
    std::vector<const schema::ColumnInfo*> sets;
    // Key columns stay out of SET unless every column is a key, since the list would then be
    // empty. For a key id with name and age, the template sets name to $1 and age to $2 and finds
    // the row by id = $3.
    for (const auto& c : table.columns)
        if (!c.is_primary_key || keys.size() == table.columns.size())
            sets.push_back(&c);
    std::string items;
    for (std::size_t k = 0; k < sets.size(); ++k)
        items += (k ? ",\n    " : "") + d.quote_identifier(sets[k]->name) + " = "
            + format_placeholder(d, k);
    return "UPDATE " + t + "\nSET " + items + "\nWHERE " + key_condition(d, keys, sets.size())
        + ";";
}

std::string generate_delete_template(const SqlDialect& d, const schema::TableInfo& table)
{
    return "DELETE FROM " + d.qualified_table(table.schema, table.name) + "\nWHERE "
        + key_condition(d, keys_of(table), 0) + ";";
}

} // namespace tarvo_db_core::sql
