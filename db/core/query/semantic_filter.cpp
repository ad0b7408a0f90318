/*
 * Turns a filter tree into the text of an SQL condition. render_semantic_filter_sql looks at one
 * node and either renders a predicate, negates its child, or hands the children of an AND or OR to
 * render_filter_group, which calls back into it child by child. Identifiers and literals go
 * through the dialect, so quoting rules stay out of this code. The first part that cannot be
 * rendered ends the whole run with a not-supported error.
 */
#include "db/core/query/semantic_filter.hpp"

#include "db/core/sql/dialect.hpp"

namespace tarvo_db_core::query {

using driver::WhereOperator;

namespace {

    DbError refusal(std::string text)
    {
        return DbError::not_supported(std::move(text));
    }

} // namespace

DbResult<std::string> render_sql_predicate(
    const SemanticPredicate& p, const sql::SqlDialect& dialect)
{
    const auto* column = std::get_if<ColumnRef>(&p.field.target);
    if (!column)
        return tarvo_base::fail(
            refusal("Semantic SQL rendering does not support nested path fields"));
    std::string c
        = column->quoted_with([&](std::string_view s) { return dialect.quote_identifier(s); });
    const std::string name = driver::where_operator_name(p.op);
    // A missing value and a present null differ: both make Eq and Ne test for NULL, but the
    // comparison operators refuse just the missing one.
    bool absent = !p.value.has_value();
    bool null = absent || p.value->is_null();
    // Dereferences p.value, so call it after ruling out an absent value. An array becomes a bare
    // comma list: 1 and 2 give "1, 2", and the IN case adds the parentheses.
    auto lit = [&] {
        if (const auto* arr = p.value->get_if<core::Array>()) {
            std::string out;
            for (std::size_t i = 0; i < arr->items.size(); ++i)
                out += (i ? ", " : "") + dialect.value_to_literal(arr->items[i]);
            return out;
        }
        return dialect.value_to_literal(*p.value);
    };
    auto binary = [&](const char* symbol) -> DbResult<std::string> {
        if (absent)
            return tarvo_base::fail(refusal("Semantic operator " + name + " requires a value"));
        return c + " " + symbol + " " + lit();
    };
    switch (p.op) {
    case WhereOperator::Eq:
        // In SQL a comparison with = NULL yields unknown and matches no row, hence IS NULL.
        return null ? c + " IS NULL" : c + " = " + lit();
    case WhereOperator::Ne:
        return null ? c + " IS NOT NULL" : c + " <> " + lit();
    case WhereOperator::Gt:
        return binary(">");
    case WhereOperator::Gte:
        return binary(">=");
    case WhereOperator::Lt:
        return binary("<");
    case WhereOperator::Lte:
        return binary("<=");
    case WhereOperator::Like:
        return binary("LIKE");
    case WhereOperator::ILike:
        return binary("ILIKE");
    case WhereOperator::Regex:
        return binary("~");
    case WhereOperator::Contains:
        return binary("@>");
    case WhereOperator::Overlap:
        return binary("&&");
    case WhereOperator::ContainsAll:
        return binary("CONTAINS ALL");
    case WhereOperator::Null:
        return c + " IS NULL";
    case WhereOperator::In:
    case WhereOperator::NotIn: {
        if (absent)
            return tarvo_base::fail(refusal("Semantic operator " + name + " requires a value"));
        // lit() would accept a scalar as well, so this check is what guarantees that IN gets a
        // list.
        if (!p.value->get_if<core::Array>())
            return tarvo_base::fail(
                refusal("Semantic operator " + name + " requires an array value"));
        return c + " " + driver::sql_symbol(p.op) + " (" + lit() + ")";
    }
    // And, Or and Not are expressed as tree nodes, so as predicate operators they are refused
    // here.
    case WhereOperator::ContainsAny:
    case WhereOperator::Size:
    case WhereOperator::And:
    case WhereOperator::Or:
    case WhereOperator::Not:
        return tarvo_base::fail(
            refusal("Semantic SQL rendering does not support operator " + name));
    }
    // Reached when op matches none of the cases above, for instance after a cast from an integer.
    return tarvo_base::fail(refusal("Semantic SQL rendering does not support operator " + name));
}

DbResult<std::string> render_filter_group(const std::vector<SemanticFilter>& children,
    std::string_view keyword, const sql::SqlDialect& dialect)
{
    std::string out;
    for (std::size_t i = 0; i < children.size(); ++i) {
        // An error in one child returns at once and drops the text built so far.
        auto text = TRY(render_semantic_filter_sql(children[i], dialect));
        if (i)
            out += " " + std::string(keyword) + " ";
        // Parentheses around each child keep precedence right when groups nest. An And of a = 1
        // and an Or of b = 2, c = 3 becomes (a = 1) AND ((b = 2) OR (c = 3)), identifier quoting
        // aside.
        out += "(" + text + ")";
    }
    return out;
}

DbResult<std::string> render_semantic_filter_sql(
    const SemanticFilter& filter, const sql::SqlDialect& dialect)
{
    if (const auto* p = std::get_if<SemanticPredicate>(&filter.node))
        return render_sql_predicate(*p, dialect);
    if (const auto* a = std::get_if<SemanticFilter::And>(&filter.node))
        return render_filter_group(a->children, "AND", dialect);
    if (const auto* o = std::get_if<SemanticFilter::Or>(&filter.node))
        return render_filter_group(o->children, "OR", dialect);
    const auto& n = std::get<SemanticFilter::Not>(filter.node);
    // negate() puts in one child, but a node filled by hand may have none, and front() on an empty
    // vector is undefined.
    if (n.child.empty())
        return tarvo_base::fail(refusal("Semantic SQL rendering needs a condition under NOT"));
    auto child = TRY(render_semantic_filter_sql(n.child.front(), dialect));
    return "NOT (" + child + ")";
}

} // namespace tarvo_db_core::query
