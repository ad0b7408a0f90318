#pragma once

// What kind of place a position in a parsed SQL statement is, and which tables are in scope
// there. Works on trees of partly typed SQL; nothing here parses text.
// Threading: reads an immutable tree; analyses of different trees may run at once.

#include <tree_sitter/api.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo_db_core::query::sql_context {

enum class SqlClause : std::uint8_t {
    SelectList,
    Where,
    JoinOn,
    GroupBy,
    OrderBy,
    Having,
    UpdateSet,
    ColumnList,
    Relation,
    Undecided,
};

struct ScopeRelation {
    std::string name;
    std::optional<std::string> schema;
    std::optional<std::string> alias;
    bool operator==(const ScopeRelation&) const = default;
};

struct StatementScope {
    std::vector<ScopeRelation> relations;
    std::vector<std::string> cte_names;
    std::vector<std::string> select_aliases;
};

std::optional<SqlClause> column_clause_for_keyword(std::string_view kind);
SqlClause classify_by_ancestors(TSNode node);
SqlClause classify_by_backscan(TSNode node);
bool past_child_keyword(TSNode ancestor, TSNode position, std::string_view keyword_kind);
void collect_leaves(TSNode node, std::vector<TSNode>& out);
std::optional<std::string> node_text(TSNode node, std::string_view source);
void push_object_reference(
    TSNode node, std::optional<std::string> alias, std::string_view source, StatementScope& scope);
void push_relation(TSNode node, std::string_view source, StatementScope& scope);
void collect_level(TSNode node, std::string_view source, StatementScope& scope, bool& select_seen);

/// The clause at `cursor` (a byte offset into `source`) of the tree rooted at `root`.
SqlClause classify_position(TSNode root, std::string_view source, std::size_t cursor);
/// The tables in scope at `node`, consecutive duplicates removed; `cursor` picks the
/// top-level statement when no statement encloses the node.
StatementScope scope_at(TSNode root, TSNode node, std::string_view source, std::size_t cursor);

/// The smallest node covering the last non-blank byte before `cursor`, or null when only
/// blanks precede it.
std::optional<TSNode> position_node(TSNode root, std::string_view source, std::size_t cursor);

} // namespace tarvo_db_core::query::sql_context
