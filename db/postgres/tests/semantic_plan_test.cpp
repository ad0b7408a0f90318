// The statements the PostgreSQL planner writes for each kind of engine-neutral request.

#include "db/postgres/driver/semantic.hpp"

#include <gtest/gtest.h>

using namespace tarvo_db_postgres::driver;
namespace dq = tarvo_db_core::query;
namespace core = tarvo_db_core::core;
using tarvo_db_core::driver::WhereOperator;

namespace {

// Runs the planner without a server and compares the SQL it writes. This helper folds a plan into
// one string, the statement plus a mark when it mutates, or the error text after a prefix, so that
// successes and refusals can be checked alike. It expects exactly one query per plan. The builders
// below supply filters and browse requests, and a test that needs a field the string leaves out
// calls the planner itself.
std::string plan_text(dq::SemanticRequest request)
{
    auto plan = plan_postgres_semantic_request(request);
    if (!plan)
        return "error: " + plan.error().text();
    EXPECT_EQ(plan->queries.size(), 1u);
    return plan->queries.at(0).statement + (plan->mutates ? " [mutates]" : "");
}

dq::SemanticFilter amount_over(std::int64_t v)
{
    return dq::SemanticFilter::predicate(
        dq::SemanticFieldRef::column("amount"), WhereOperator::Gt, core::Value::integer(v));
}

// Builds the browse request the cases vary. The table name holds a double quote so that each
// statement also shows identifier quoting, and the raw condition is set even when a filter is
// given, so a result with only the filter proves which one wins.
dq::TableBrowseRequest browse(
    std::optional<dq::SemanticFilter> filter, std::vector<dq::OrderByColumn> order = {})
{
    dq::TableBrowseRequest b;
    b.table = "or\"ders";
    b.schema = "sales";
    b.columns = { "id", "amount" };
    b.order_by = std::move(order);
    b.where_clause = "id = 1"; // replaced by a semantic filter
    b.filter = std::move(filter);
    b.limit = 50;
    b.offset = 0;
    return b;
}

} // namespace

TEST(PgSemanticPlan, BrowseAndCountStatements)
{
    const dq::OrderByColumn by_id { dq::ColumnRef { "id", {}, {} }, dq::SortDirection::Asc };
    const dq::OrderByColumn by_amount_desc { dq::ColumnRef { "amount", {}, {} },
        dq::SortDirection::Desc };
    struct Case {
        dq::SemanticRequest request;
        std::string sql;
    };
    // Three states of the raw condition: blank text yields no WHERE at all, surrounding spaces are
    // trimmed from " id > 2 ", and a semantic filter beside it replaces it, giving "amount" > 5
    // and no trace of id.
    dq::TableCountRequest blank_count { "t", std::nullopt, std::nullopt, std::string("   "),
        std::nullopt };
    dq::TableCountRequest raw_count { "t", std::string("s"), std::nullopt, std::string(" id > 2 "),
        std::nullopt };
    dq::TableCountRequest both_count { "t", std::nullopt, std::nullopt, std::string("id > 2"),
        amount_over(5) };
    const Case cases[] = {
        { { browse(std::nullopt) },
            "SELECT \"id\", \"amount\" FROM \"sales\".\"or\"\"ders\" WHERE id = 1 LIMIT 50 OFFSET "
            "0" },
        { { browse(amount_over(10)) },
            "SELECT \"id\", \"amount\" FROM \"sales\".\"or\"\"ders\" WHERE \"amount\" > 10 LIMIT "
            "50 OFFSET 0" },
        { { browse(amount_over(10), { by_id, by_amount_desc }) },
            "SELECT \"id\", \"amount\" FROM \"sales\".\"or\"\"ders\" WHERE \"amount\" > 10 ORDER "
            "BY \"id\" ASC, "
            "\"amount\" DESC LIMIT 50 OFFSET 0" },
        { { blank_count }, "SELECT COUNT(*) FROM \"t\"" },
        { { raw_count }, "SELECT COUNT(*) FROM \"s\".\"t\" WHERE id > 2" },
        { { both_count }, "SELECT COUNT(*) FROM \"t\" WHERE \"amount\" > 5" },
        { { dq::ExplainRequest { "t", std::string("s"), std::nullopt, std::nullopt } },
            "EXPLAIN (FORMAT JSON) SELECT * FROM \"s\".\"t\" LIMIT 100" },
        { { dq::ExplainRequest { "t", std::nullopt, std::string("SELECT 1"), std::nullopt } },
            "EXPLAIN (FORMAT JSON) SELECT 1" },
    };
    // Whole strings are compared, so a change of spacing or clause order in the planner fails here
    // too.
    for (const auto& c : cases)
        EXPECT_EQ(plan_text(c.request), c.sql);
}

TEST(PgSemanticPlan, DescribeDefaultsToPublicAndDoublesQuotes)
{
    const auto plain = plan_text({ dq::DescribeRequest { "t", std::nullopt, std::nullopt } });
    EXPECT_NE(plain.find("WHERE n.nspname = 'public' AND c.relname = 't'"), std::string::npos)
        << plain;
    // Names are string literals in this catalogue query, not identifiers, so it is the single
    // quote that gets doubled: it's becomes 'it''s'.
    const auto quoted
        = plan_text({ dq::DescribeRequest { "it's", std::string("o'k"), std::nullopt } });
    EXPECT_NE(quoted.find("n.nspname = 'o''k' AND c.relname = 'it''s'"), std::string::npos)
        << quoted;
}

TEST(PgSemanticPlan, AggregatesMutationsAndRefusals)
{
    dq::AggregateRequest aggregate;
    aggregate.table = "t";
    aggregate.database = "other";
    aggregate.aggregates = { { "n", std::nullopt, dq::AggregateFunction::Count } };
    // The planner is called directly because the target database travels beside the statement in
    // the planned query, where plan_text would not show it.
    auto plan = plan_postgres_semantic_request({ aggregate });
    ASSERT_TRUE(plan) << plan.error().text();
    EXPECT_EQ(plan->queries.at(0).database, "other");
    EXPECT_FALSE(plan->mutates);

    const auto insert = plan_text({ dq::MutationSpec { tarvo_db_core::data::RowInsert {
        "t", { { "a", std::nullopt, core::Value::text("x'y") } }, std::nullopt } } });
    // Only the start of the statement is fixed, so whatever follows the VALUES list is left open;
    // the mutation mark is looked for separately.
    EXPECT_EQ(insert.rfind("INSERT INTO \"t\" (\"a\") VALUES ('x''y')", 0), 0u) << insert;
    EXPECT_NE(insert.find("[mutates]"), std::string::npos);

    EXPECT_EQ(plan_text({ dq::CollectionBrowseRequest {} }),
        "error: Operation not supported: PostgreSQL semantic planning does not support this "
        "request");
    // The request kind is supported here but the mutation inside it is not, hence a message ending
    // in "mutation" where the one above ends in "request".
    EXPECT_EQ(plan_text({ dq::MutationSpec {
                  dq::EngineMutation { "insert_one", "c", std::nullopt, core::Value::null() } } }),
        "error: Operation not supported: PostgreSQL semantic planning does not support this "
        "mutation");
    // A filter that SQL cannot express fails the plan with the renderer's error.
    auto bad = browse(dq::SemanticFilter::predicate(
        dq::SemanticFieldRef::column("a"), WhereOperator::Gt, std::nullopt));
    // The request still carries the raw condition id = 1, yet a filter without its value must fail
    // the plan: falling back to the raw text would browse other rows than those asked for.
    EXPECT_NE(plan_text({ bad }).find("requires a value"), std::string::npos);
}
