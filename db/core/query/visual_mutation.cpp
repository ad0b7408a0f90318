/*
 * Builds UPDATE and DELETE statements from a visual mutation, either for its filter alone or for
 * one chunk of key rows. The generator's four mutation methods are thin entries to visual_update
 * and visual_delete, where null `keys` means the plain form. Each statement has one parameter list
 * and one counter, `next`, passed by reference through every step that writes a placeholder. Text
 * must be rendered in the order it appears in the statement, because dialects with "?" bind by
 * position.
 */
#include "db/core/query/visual_mutation.hpp"

#include "db/core/query/generator.hpp"
#include "db/core/sql/dialect.hpp"

namespace tarvo_db_core::query {

namespace {

    // Callers see filter errors as InvalidSpec: other kinds are converted with their message kept,
    // and an InvalidSpec passes unchanged.
    QueryGenError as_spec_error(const QueryGenError& e)
    {
        return e.kind == QueryGenError::Kind::InvalidSpec
            ? e
            : QueryGenError::invalid_spec(e.message());
    }

    // Conditions of a keyed chunk or of the plain filter; empty texts dropped.
    QueryGenResult<std::vector<std::string>> conditions(const SqlSelectBuilder& b,
        const VisualMutation& spec, const std::vector<std::string>* keys,
        const std::vector<std::vector<Value>>* rows, std::vector<Value>& params, std::size_t& next)
    {
        std::vector<std::string> out;
        // The filter is rendered before the keys because where_part puts it first; swapping the
        // two would misalign positional parameters.
        if (spec.filter) {
            auto c = b.render_filter_node(*spec.filter, params, next);
            if (!c)
                return tarvo_base::fail(as_spec_error(c.error()));
            if (!c->empty())
                out.push_back(*c);
        }
        if (keys) {
            auto k = build_pk_in_clause(b.dialect, *keys, *rows, params, next);
            if (!k.empty())
                out.push_back(k);
        }
        return out;
    }

    // Takes at most two conditions, the filter and the keys, which is all that conditions() can
    // return. The parentheses keep an OR inside the filter from escaping the key limit: without
    // them, a = 1 OR b = 2 AND id IN (...) would also touch rows with a = 1 outside the chunk.
    std::string where_part(const std::vector<std::string>& c, bool chunk)
    {
        if (c.empty())
            return {};
        if (c.size() == 1)
            return "\nWHERE " + c[0];
        (void)chunk;
        return "\nWHERE (" + c[0] + ") AND (" + c[1] + ")";
    }

} // namespace

// Limits a statement to the given key rows in one of three shapes: a plain IN for a single key
// column, a row constructor IN where the dialect has it, and otherwise ORed groups of equalities.
// Each placeholder is written together with its parameter, so on return `next` has grown by rows
// times key columns.
std::string build_pk_in_clause(const sql::SqlDialect& dialect,
    const std::vector<std::string>& key_columns, const std::vector<std::vector<Value>>& key_rows,
    std::vector<Value>& params, std::size_t& next)
{
    SqlSelectBuilder b(dialect);
    // A row shorter than the key list is filled with NULL so that parameters and placeholders stay
    // equal in number. In SQL a comparison with NULL is not true, so such a row selects nothing.
    auto value_at = [](const std::vector<Value>& row, std::size_t j) {
        return j < row.size() ? row[j] : Value::null();
    };
    // With key id, rows 7 and 9 and next at 3, a dollar-numbered dialect gets "id" IN ($3, $4),
    // and next becomes 5.
    if (key_columns.size() == 1) {
        std::string marks;
        for (std::size_t r = 0; r < key_rows.size(); ++r) {
            marks += (r ? ", " : "") + b.placeholder(next++);
            params.push_back(value_at(key_rows[r], 0));
        }
        return dialect.quote_identifier(key_columns[0]) + " IN (" + marks + ")";
    }
    // Keys a and b with two rows give ("a", "b") IN (($1, $2), ($3, $4)).
    if (dialect.supports_row_constructor_in()) {
        std::string cols, tuples;
        for (std::size_t j = 0; j < key_columns.size(); ++j)
            cols += (j ? ", " : "") + dialect.quote_identifier(key_columns[j]);
        for (std::size_t r = 0; r < key_rows.size(); ++r) {
            std::string tuple;
            for (std::size_t j = 0; j < key_columns.size(); ++j) {
                tuple += (j ? ", " : "") + b.placeholder(next++);
                params.push_back(value_at(key_rows[r], j));
            }
            tuples += (r ? ", (" : "(") + tuple + ")";
        }
        return "(" + cols + ") IN (" + tuples + ")";
    }
    // The same two rows become (("a" = $1 AND "b" = $2) OR ("a" = $3 AND "b" = $4)). The outer
    // parentheses let the clause be joined with AND to other conditions.
    std::string groups;
    for (std::size_t r = 0; r < key_rows.size(); ++r) {
        std::string g;
        for (std::size_t j = 0; j < key_columns.size(); ++j) {
            g += (j ? " AND " : "") + dialect.quote_identifier(key_columns[j]) + " = "
                + b.placeholder(next++);
            params.push_back(value_at(key_rows[r], j));
        }
        groups += (r ? " OR (" : "(") + g + ")";
    }
    return "(" + groups + ")";
}

// Turns "$1", "$2" and so on into the dialect's markers: a = $1 AND b = $2 becomes a = @p1 AND b =
// @p2, or uses "?" for both. It replaces the first match of each number and stops at the first
// number not found. The input must therefore number without gaps, use each number once and in
// ascending order, since "$1" is also the start of "$10" and "?" takes its value by position.
GeneratedStatement rewrite_placeholders_if_needed(
    const sql::SqlDialect& dialect, std::string sql, std::vector<Value> params, bool has_raw_sql)
{
    auto style = dialect.placeholder_style();
    if (style != sql::PlaceholderStyle::DollarNumbered) {
        for (std::size_t n = 1;; ++n) {
            std::string marker = "$" + std::to_string(n);
            auto pos = sql.find(marker);
            if (pos == std::string::npos)
                break;
            sql.replace(pos, marker.size(),
                style == sql::PlaceholderStyle::AtNumbered ? "@p" + std::to_string(n) : "?");
        }
    }
    return { std::move(sql), std::move(params), has_raw_sql };
}

// `keys` and `rows` are given together or both null, as `rows` is dereferenced whenever `keys` is
// set. A spec without `set` stands for a DELETE and is refused, with a text that names the entry
// point; an empty `set` is refused as unsupported.
QueryGenResult<GeneratedStatement> visual_update(const sql::SqlDialect& dialect,
    const VisualMutation& spec, const std::vector<std::string>* keys,
    const std::vector<std::vector<Value>>* rows)
{
    if (!spec.set)
        return tarvo_base::fail(
            QueryGenError::invalid_spec(keys ? "DELETE passed to generate_update_chunk_from_spec"
                                             : "DELETE passed to generate_update_from_spec"));
    if (spec.set->empty())
        return tarvo_base::fail(QueryGenError::unsupported());
    SqlSelectBuilder b(dialect);
    std::vector<Value> params;
    std::size_t next = 1;
    bool raw = false;
    std::string sets;
    for (std::size_t i = 0; i < spec.set->size(); ++i) {
        const auto& a = (*spec.set)[i];
        std::string item = dialect.quote_identifier(a.column) + " = ";
        // Only a literal uses up a placeholder. Setting name to a literal and note to NULL gives
        // "name" = $1, "note" = NULL, and the WHERE part goes on at $2. Raw text goes in unquoted
        // and raises the flag returned with the statement.
        switch (a.value.kind) {
        case AssignmentValue::Kind::Raw:
            item += a.value.raw;
            raw = true;
            break;
        case AssignmentValue::Kind::Null:
            item += "NULL";
            break;
        case AssignmentValue::Kind::Default:
            item += "DEFAULT";
            break;
        case AssignmentValue::Kind::Literal:
            item += b.placeholder(next++);
            params.push_back(a.value.literal.to_value());
            break;
        }
        sets += (i ? ", " : "") + item;
    }
    std::string sql
        = "UPDATE " + dialect.qualified_table(spec.schema, spec.table) + "\nSET " + sets;
    if (keys) {
        auto c = TRY(conditions(b, spec, keys, rows, params, next));
        sql += where_part(c, true);
    } else {
        auto clause = b.render_predicate_clause("WHERE", spec.filter, params, next);
        if (!clause)
            return tarvo_base::fail(as_spec_error(clause.error()));
        // No clause means no WHERE, and the statement then applies to the whole table.
        if (*clause)
            sql += "\n" + **clause;
    }
    // Placeholders are already in the dialect's style; rewriting "$n" again would also touch
    // raw text and quoted names that happen to hold such a sequence.
    return GeneratedStatement { std::move(sql), std::move(params), raw };
}

// Follows visual_update without the SET list, so the first placeholder is in the WHERE part. Here
// too a missing clause leaves the whole table affected.
QueryGenResult<GeneratedStatement> visual_delete(const sql::SqlDialect& dialect,
    const VisualMutation& spec, const std::vector<std::string>* keys,
    const std::vector<std::vector<Value>>* rows)
{
    SqlSelectBuilder b(dialect);
    std::vector<Value> params;
    std::size_t next = 1;
    std::string sql = "DELETE FROM " + dialect.qualified_table(spec.schema, spec.table);
    if (keys) {
        auto c = TRY(conditions(b, spec, keys, rows, params, next));
        sql += where_part(c, true);
    } else {
        auto clause = b.render_predicate_clause("WHERE", spec.filter, params, next);
        if (!clause)
            return tarvo_base::fail(as_spec_error(clause.error()));
        if (*clause)
            sql += "\n" + **clause;
    }
    return GeneratedStatement { std::move(sql), std::move(params), false };
}

// ---- SqlMutationGenerator's visual operations ----

GenResult<std::optional<SelectQuery>> SqlMutationGenerator::generate_select(
    const VisualQuery& query) const
{
    auto q = TRY(SqlSelectBuilder(dialect).build(query));
    // The return type allows for no query, but this generator gives either a filled optional or
    // the builder's error.
    return std::optional<SelectQuery>(std::move(q));
}

GenResult<GeneratedStatement> SqlMutationGenerator::generate_update_from_spec(
    const VisualMutation& spec) const
{
    return visual_update(dialect, spec, nullptr, nullptr);
}

GenResult<GeneratedStatement> SqlMutationGenerator::generate_delete_from_spec(
    const VisualMutation& spec) const
{
    return visual_delete(dialect, spec, nullptr, nullptr);
}

GenResult<GeneratedStatement> SqlMutationGenerator::generate_update_chunk_from_spec(
    const VisualMutation& spec, const std::vector<std::string>& key_columns,
    const std::vector<std::vector<Value>>& key_rows) const
{
    // The addresses are used only during the call, so the caller's vectors need not outlive it.
    return visual_update(dialect, spec, &key_columns, &key_rows);
}

GenResult<GeneratedStatement> SqlMutationGenerator::generate_delete_chunk_from_spec(
    const VisualMutation& spec, const std::vector<std::string>& key_columns,
    const std::vector<std::vector<Value>>& key_rows) const
{
    return visual_delete(dialect, spec, &key_columns, &key_rows);
}

} // namespace tarvo_db_core::query
