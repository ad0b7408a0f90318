/*
 * Builds the text of one SELECT, one line per clause, and gathers filter values in a vector that
 * runs parallel to their placeholders. build calls the other methods in clause order, and WHERE
 * and HAVING share one vector and one counter, so the order in which they are rendered fixes the
 * numbering. Half-filled joins and predicates render as nothing and are dropped, while a value of
 * the wrong shape for its comparator, or an aggregate lacking its column, fails the whole build.
 * Join conditions bind no parameters.
 */
#include "db/core/query/select_builder.hpp"

#include "db/core/driver/capabilities.hpp"
#include "db/core/sql/dialect.hpp"

namespace tarvo_db_core::query {

namespace {

    bool blank(std::string_view s)
    {
        return driver::trim_unicode(s).empty();
    }

    // Spells the enumerator for error messages only; agg_sql gives the SQL name.
    const char* agg_name(AggFn f)
    {
        switch (f) {
        case AggFn::Count:
            return "Count";
        case AggFn::CountStar:
            return "CountStar";
        case AggFn::CountDistinct:
            return "CountDistinct";
        case AggFn::Sum:
            return "Sum";
        case AggFn::Avg:
            return "Avg";
        case AggFn::Min:
            return "Min";
        case AggFn::Max:
            return "Max";
        }
        return "";
    }

    // All three count variants share COUNT, so the caller has to add the star or DISTINCT itself.
    const char* agg_sql(AggFn f)
    {
        switch (f) {
        case AggFn::Sum:
            return "SUM";
        case AggFn::Avg:
            return "AVG";
        case AggFn::Min:
            return "MIN";
        case AggFn::Max:
            return "MAX";
        case AggFn::Count:
        case AggFn::CountStar:
        case AggFn::CountDistinct:
            return "COUNT";
        }
        return "COUNT";
    }

    // True once a single leaf has both sides filled in; an empty group gives false. It applies the
    // same blank test as render_join_filter_node, so true here means that the rendered condition
    // will not be empty. Keep the two tests in step.
    bool join_leaf_complete(const JoinFilterNode& n)
    {
        if (const auto* leaf = std::get_if<JoinFilterNode::Leaf>(&n.node))
            return !blank(leaf->left) && !blank(leaf->right);
        for (const auto& c : std::get<JoinFilterNode::Group>(n.node).children)
            if (join_leaf_complete(c))
                return true;
        return false;
    }

    QueryGenError spec_error(std::string text)
    {
        return QueryGenError::invalid_spec(std::move(text));
    }

} // namespace

const char* comparator_sql(Comparator c)
{
    switch (c) {
    case Comparator::Eq:
        return "=";
    case Comparator::Ne:
        return "<>";
    case Comparator::Gt:
        return ">";
    case Comparator::Lt:
        return "<";
    case Comparator::Gte:
        return ">=";
    case Comparator::Lte:
        return "<=";
    case Comparator::Like:
        return "LIKE";
    case Comparator::ILike:
        return "ILIKE";
    case Comparator::In:
        return "IN";
    case Comparator::IsNull:
        return "IS NULL";
    case Comparator::IsNotNull:
        return "IS NOT NULL";
    }
    return "=";
}

// Parameter 3 becomes $3 or @p3. Where the mark is a plain question mark the number is lost, and
// only the order of the parameter vector ties a value to its mark.
std::string SqlSelectBuilder::placeholder(std::size_t number) const
{
    switch (dialect.placeholder_style()) {
    case sql::PlaceholderStyle::DollarNumbered:
        return "$" + std::to_string(number);
    case sql::PlaceholderStyle::AtNumbered:
        return "@p" + std::to_string(number);
    case sql::PlaceholderStyle::QuestionMark:
    case sql::PlaceholderStyle::ColonNumbered:
        return "?";
    }
    return "?";
}

// Each part is quoted on its own so that the dot between them stays outside the quotes. A blank
// alias is not handled here; render_filter_node tests for it first.
std::string SqlSelectBuilder::qualified_column(
    std::string_view source_alias, std::string_view column) const
{
    return dialect.quote_identifier(source_alias) + "." + dialect.quote_identifier(column);
}

std::string SqlSelectBuilder::build_from(const SourceTable& from) const
{
    std::string t = dialect.qualified_table(from.schema, from.name);
    // The alias is left out only when it would repeat an unqualified table name. With a schema it
    // is written even if equal to the name, because columns are addressed as alias.column.
    if (!from.schema && from.alias == from.name)
        return t;
    return t + " AS " + dialect.quote_identifier(from.alias);
}

// Both sides of a leaf are SQL text that is trimmed but neither quoted nor bound. An empty result
// means that nothing under this node was complete.
std::string SqlSelectBuilder::render_join_filter_node(const JoinFilterNode& node, bool top_level)
{
    if (const auto* leaf = std::get_if<JoinFilterNode::Leaf>(&node.node)) {
        if (blank(leaf->left) || blank(leaf->right))
            return {};
        return std::string(driver::trim_unicode(leaf->left)) + " "
            + comparator_sql(leaf->comparator) + " "
            + std::string(driver::trim_unicode(leaf->right));
    }
    const auto& g = std::get<JoinFilterNode::Group>(node.node);
    std::vector<std::string> parts;
    for (const auto& c : g.children)
        if (auto s = render_join_filter_node(c, false); !s.empty())
            parts.push_back(std::move(s));
    if (parts.empty())
        return {};
    // A lone survivor needs neither conjunction nor parentheses, so a group of one complete and
    // two blank leaves reads like a plain leaf.
    if (parts.size() == 1)
        return parts[0];
    std::string joined;
    for (std::size_t i = 0; i < parts.size(); ++i)
        joined += (i ? (g.conjunction == Conjunction::And ? " AND " : " OR ") : "") + parts[i];
    // Only an outermost AND goes without parentheses, giving for example a = b AND (c = d OR e =
    // f). Nested groups keep theirs so that operator precedence cannot regroup them.
    return top_level && g.conjunction == Conjunction::And ? joined : "(" + joined + ")";
}

std::vector<std::string> SqlSelectBuilder::build_joins(const std::vector<JoinStep>& joins) const
{
    // Indexed by the numeric value of the join kind, so the order here must match the order of the
    // enumerators.
    static const char* kinds[] = { "INNER JOIN", "LEFT JOIN", "RIGHT JOIN", "FULL OUTER JOIN" };
    std::vector<std::string> out;
    for (const auto& j : joins) {
        // A join still missing its table or either alias is skipped without an error.
        if (blank(j.table) || blank(j.alias) || blank(j.source_alias))
            continue;
        std::string on;
        if (const auto* cols = std::get_if<JoinCondition::Columns>(&j.condition.condition)) {
            // The left column belongs to the table joined from, the right column to the table this
            // step adds.
            on = qualified_column(j.source_alias, cols->left_column) + " = "
                + qualified_column(j.alias, cols->right_column);
        } else if (const auto* raw = std::get_if<JoinCondition::Raw>(&j.condition.condition)) {
            if (blank(raw->text))
                continue;
            on = raw->text;
        } else {
            const auto& f = std::get<JoinFilterNode>(j.condition.condition);
            // Tested before rendering, since an empty condition would leave ON with nothing after
            // it.
            if (!join_leaf_complete(f))
                continue;
            on = render_join_filter_node(f, true);
        }
        out.push_back(std::string(kinds[static_cast<int>(j.kind)]) + " "
            + dialect.qualified_table(j.schema, j.table) + " AS "
            + dialect.quote_identifier(j.alias) + " ON " + on);
    }
    return out;
}

// Appends to params and advances next once for each placeholder written, so the two stay in step
// across calls. An empty string means that the node adds no condition.
QueryGenResult<std::string> SqlSelectBuilder::render_filter_node(
    const FilterNode& node, std::vector<Value>& params, std::size_t& next) const
{
    if (const auto* p = std::get_if<Predicate>(&node.node)) {
        // Returns before any value is pushed, so a dropped predicate uses up no parameter number.
        if (blank(p->column))
            return std::string();
        // Three forms: a marked expression passes through unquoted, a blank alias gives the bare
        // quoted column, and anything else becomes alias.column.
        std::string c = p->source_alias == raw_expression_marker ? p->column
            : blank(p->source_alias) ? dialect.quote_identifier(p->column)
                                     : qualified_column(p->source_alias, p->column);
        switch (p->comparator) {
        case Comparator::IsNull:
            return c + " IS NULL";
        case Comparator::IsNotNull:
            return c + " IS NOT NULL";
        case Comparator::In: {
            if (p->value.kind != PredicateValue::Kind::List)
                return tarvo_base::fail(spec_error(
                    "IN comparator requires PredicateValue::List for column " + p->column));
            std::string marks;
            // With next at 3 and two values this writes $3, $4 in the dollar style and leaves next
            // at 5.
            for (std::size_t i = 0; i < p->value.values.size(); ++i) {
                marks += (i ? ", " : "") + placeholder(next++);
                params.push_back(p->value.values[i].to_value());
            }
            return c + " IN (" + marks + ")";
        }
        default:
            // The shape is checked before values[0] is read.
            if (p->value.kind != PredicateValue::Kind::Single || p->value.values.empty())
                return tarvo_base::fail(
                    spec_error(std::string("comparator ") + comparator_sql(p->comparator)
                        + " requires a single value for column " + p->column));
            params.push_back(p->value.values[0].to_value());
            return c + " " + comparator_sql(p->comparator) + " " + placeholder(next++);
        }
    }
    const auto& g = std::get<FilterNode::Group>(node.node);
    std::vector<std::string> parts;
    for (const auto& child : g.children) {
        // Children are rendered left to right, depth first, which is also the order of their marks
        // in the final text. Positional placeholders depend on this.
        auto s = TRY(render_filter_node(child, params, next));
        if (!s.empty())
            parts.push_back(std::move(s));
    }
    if (parts.empty())
        return std::string();
    if (parts.size() == 1)
        return parts[0];
    std::string joined;
    for (std::size_t i = 0; i < parts.size(); ++i)
        joined += (i ? (g.conjunction == Conjunction::And ? " AND " : " OR ") : "") + parts[i];
    // Unlike join conditions, a group of two or more parts is parenthesised even at the top level.
    return "(" + joined + ")";
}

QueryGenResult<std::optional<std::string>> SqlSelectBuilder::render_predicate_clause(
    std::string_view keyword, const std::optional<FilterNode>& node, std::vector<Value>& params,
    std::size_t& next) const
{
    if (!node)
        return std::optional<std::string>();
    auto condition = TRY(render_filter_node(*node, params, next));
    // A filter whose predicates were all dropped counts as no filter, so no keyword is left
    // standing alone.
    if (condition.empty())
        return std::optional<std::string>();
    return std::optional<std::string>(std::string(keyword) + " " + condition);
}

// Returns a copy in which predicates naming an aggregate's alias hold the aggregate expression
// instead. With SUM of o.amount aliased total, total > 10 turns into SUM(o.amount) > 10, with the
// names quoted and the 10 still bound later.
FilterNode SqlSelectBuilder::expand_having_aliases(
    const FilterNode& node, const std::vector<SelectAggregate>& aggregates) const
{
    if (const auto* g = std::get_if<FilterNode::Group>(&node.node)) {
        FilterNode::Group copy { {}, g->conjunction };
        for (const auto& c : g->children)
            copy.children.push_back(expand_having_aliases(c, aggregates));
        return { copy };
    }
    Predicate p = std::get<Predicate>(node.node);
    // A predicate with a source alias refers to a real column and stays as it is, even if its name
    // equals an aggregate alias.
    if (!blank(p.source_alias))
        return { p };
    for (const auto& a : aggregates) {
        if (a.alias != p.column)
            continue;
        // build rejects aggregates without a source or column before it gets here, so the NULL
        // forms arise only when this method is called directly.
        bool complete = a.source_alias && a.column;
        std::string expr;
        if (a.function == AggFn::CountStar)
            expr = "COUNT(*)";
        else if (a.function == AggFn::CountDistinct)
            expr = complete ? "COUNT(DISTINCT " + qualified_column(*a.source_alias, *a.column) + ")"
                            : "COUNT(DISTINCT NULL)";
        else
            expr = std::string(agg_sql(a.function)) + "("
                + (complete ? qualified_column(*a.source_alias, *a.column) : "NULL") + ")";
        // The marker makes render_filter_node emit the expression as it stands; without it the
        // whole expression would be quoted as one identifier.
        p.source_alias = raw_expression_marker;
        p.column = expr;
        // If two aggregates share an alias, the first one wins.
        break;
    }
    return { p };
}

QueryGenResult<SelectQuery> SqlSelectBuilder::build(const VisualQuery& q) const
{
    // Either group keys or aggregates switch to grouped mode, where q.columns is ignored and the
    // select list is the keys followed by the aggregates.
    bool grouped = !q.group_by.empty() || !q.aggregates.empty();
    std::vector<std::string> lines;
    std::string select;
    if (!grouped) {
        if (!q.columns) {
            select = "*";
        } else {
            for (std::size_t i = 0; i < q.columns->size(); ++i) {
                const auto& c = (*q.columns)[i];
                select += (i ? ", " : "") + qualified_column(c.source_alias, c.column)
                    + (c.alias ? " AS " + dialect.quote_identifier(*c.alias) : "");
            }
        }
    } else {
        std::vector<std::string> items;
        for (const auto& g : q.group_by)
            items.push_back(qualified_column(g.source_alias, g.column));
        for (const auto& a : q.aggregates) {
            std::string alias = " AS " + dialect.quote_identifier(a.alias);
            if (a.function == AggFn::CountStar) {
                items.push_back("COUNT(*)" + alias);
                continue;
            }
            if (!a.source_alias)
                return tarvo_base::fail(
                    spec_error(std::string(agg_name(a.function)) + " requires source_alias"));
            if (!a.column)
                return tarvo_base::fail(
                    spec_error(std::string(agg_name(a.function)) + " requires column"));
            std::string col = qualified_column(*a.source_alias, *a.column);
            items.push_back(a.function == AggFn::CountDistinct
                    ? "COUNT(DISTINCT " + col + ")" + alias
                    : std::string(agg_sql(a.function)) + "(" + col + ")" + alias);
        }
        for (std::size_t i = 0; i < items.size(); ++i)
            select += (i ? ", " : "") + items[i];
    }
    lines.push_back("SELECT " + select);
    lines.push_back("FROM " + build_from(q.from));
    for (auto& j : build_joins(q.joins))
        lines.push_back(std::move(j));
    std::vector<Value> params;
    // Numbering starts at 1, so placeholder n stands for params[n - 1]. WHERE has to be rendered
    // before HAVING to match their order in the text.
    std::size_t next = 1;
    if (auto where = TRY(render_predicate_clause("WHERE", q.filter, params, next)))
        lines.push_back(*where);
    auto is_alias = [&](const std::string& column) {
        for (const auto& a : q.aggregates)
            if (a.alias == column)
                return true;
        return false;
    };
    if (grouped) {
        if (!q.group_by.empty()) {
            std::string g;
            for (std::size_t i = 0; i < q.group_by.size(); ++i)
                g += (i ? ", " : "")
                    + qualified_column(q.group_by[i].source_alias, q.group_by[i].column);
            lines.push_back("GROUP BY " + g);
        }
        // Works on a copy because q is const. Outside grouped mode a HAVING filter is ignored.
        std::optional<FilterNode> having = q.having;
        if (having && dialect.requires_having_alias_expansion() && !q.aggregates.empty())
            having = expand_having_aliases(*having, q.aggregates);
        if (auto h = TRY(render_predicate_clause("HAVING", having, params, next)))
            lines.push_back(*h);
    }
    std::vector<std::string> order;
    for (const auto& s : q.order_by) {
        std::string dir = s.descending ? " DESC" : " ASC";
        if (!grouped) {
            order.push_back(qualified_column(s.source_alias, s.column) + dir);
            continue;
        }
        bool in_group = false;
        for (const auto& g : q.group_by)
            in_group = in_group || (g.source_alias == s.source_alias && g.column == s.column);
        // In grouped mode an aggregate alias is matched by column name alone and takes precedence
        // over a group key. A sort key that is neither is dropped, as it has no single value per
        // group.
        if (is_alias(s.column))
            order.push_back(dialect.quote_identifier(s.column) + dir);
        else if (in_group)
            order.push_back(qualified_column(s.source_alias, s.column) + dir);
    }
    if (!order.empty()) {
        std::string o;
        for (std::size_t i = 0; i < order.size(); ++i)
            o += (i ? ", " : "") + order[i];
        lines.push_back("ORDER BY " + o);
    }
    // A limit of 0 means no limit here.
    std::optional<std::uint64_t> limit = q.limit && *q.limit != 0 ? q.limit : std::nullopt;
    // The last argument reports the sort keys that survived, not those requested, so it agrees
    // with whether an ORDER BY line was written.
    if (auto clause = dialect.select_limit_offset_clause(limit, q.offset, !order.empty()))
        lines.push_back(*clause);
    std::string sql;
    for (std::size_t i = 0; i < lines.size(); ++i)
        sql += (i ? "\n" : "") + lines[i];
    return SelectQuery { std::move(sql), std::move(params) };
}

} // namespace tarvo_db_core::query
