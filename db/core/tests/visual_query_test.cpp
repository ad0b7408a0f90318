/*
 * Pins the exact SQL text, parameter lists and error messages that the visual query and mutation
 * specs give. Small helpers build literals and filter trees, which go into a VisualQuery or
 * VisualMutation; a generator bound to a dialect then returns either SQL with its parameters or an
 * error. Most checks compare the whole statement, so a change to line breaks, parentheses or
 * placeholder numbering breaks them. The same spec is also run through the MySQL dialect to show
 * that quoting and placeholders come from the dialect alone.
 */
#include "db/core/query/generator.hpp"
#include "db/core/query/visual_mutation.hpp"
#include "db/core/sql/engine_dialects.hpp"

#include <gtest/gtest.h>

using namespace tarvo_db_core;
using namespace tarvo_db_core::query;
using core::Value;

namespace {

// Every name quoted by the dialect writes as N(x); the ANSI dialect is enough to read them.
const sql::SqlDialect& pg()
{
    return sql::PostgresDialect::instance();
}
const sql::SqlDialect& my()
{
    return sql::MysqlDialect::instance();
}

// The initializer is positional, so it depends on the field order of LiteralValue; the slots that
// an integer does not use are filled with neutral values.
LiteralValue lit_int(std::int64_t v)
{
    return { LiteralValue::Kind::Integer, {}, v, 0, false };
}
LiteralValue lit_text(std::string v)
{
    return { LiteralValue::Kind::Text, std::move(v), 0, 0, false };
}
FilterNode pred(std::string alias, std::string col, Comparator c, PredicateValue v)
{
    // Predicate takes the comparator last, after the value, while this helper takes it third to
    // read like "column > value".
    return { Predicate { std::move(alias), std::move(col), std::move(v), c } };
}
PredicateValue single(LiteralValue v)
{
    return { PredicateValue::Kind::Single, { std::move(v) } };
}
PredicateValue list(std::vector<LiteralValue> v)
{
    return { PredicateValue::Kind::List, std::move(v) };
}
FilterNode all(std::vector<FilterNode> c)
{
    return { FilterNode::Group { std::move(c), Conjunction::And } };
}

} // namespace

TEST(VisualSelect, BuildsJoinedFilteredPagedQuery)
{
    VisualQuery q;
    q.from = { "orders", "o", "public" };
    // Only the first join reaches the SQL. The second has an empty table name and the third a raw
    // condition of blanks, and the expected text shows that such half-filled rows are dropped
    // without an error.
    q.joins = { { "o", "customers", "c", "public",
                    { JoinCondition::Columns { "customer_id", "id" } }, JoinKind::Left },
        { "o", "", "x", {}, { JoinCondition::Columns { "a", "b" } }, JoinKind::Inner },
        { "o", "t", "y", {}, { JoinCondition::Raw { "  " } }, JoinKind::Inner } };
    q.columns = std::vector<SelectColumn> { { "o", "id", {} }, { "o", "total", "amount" } };
    // The last predicate names no column, so it is left out of the WHERE clause and binds nothing:
    // the parameters are 100, "DE" and "FR", three and not four.
    q.filter = all({ pred("o", "total", Comparator::Gt, single(lit_int(100))),
        pred("c", "country", Comparator::In, list({ lit_text("DE"), lit_text("FR") })),
        pred("o", "", Comparator::Eq, single(lit_int(1))) });
    q.order_by = { { "o", "id", true } };
    q.limit = 50;
    auto r = SqlSelectBuilder(pg()).build(q);
    ASSERT_TRUE(r.has_value()) << r.error().message();
    EXPECT_EQ(r->sql,
        "SELECT \"o\".\"id\", \"o\".\"total\" AS \"amount\"\n"
        "FROM \"public\".\"orders\" AS \"o\"\n"
        "LEFT JOIN \"public\".\"customers\" AS \"c\" ON \"o\".\"customer_id\" = \"c\".\"id\"\n"
        "WHERE (\"o\".\"total\" > $1 AND \"c\".\"country\" IN ($2, $3))\n"
        "ORDER BY \"o\".\"id\" DESC\n"
        "LIMIT 50");
    ASSERT_EQ(r->params.size(), 3u);
    EXPECT_EQ(r->params[0], Value::integer(100));
    EXPECT_EQ(r->params[2], Value::text("FR"));
    auto m = SqlSelectBuilder(my()).build(q);
    EXPECT_NE(
        m->sql.find("WHERE (`o`.`total` > ? AND `c`.`country` IN (?, ?))"), std::string::npos);
    // For the editor the placeholders are replaced by their values: $1 becomes 100, and the texts
    // for $2 and $3 are written as quoted literals.
    SqlMutationGenerator gen(pg());
    EXPECT_NE(
        gen.materialize_select_for_editor(*r).find("> 100 AND \"c\".\"country\" IN ('DE', 'FR')"),
        std::string::npos);
}

TEST(VisualSelect, GroupedQueriesAndErrors)
{
    VisualQuery q;
    q.from = { "t", "t", {} };
    q.group_by = { { "t", "status" } };
    q.aggregates = { { "n", {}, {}, AggFn::CountStar }, { "s", "t", "amount", AggFn::Sum } };
    // With a GROUP BY the select list comes from the grouped columns and the aggregates, so this
    // column must not show up in the statement.
    q.columns = std::vector<SelectColumn> { { "t", "ignored", {} } };
    // "other" is neither grouped nor an aggregate, so its ordering is dropped. "n" has no table
    // alias because it names an aggregate's output, and it is written unqualified.
    q.order_by = { { "t", "status", false }, { "t", "other", false }, { "", "n", true } };
    q.having = pred("", "n", Comparator::Gt, single(lit_int(2)));
    auto r = SqlSelectBuilder(pg()).build(q);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->sql,
        "SELECT \"t\".\"status\", COUNT(*) AS \"n\", SUM(\"t\".\"amount\") AS \"s\"\nFROM \"t\"\n"
        "GROUP BY \"t\".\"status\"\nHAVING \"n\" > $1\nORDER BY \"t\".\"status\" ASC, \"n\" DESC");
    // Sum needs a table alias for its source column, unlike CountStar above, which names no source
    // at all.
    q.aggregates.push_back({ "bad", {}, "x", AggFn::Sum });
    EXPECT_EQ(SqlSelectBuilder(pg()).build(q).error().message(),
        "invalid spec: Sum requires source_alias");
    VisualQuery in;
    in.from = { "t", "t", {} };
    // The kind of the value must suit the comparator: IN wants a list, and = wants a single value.
    // The message names the column so that the faulty filter row can be found.
    in.filter = pred("", "a", Comparator::In, { PredicateValue::Kind::Empty, {} });
    EXPECT_EQ(SqlSelectBuilder(pg()).build(in).error().message(),
        "invalid spec: IN comparator requires PredicateValue::List for column a");
    in.filter = pred("", "a", Comparator::Eq, list({}));
    EXPECT_EQ(SqlSelectBuilder(pg()).build(in).error().message(),
        "invalid spec: comparator = requires a single value for column a");
    in.filter = pred("", "a", Comparator::In, list({}));
    EXPECT_EQ(SqlSelectBuilder(pg()).build(in)->sql, "SELECT *\nFROM \"t\"\nWHERE \"a\" IN ()");
}

TEST(VisualMutations, UpdatesDeletesAndKeyedChunks)
{
    SqlMutationGenerator gen(pg());
    // One assignment of each sort: the two literals become placeholders, the raw text goes in as
    // written, and the default becomes the keyword DEFAULT. The SET clause is numbered before the
    // filter, so the id takes $3 and the parameters are 1, "x" and 7.
    VisualMutation up { "t", {},
        std::vector<VisualAssignment> { { "a", { AssignmentValue::Kind::Literal, lit_int(1), {} } },
            { "b", { AssignmentValue::Kind::Literal, lit_text("x"), {} } },
            { "c", { AssignmentValue::Kind::Raw, {}, "now()" } },
            { "d", { AssignmentValue::Kind::Default, {}, {} } } },
        pred("", "id", Comparator::Eq, single(lit_int(7))) };
    auto u = gen.generate_update_from_spec(up);
    ASSERT_TRUE(u.has_value());
    EXPECT_EQ(u->sql,
        "UPDATE \"t\"\nSET \"a\" = $1, \"b\" = $2, \"c\" = now(), \"d\" = DEFAULT\nWHERE \"id\" = "
        "$3");
    // The flag is set because "now()" was copied into the statement as raw text.
    EXPECT_TRUE(u->has_raw_sql);
    EXPECT_EQ(u->params.size(), 3u);
    EXPECT_EQ(SqlMutationGenerator(my()).generate_update_from_spec(up)->sql,
        "UPDATE `t`\nSET `a` = ?, `b` = ?, `c` = now(), `d` = DEFAULT\nWHERE `id` = ?");
    // Absent assignments mark the spec as a DELETE, and with no filter the statement has no WHERE
    // clause.
    VisualMutation del { "t", {}, std::nullopt, std::nullopt };
    EXPECT_EQ(gen.generate_delete_from_spec(del)->sql, "DELETE FROM \"t\"");
    EXPECT_EQ(gen.generate_update_from_spec(del).error().message(),
        "invalid spec: DELETE passed to generate_update_from_spec");
    // An empty assignment list differs from an absent one: this is still an UPDATE, but one with
    // nothing to set, so it is refused with a kind of its own.
    VisualMutation empty_set { "t", {}, std::vector<VisualAssignment> {}, std::nullopt };
    EXPECT_EQ(
        gen.generate_update_from_spec(empty_set).error().kind, QueryGenError::Kind::Unsupported);

    del.filter = pred("", "kind", Comparator::Eq, single(lit_text("x")));
    // The spec's filter is bound first as $1 and the key values follow as $2 to $4. The third row
    // has no cells, and its missing key is bound as null so that placeholders and parameters stay
    // in step.
    auto chunk = gen.generate_delete_chunk_from_spec(
        del, { "id" }, { { Value::integer(1) }, { Value::integer(2) }, {} });
    EXPECT_EQ(chunk->sql, "DELETE FROM \"t\"\nWHERE (\"kind\" = $1) AND (\"id\" IN ($2, $3, $4))");
    EXPECT_EQ(chunk->params.back(), Value::null());
    // A key of two columns uses row constructors. The second row is one cell short and is padded,
    // giving the parameters 1, 2, 3 and null.
    auto two = gen.generate_delete_chunk_from_spec({ "t", {}, {}, {} }, { "a", "b" },
        { { Value::integer(1), Value::integer(2) }, { Value::integer(3) } });
    EXPECT_EQ(two->sql, "DELETE FROM \"t\"\nWHERE (\"a\", \"b\") IN (($1, $2), ($3, $4))");
    EXPECT_EQ(two->params[3], Value::null());
    std::vector<Value> params;
    std::size_t next = 1;
    // A dialect without row constructors in IN gets the same key test spelled out, one AND group
    // per row joined by OR, with the four values still bound in row order.
    struct NoRowIn : sql::DefaultSqlDialect {
        bool supports_row_constructor_in() const override { return false; }
    } tsql;
    EXPECT_EQ(
        build_pk_in_clause(tsql, { "a", "b" },
            { { Value::integer(1), Value::integer(2) }, { Value::integer(3), Value::integer(4) } },
            params, next),
        "((\"a\" = ? AND \"b\" = ?) OR (\"a\" = ? AND \"b\" = ?))");
    EXPECT_EQ(params.size(), 4u);
    EXPECT_EQ(gen.generate_update_chunk_from_spec(up, { "id" }, {})->sql.substr(0, 7), "UPDATE ");
    QueryGenerator* base = nullptr;
    // Overrides just these two methods, so the call below reaches the base class's own chunked
    // DELETE, which answers with an error listing the key columns and the row count.
    struct Bare : QueryGenerator {
        std::vector<QueryCategory> supported_categories() const override { return {}; }
        std::optional<GeneratedQuery> generate_mutation(const MutationSpec&) const override
        {
            return std::nullopt;
        }
    } bare;
    base = &bare;
    EXPECT_EQ(
        base->generate_delete_chunk_from_spec(del, { "a", "b" }, { {}, {} }).error().message(),
        "invalid spec: generator does not support chunked DELETE (pk_cols=[\"a\", \"b\"], rows=2)");
    EXPECT_EQ(rewrite_placeholders_if_needed(my(), "a = $1 AND b = $2", {}, false).sql,
        "a = ? AND b = ?");
}
