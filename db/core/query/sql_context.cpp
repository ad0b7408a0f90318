/*
 * Works out which clause a cursor position in a tree-sitter SQL tree belongs to and which
 * relations can be named there. classify_position finds the node before the cursor, settles clear
 * keywords directly, then asks the ancestors, and when those leave it open scans the leaves
 * backwards for a telling keyword. scope_at climbs from the node to the root and gathers
 * relations, CTE names and select aliases from the levels it passes. Offsets are bytes, so the
 * source passed in must be the text the tree was built from.
 */
#include "db/core/query/sql_context.hpp"

#include "tarvo-base/utf8.hpp"

#include <algorithm>
#include <cstring>

namespace tarvo_db_core::query::sql_context {

namespace {

    // The view outlives the node, as tree-sitter's type names are strings held by the grammar.
    std::string_view kind(TSNode n)
    {
        return ts_node_type(n);
    }

    // Pass named_only = false to see tokens such as parentheses, which are anonymous nodes. The
    // cursor walks the siblings in one pass instead of looking each child up by index.
    std::vector<TSNode> children(TSNode n, bool named_only)
    {
        std::vector<TSNode> out;
        TSTreeCursor cursor = ts_tree_cursor_new(n);
        if (ts_tree_cursor_goto_first_child(&cursor)) {
            do {
                TSNode c = ts_tree_cursor_current_node(&cursor);
                if (!named_only || ts_node_is_named(c))
                    out.push_back(c);
            } while (ts_tree_cursor_goto_next_sibling(&cursor));
        }
        // Tree cursors hold memory of their own, which is released here.
        ts_tree_cursor_delete(&cursor);
        return out;
    }

    std::optional<TSNode> field(TSNode n, const char* name)
    {
        TSNode f
            = ts_node_child_by_field_name(n, name, static_cast<std::uint32_t>(std::strlen(name)));
        if (ts_node_is_null(f))
            return std::nullopt;
        return f;
    }

    // Matches join nodes and variants whose name ends the same way. keyword_join fits too; as a
    // leaf it has no ON child, so the ancestor walk reports a relation for it.
    bool ends_with_join(std::string_view k)
    {
        return k.size() >= 4 && k.substr(k.size() - 4) == "join";
    }

    bool blank_byte(char c)
    {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
    }

} // namespace

// Keywords that settle the clause alone. GROUP and ORDER are left out because they need a BY, and
// FROM, JOIN, INTO and UPDATE are handled by the callers, since a relation follows them.
std::optional<SqlClause> column_clause_for_keyword(std::string_view k)
{
    if (k == "keyword_select" || k == "keyword_distinct")
        return SqlClause::SelectList;
    if (k == "keyword_where")
        return SqlClause::Where;
    if (k == "keyword_on")
        return SqlClause::JoinOn;
    if (k == "keyword_having")
        return SqlClause::Having;
    if (k == "keyword_set")
        return SqlClause::UpdateSet;
    return std::nullopt;
}

// Tells the two halves of a node apart by byte order. In "a JOIN b ON x", ON ends at 11, so x at
// 12 is past it and b at 7 is not.
bool past_child_keyword(TSNode ancestor, TSNode position, std::string_view keyword_kind)
{
    for (TSNode c : children(ancestor, false))
        if (kind(c) == keyword_kind && ts_node_start_byte(position) >= ts_node_end_byte(c))
            return true;
    return false;
}

// The nearest telling ancestor wins, so a position in a where node inside a from node reports
// Where.
SqlClause classify_by_ancestors(TSNode start)
{
    for (TSNode n = start; !ts_node_is_null(n); n = ts_node_parent(n)) {
        auto k = kind(n);
        if (k == "from" || k == "insert" || k == "relation")
            return SqlClause::Relation;
        if (k == "where")
            return SqlClause::Where;
        if (k == "group_by")
            return SqlClause::GroupBy;
        if (k == "order_by")
            return SqlClause::OrderBy;
        if (k == "column" || k == "ordered_columns")
            return SqlClause::ColumnList;
        if (k == "select_expression")
            return SqlClause::SelectList;
        if (ends_with_join(k))
            return past_child_keyword(n, start, "keyword_on") ? SqlClause::JoinOn
                                                              : SqlClause::Relation;
        if (k == "update")
            return past_child_keyword(n, start, "keyword_set") ? SqlClause::UpdateSet
                                                               : SqlClause::Relation;
        // Stopping here keeps a subquery from taking on the clause of the query around it, and
        // leaves broken text to the backward scan.
        if (k == "ERROR" || k == "program" || k == "subquery" || k == "statement")
            return SqlClause::Undecided;
    }
    return SqlClause::Undecided;
}

// Yields the leaves in source order, anonymous tokens included; the backward scan depends on both.
void collect_leaves(TSNode node, std::vector<TSNode>& out)
{
    auto kids = children(node, false);
    if (kids.empty()) {
        out.push_back(node);
        return;
    }
    for (TSNode c : kids)
        collect_leaves(c, out);
}

// Reads leaves from right to left, which still works where broken input has no usable clause
// nodes. For "INSERT INTO t (" the node is the parenthesis, so paren starts true, t sets operand,
// and INTO then gives ColumnList.
SqlClause classify_by_backscan(TSNode node)
{
    // Climbs to the real root, because the telling keyword can lie outside the node's own subtree.
    TSNode root = node;
    while (!ts_node_is_null(ts_node_parent(root)))
        root = ts_node_parent(root);
    std::vector<TSNode> leaves;
    collect_leaves(root, leaves);
    bool paren = kind(node) == "(", operand = false, by = false;
    std::size_t i = leaves.size();
    // Drops the node itself and what follows, leaving i as the number of leaves in front of it.
    while (i > 0 && ts_node_start_byte(leaves[i - 1]) >= ts_node_start_byte(node))
        --i;
    for (; i > 0; --i) {
        TSNode leaf = leaves[i - 1];
        // Missing leaves were inserted by the parser's error recovery and do not stand for typed
        // text.
        if (ts_node_is_missing(leaf))
            continue;
        auto k = kind(leaf);
        if (auto c = column_clause_for_keyword(k))
            return *c;
        if (k == "(") {
            paren = true;
        } else if (k == ")" || k == ";") {
            // What lies further left belongs to a closed group or an earlier statement, so its
            // keywords say nothing about this position.
            return SqlClause::Undecided;
        } else if (k == "literal" || k == "identifier" || k == "all_fields") {
            // Records that a name or value stands between the position and the keyword still to be
            // found.
            operand = true;
        } else if (k == "keyword_by") {
            by = true;
        } else if (k == "keyword_from" || k == "keyword_join" || k == "keyword_update") {
            // Directly after FROM a relation is expected. With a name in between, as in "FROM t",
            // the relation is already given and the place is left open.
            return operand ? SqlClause::Undecided : SqlClause::Relation;
        } else if (k == "keyword_into") {
            // After INTO, a parenthesis together with a name means the column list. A name alone
            // leaves the place open, and no name means the table is still to come.
            return paren && operand ? SqlClause::ColumnList
                : operand           ? SqlClause::Undecided
                                    : SqlClause::Relation;
        } else if (k == "keyword_group") {
            if (by)
                return SqlClause::GroupBy;
            by = false;
        } else if (k == "keyword_order" && by) {
            return SqlClause::OrderBy;
        }
    }
    return SqlClause::Undecided;
}

// Gives the node's source text without surrounding quote characters, so [Order Items] becomes
// Order Items. A range that does not fit the source yields nothing, which also keeps substr from
// throwing.
std::optional<std::string> node_text(TSNode node, std::string_view source)
{
    auto s = ts_node_start_byte(node), e = ts_node_end_byte(node);
    if (e > source.size() || s > e)
        return std::nullopt;
    std::string_view t = source.substr(s, e - s);
    // Valid UTF-8 only: a range that cuts a character is refused.
    if (!tarvo_base::utf8::is_valid(t))
        return std::nullopt;
    auto quote = [](char c) { return c == '"' || c == '`' || c == '[' || c == ']'; };
    while (!t.empty() && quote(t.front()))
        t.remove_prefix(1);
    while (!t.empty() && quote(t.back()))
        t.remove_suffix(1);
    return std::string(t);
}

// The alias comes in as an argument because it is read from the enclosing relation node. Without a
// readable name nothing is added, while an unreadable schema is just left unset.
void push_object_reference(
    TSNode node, std::optional<std::string> alias, std::string_view source, StatementScope& scope)
{
    auto name_node = field(node, "name");
    if (!name_node)
        return;
    auto name = node_text(*name_node, source);
    if (!name)
        return;
    std::optional<std::string> schema;
    if (auto s = field(node, "schema"))
        schema = node_text(*s, source);
    scope.relations.push_back({ std::move(*name), std::move(schema), std::move(alias) });
}

// Uses the first direct object_reference child; a relation without one adds nothing.
void push_relation(TSNode node, std::string_view source, StatementScope& scope)
{
    for (TSNode c : children(node, true)) {
        if (kind(c) != "object_reference")
            continue;
        std::optional<std::string> alias;
        if (auto a = field(node, "alias"))
            alias = node_text(*a, source);
        push_object_reference(c, std::move(alias), source, scope);
        return;
    }
}

// Reads direct children and a few fixed levels under them, so tables of nested subqueries stay
// out. select_seen is shared across calls: scope_at goes from the inside out, so the aliases come
// from the innermost select it meets.
void collect_level(TSNode node, std::string_view source, StatementScope& scope, bool& select_seen)
{
    for (TSNode c : children(node, true)) {
        auto k = kind(c);
        if (k == "cte") {
            for (TSNode id : children(c, true))
                if (kind(id) == "identifier") {
                    if (auto t = node_text(id, source))
                        scope.cte_names.push_back(*t);
                    // The first identifier is taken as the name of the CTE; later ones are
                    // ignored.
                    break;
                }
        } else if (k == "from") {
            // Joined tables sit one level deeper, as relation nodes inside the join nodes.
            for (TSNode f : children(c, true)) {
                if (kind(f) == "relation")
                    push_relation(f, source, scope);
                else if (ends_with_join(kind(f)))
                    for (TSNode r : children(f, true))
                        if (kind(r) == "relation")
                            push_relation(r, source, scope);
            }
        } else if (k == "select") {
            if (select_seen)
                continue;
            select_seen = true;
            for (TSNode e : children(c, true)) {
                if (kind(e) != "select_expression")
                    continue;
                for (TSNode term : children(e, true))
                    if (kind(term) == "term")
                        if (auto a = field(term, "alias"))
                            if (auto t = node_text(*a, source))
                                scope.select_aliases.push_back(*t);
                break;
            }
        } else if (k == "update" || k == "insert") {
            for (TSNode u : children(c, true)) {
                if (kind(u) == "object_reference")
                    push_object_reference(u, std::nullopt, source, scope);
                else if (kind(u) == "relation")
                    push_relation(u, source, scope);
            }
        }
    }
}

// In "SELECT a" followed by two blanks, cursor 10 moves back to 8 and the byte looked up is 7, the
// a. Looking one byte back also means that a cursor right behind a word belongs to that word.
std::optional<TSNode> position_node(TSNode root, std::string_view source, std::size_t cursor)
{
    std::size_t p = std::min(cursor, source.size());
    while (p > 0 && blank_byte(source[p - 1]))
        --p;
    if (p == 0)
        return std::nullopt;
    auto at = static_cast<std::uint32_t>(p - 1);
    return ts_node_descendant_for_byte_range(root, at, at + 1);
}

SqlClause classify_position(TSNode root, std::string_view source, std::size_t cursor)
{
    auto found = position_node(root, source, cursor);
    if (!found)
        return SqlClause::Undecided;
    TSNode n = *found;
    auto k = kind(n);
    auto general = [&]() {
        // True when blanks separate the cursor from the node. After a finished operand an alias,
        // an operator or a new clause may follow, so no clause is claimed; right at its end the
        // word may still be growing.
        bool beyond = cursor > ts_node_end_byte(n);
        if (beyond && (k == "literal" || k == "identifier" || k == "all_fields"))
            return SqlClause::Undecided;
        auto c = classify_by_ancestors(n);
        return c == SqlClause::Undecided ? classify_by_backscan(n) : c;
    };
    if (auto c = column_clause_for_keyword(k))
        return *c;
    if (k == "keyword_by") {
        // BY alone is ambiguous, so the named sibling before it decides. Other uses, such as
        // PARTITION BY, take the general route.
        TSNode prev = ts_node_prev_named_sibling(n);
        if (!ts_node_is_null(prev) && kind(prev) == "keyword_group")
            return SqlClause::GroupBy;
        if (!ts_node_is_null(prev) && kind(prev) == "keyword_order")
            return SqlClause::OrderBy;
        return general();
    }
    if (k == "keyword_or" || k == "keyword_and" || k == "keyword_not") {
        auto c = classify_by_ancestors(n);
        if (c == SqlClause::Undecided)
            c = classify_by_backscan(n);
        if (c != SqlClause::Relation && c != SqlClause::Undecided)
            return c;
        return general();
    }
    if (k == "keyword_from" || k == "keyword_join" || k == "keyword_into" || k == "keyword_update")
        return SqlClause::Relation;
    return general();
}

// Climbing past the first statement or subquery lets a correlated subquery see the outer tables as
// well. Inner levels are collected first, so their relations come first in the result.
StatementScope scope_at(TSNode root, TSNode node, std::string_view source, std::size_t cursor)
{
    StatementScope scope;
    bool select_seen = false, level_met = false;
    for (TSNode n = node; !ts_node_is_null(n); n = ts_node_parent(n)) {
        auto k = kind(n);
        if (k == "statement" || k == "subquery") {
            collect_level(n, source, scope, select_seen);
            level_met = true;
        } else if (k == "ERROR") {
            // Inside an ERROR node, table references can stand without a from or update node
            // around them, so its direct children are read. This does not count as a level, so the
            // fallback below can still run.
            for (TSNode c : children(n, true)) {
                if (kind(c) == "object_reference")
                    push_object_reference(c, std::nullopt, source, scope);
                else if (kind(c) == "relation")
                    push_relation(c, source, scope);
            }
        }
    }
    if (!level_met) {
        std::optional<TSNode> before;
        // Overwrites before on each hit, so the last statement that starts at or before the cursor
        // is used.
        for (TSNode top : children(root, true))
            if (kind(top) == "statement" && ts_node_start_byte(top) <= cursor)
                before = top;
        if (before)
            collect_level(*before, source, scope, select_seen);
    }
    // std::unique drops neighbours that compare equal. Relations compare by name, schema and
    // alias, so a self-join under two aliases keeps both entries.
    auto dedupe = [](auto& v) { v.erase(std::unique(v.begin(), v.end()), v.end()); };
    dedupe(scope.relations);
    dedupe(scope.cte_names);
    dedupe(scope.select_aliases);
    return scope;
}

} // namespace tarvo_db_core::query::sql_context
