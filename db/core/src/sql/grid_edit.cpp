/*
 * Builds the SELECT, INSERT, UPDATE or DELETE text for one grid edit. generate_sql picks the shape
 * by kind and takes values either as literals from the request's row or, without a row, as
 * placeholders. build_where_clause makes the condition for all but INSERT and continues the
 * placeholder numbering where the caller says. Quoting and literals come from the dialect.
 */
#include "db/core/src/sql/grid_edit.hpp"

#include "db/core/src/sql/dialect.hpp"

namespace tarvo_db_core::sql {

// index counts from zero while the numbered styles count from one, so index 0 gives $1, :p1 or
// @p1.
std::string format_placeholder(const SqlDialect& dialect, std::size_t index)
{
    switch (dialect.placeholder_style()) {
    case PlaceholderStyle::QuestionMark: return "?";
    case PlaceholderStyle::DollarNumbered: return "$" + std::to_string(index + 1);
    case PlaceholderStyle::ColonNumbered: return ":p" + std::to_string(index + 1);
    case PlaceholderStyle::AtNumbered: return "@p" + std::to_string(index + 1);
    }
    return "?";
}

std::string build_where_clause(const SqlDialect& dialect, const GridEditRequest& request, std::size_t first_placeholder)
{
    std::vector<std::size_t> keys = request.key_columns;
    // Without key columns, each column takes part in the condition.
    if (keys.empty())
        for (std::size_t i = 0; i < request.columns.size(); ++i)
            keys.push_back(i);
    std::string out;
    auto add = [&](std::string part) { out += (out.empty() ? "" : " AND ") + part; };
    std::size_t counter = first_placeholder;
    for (auto k : keys) {
        if (request.row) {
            if (k >= request.columns.size() || k >= request.row->size())
                continue;
            auto q = dialect.quote_identifier(request.columns[k].name);
            const auto& v = (*request.row)[k];
            // NULL needs its own form, since a comparison with = NULL is not true for any row.
            add(v.is_null() ? q + " IS NULL" : q + " = " + dialect.value_to_literal(v));
        } else {
            // The number is taken before the range check, so a key that is out of range still uses
            // one up and later keys keep their positions.
            std::size_t a = counter++;
            if (k >= request.columns.size())
                continue;
            add(dialect.quote_identifier(request.columns[k].name) + " = " + format_placeholder(dialect, a));
        }
    }
    return out.empty() ? "1=1" : out;
}

std::string generate_sql(const SqlDialect& dialect, const GridEditRequest& request)
{
    std::string t = request.qualify ? dialect.qualified_table(request.schema, request.table)
                                    : dialect.quote_identifier(request.table);
    std::string s = request.compact ? " " : "\n";
    auto value_at = [&](std::size_t i) {
        // A row shorter than the column list is filled up with NULL.
        if (request.row)
            return i < request.row->size() ? dialect.value_to_literal((*request.row)[i]) : std::string("NULL");
        return format_placeholder(dialect, i);
    };
    switch (request.kind) {
    case GridEditKind::Insert: {
        std::string columns, values;
        for (std::size_t i = 0; i < request.columns.size(); ++i) {
            columns += (i ? ", " : "") + dialect.quote_identifier(request.columns[i].name);
            values += (i ? ", " : "") + value_at(i);
        }
        return "INSERT INTO " + t + " (" + columns + ")" + (request.compact ? " VALUES (" : "\nVALUES (") + values +
               ");";
    }
    case GridEditKind::Update: {
        std::string sep = request.compact ? ", " : ",\n    ";
        std::string sets;
        for (std::size_t i = 0; i < request.columns.size(); ++i)
            sets += (i ? sep : "") + dialect.quote_identifier(request.columns[i].name) + " = " + value_at(i);
        // SET uses placeholders 0 to n - 1, so WHERE starts at n. With columns a and b, key a and
        // dollar numbering, SET holds $1 and $2 and the condition holds $3.
        return "UPDATE " + t + s + "SET " + sets + s + "WHERE " +
               build_where_clause(dialect, request, request.columns.size()) + ";";
    }
    case GridEditKind::Delete:
        return "DELETE FROM " + t + s + "WHERE " + build_where_clause(dialect, request, 0) + ";";
    case GridEditKind::Select: break;
    }
    return "SELECT *" + s + "FROM " + t + s + "WHERE " + build_where_clause(dialect, request, 0) + ";";
}

} // namespace tarvo_db_core::sql
