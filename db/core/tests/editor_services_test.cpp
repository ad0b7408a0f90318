/*
 * Checks the editor's SQL services: syntax diagnostics, code actions at a cursor offset, and the
 * analysis of which clause and tables surround a position. The SQL text is parsed with
 * tree-sitter, and positions are byte offsets into that same text. Schema knowledge comes in
 * through a small interface, which a map stands in for here, so no database is needed.
 */
#include "db/core/query/language_service.hpp"
#include "db/core/query/sql_context.hpp"
#include "db/core/query/sql_parser.hpp"

#include <gtest/gtest.h>

#include <map>

using namespace tarvo_db_core::query;
using sql_context::SqlClause;

namespace {

const SqlLanguageService& sql()
{
    return SqlLanguageService::instance();
}

// Stands in for the loaded schema. The tests add and remove tables between calls to change what
// the service can know.
struct KnownColumns : SchemaColumns {
    std::map<std::string, std::set<std::string>> tables;
    // A null result means the table is unknown, which differs from a known table with an empty
    // set. The pointer leads into the map and stays valid until that entry is erased.
    const std::set<std::string>* columns_of(std::string_view key) const override
    {
        auto it = tables.find(std::string(key));
        return it == tables.end() ? nullptr : &it->second;
    }
};

// The actions other than the format action, which most texts also get.
std::vector<CodeAction> fixes(std::vector<CodeAction> actions)
{
    std::erase_if(actions, [](const CodeAction& a) { return a.title == "Format statement"; });
    return actions;
}

// Classifies the spot just past the last byte, where a user would be typing, which is why the
// inputs end in a space.
SqlClause clause_at_end(std::string_view text)
{
    // The tree must outlive the call below, because a tree-sitter node only refers to its tree and
    // does not own it.
    auto tree = parse_sql(text);
    return sql_context::classify_position(ts_tree_root_node(tree.get()), text, text.size());
}

} // namespace

TEST(EditorDiagnostics, ReportsSyntaxErrorsButNotKnownExceptions)
{
    // The exact wording and number of errors depend on how the parser recovers, so only the two
    // message prefixes are checked.
    auto broken = sql().editor_diagnostics("SELECT * FROM");
    ASSERT_FALSE(broken.empty());
    for (const auto& d : broken)
        EXPECT_TRUE(d.message.starts_with("Missing: ") || d.message.starts_with("Unexpected: "))
            << d.message;
    EXPECT_TRUE(sql().editor_diagnostics("SELECT 1").empty());
    EXPECT_TRUE(sql().editor_diagnostics("  \n ").empty());
    EXPECT_TRUE(sql().editor_diagnostics("CREATE TEMP TABLE t (a int) ON COMMIT DROP").empty());
    EXPECT_TRUE(
        sql().editor_diagnostics("CREATE TEMP TABLE t (a int) on   commit\n delete rows").empty());
    // The body between the $fn$ marks is an opaque string to the outer statement, so the
    // unbalanced parentheses in it are not reported.
    EXPECT_TRUE(sql()
                    .editor_diagnostics(
                        "CREATE FUNCTION f() RETURNS int AS $fn$ nonsense (( $fn$ LANGUAGE sql")
                    .empty());
    std::string grants
        = "GRANT USAGE ON SCHEMA s TO r; REVOKE ALL ON ALL TABLES IN SCHEMA s FROM r";
    EXPECT_TRUE(sql().editor_diagnostics(grants).empty());
    // GRANT and REVOKE do not silence the rest of the script: the broken third statement is still
    // reported.
    EXPECT_FALSE(sql().editor_diagnostics(grants + "; SELEC 1").empty());
    auto lines = sql().editor_diagnostics("SELECT 1;\nSELEC 2 FROM");
    ASSERT_FALSE(lines.empty());
    // Lines count from zero, so an error on the second line has start_line 1.
    EXPECT_EQ(lines[0].start_line, 1u);
    auto long_error = sql().editor_diagnostics(
        "SELECT 1; " + std::string("frobnicate ") + std::string(100, 'x'));
    ASSERT_FALSE(long_error.empty());
    // The quoted source is limited to 40 bytes after the prefix, so a long stretch of bad text
    // cannot flood the message.
    EXPECT_LE(long_error[0].message.size(), std::string("Unexpected: ").size() + 40);
    // The T-SQL service gives no diagnostics for the very text that the general service reports
    // above.
    EXPECT_TRUE(TSqlLanguageService::instance().editor_diagnostics("SELECT * FROM").empty());
    // The result is the offset just past the last matched word: 2 for "on", 4 after the two
    // spaces, 10 after "Commit". Words must match whole, so ON is not found in ONCE.
    EXPECT_EQ(match_words("on  Commit x", 0, { "ON", "COMMIT" }), std::optional<std::size_t>(10));
    EXPECT_EQ(match_words("ONCE", 0, { "ON" }), std::nullopt);
}

TEST(EditorCodeActions, OffersWhereLimitAndQualify)
{
    // The edit goes in at 13, right after the table name and before the trailing blanks, and equal
    // start and end mean an insertion that replaces nothing.
    auto del = fixes(sql().code_actions("DELETE FROM t  \n", 3));
    ASSERT_FALSE(del.empty());
    EXPECT_EQ(del[0].title, "Add WHERE clause (matches no rows)");
    EXPECT_EQ(del[0].replacement, " WHERE 1 = 0");
    EXPECT_EQ(del[0].start, 13u);
    EXPECT_EQ(del[0].end, 13u);
    EXPECT_TRUE(fixes(sql().code_actions("delete from t where id = 1", 0)).empty());
    // Offset 15 lies in the second statement, so only the DELETE gets an action, placed at its
    // end, 10 + 13 = 23.
    auto two = fixes(sql().code_actions("SELECT 1; DELETE FROM t", 15));
    ASSERT_EQ(two.size(), 1u);
    EXPECT_EQ(two[0].start, 23u);
    auto limit = fixes(sql().code_actions("SELECT * FROM t", 2));
    ASSERT_EQ(limit.size(), 1u);
    EXPECT_EQ(limit[0].replacement, " LIMIT 100");
    EXPECT_EQ(limit[0].start, 15u);
    // TOP and FETCH FIRST already bound the rows just as LIMIT does, so no second limit is
    // offered.
    for (const char* none : { "SELECT TOP 10 * FROM t", "select * from t fetch first 1 rows only",
             "select 'limit' from t limit 5" })
        EXPECT_TRUE(fixes(sql().code_actions(none, 1)).empty()) << none;
    // The word limit inside a string literal does not count as a LIMIT clause.
    EXPECT_EQ(fixes(sql().code_actions("select 'limit' from t", 1)).size(), 1u);

    // "id" and "ID" differ in case on purpose: both tables must still count as having the column,
    // which makes the bare name ambiguous.
    KnownColumns known;
    known.tables["a"] = { "id", "x" };
    known.tables["b"] = { "ID", "x" };
    // The name id covers offsets 7 to 9, and a cursor at 9, just behind it, still selects it.
    std::string q = "SELECT id FROM a JOIN b ON a.x = b.x";
    auto qualify = sql().code_actions_with_schema(q, 9, known);
    std::vector<std::string> titles;
    for (const auto& a : qualify)
        if (a.title.starts_with("Qualify"))
            titles.push_back(a.title + "@" + std::to_string(a.start) + "-" + std::to_string(a.end));
    EXPECT_EQ(titles, (std::vector<std::string> { "Qualify as a.id@7-9", "Qualify as b.id@7-9" }));
    // Once a table has an alias, the alias is the qualifier, since SQL no longer accepts the table
    // name there.
    std::string aliased = "SELECT id FROM a x JOIN b y ON x.x = y.x";
    titles.clear();
    for (const auto& a : sql().code_actions_with_schema(aliased, 9, known))
        if (a.title.starts_with("Qualify"))
            titles.push_back(a.title);
    EXPECT_EQ(titles, (std::vector<std::string> { "Qualify as x.id", "Qualify as y.id" }));
    // With the columns of b unknown, nothing is offered, although a still has id.
    known.tables.erase("b");
    for (const auto& a : sql().code_actions_with_schema(q, 9, known))
        EXPECT_FALSE(a.title.starts_with("Qualify"));
    for (const auto& a : sql().code_actions(q, 9))
        EXPECT_FALSE(a.title.starts_with("Qualify"));
}

TEST(SqlContext, ClassifiesPositionsAndCollectsScope)
{
    EXPECT_EQ(clause_at_end("SELECT "), SqlClause::SelectList);
    EXPECT_EQ(clause_at_end("SELECT * FROM a JOIN "), SqlClause::Relation);
    EXPECT_EQ(clause_at_end("SELECT * FROM a JOIN b ON "), SqlClause::JoinOn);
    EXPECT_EQ(clause_at_end("UPDATE t SET "), SqlClause::UpdateSet);
    EXPECT_EQ(clause_at_end("SELECT * FROM t WHERE "), SqlClause::Where);
    EXPECT_EQ(clause_at_end("SELECT a FROM t GROUP BY "), SqlClause::GroupBy);
    EXPECT_EQ(clause_at_end("SELECT a FROM t ORDER BY "), SqlClause::OrderBy);
    // After a complete table name an alias, a join or another clause could follow, so no single
    // clause is chosen.
    EXPECT_EQ(clause_at_end("SELECT a FROM t "), SqlClause::Undecided);

    std::string text = "WITH recent AS (SELECT 1) SELECT o.id AS oid FROM \"s\".\"orders\" AS o, b "
                       "JOIN c ON true";
    auto tree = parse_sql(text);
    TSNode root = ts_tree_root_node(tree.get());
    auto node = sql_context::position_node(root, text, text.size());
    // Guards the dereference below, as position_node returns an optional.
    ASSERT_TRUE(node.has_value());
    auto scope = sql_context::scope_at(root, *node, text, text.size());
    ASSERT_GE(scope.relations.size(), 2u);
    // Names are stored without their quotes, and the schema and alias are kept apart from the
    // table name.
    EXPECT_EQ(scope.relations[0], (sql_context::ScopeRelation { "orders", "s", "o" }));
    EXPECT_EQ(scope.relations[1].name, "b");
    EXPECT_EQ(scope.cte_names, std::vector<std::string> { "recent" });
    EXPECT_EQ(scope.select_aliases, std::vector<std::string> { "oid" });
    // A subquery in FROM is not a named table, so the outer scope lists no relation for it.
    std::string sub = "SELECT * FROM (SELECT 1) x";
    auto sub_tree = parse_sql(sub);
    TSNode sub_root = ts_tree_root_node(sub_tree.get());
    auto top = sql_context::scope_at(
        sub_root, *sql_context::position_node(sub_root, sub, sub.size()), sub, sub.size());
    EXPECT_TRUE(top.relations.empty());
}
