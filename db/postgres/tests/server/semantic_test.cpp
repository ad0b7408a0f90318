// Engine-neutral requests run on the test server: the planned statements read and change
// exactly the rows meant, also with hostile schema, table and column names.

#include "pg_test_support.hpp"
#include "testing/server_env.hpp"

using namespace pg_test;
using tarvo_db_core::driver::WhereOperator;

// The steps share one table of four rows and depend on their order: reads first, then the delete
// that leaves three rows, then the truncate.
TEST(PostgresSemantic, PlannedRequestsReadAndChangeTheRightRows)
{
    TORVANE_SERVER_ENV(port, "TEST_PG_PORT");
    auto c = connect_or_fail(profile(port, "app", "disable"));
    ASSERT_TRUE(c);
    run(*c,
        "DROP SCHEMA IF EXISTS \"sem;--\" CASCADE; CREATE SCHEMA \"sem;--\";"
        "CREATE TABLE \"sem;--\".\"it\"\"ems\" (id int PRIMARY KEY, \"pri'ce\" numeric(8,2), label "
        "text);"
        "INSERT INTO \"sem;--\".\"it\"\"ems\" VALUES (1, 5, 'a'), (2, 15, 'b'), (3, 25, 'c''d'), "
        "(4, 35, NULL)");
    // These are the raw names, without SQL quoting. Unquoted, the schema name would end the
    // statement and turn the rest of the line into a comment.
    const std::string schema = "sem;--", table = "it\"ems";
    // Strictly greater than v, on a column whose name holds a single quote.
    auto over = [](std::int64_t v) {
        return query::SemanticFilter::predicate(
            query::SemanticFieldRef::column("pri'ce"), WhereOperator::Gt, core::Value::integer(v));
    };

    query::TableBrowseRequest browse;
    browse.table = table;
    browse.schema = schema;
    browse.columns = { "id", "label" };
    browse.order_by = { { query::ColumnRef { "id", {}, {} }, query::SortDirection::Desc } };
    browse.filter = over(10);
    browse.limit = 2;
    browse.offset = 1;
    // Prices above 10 leave rows 2, 3 and 4; descending that is 4, 3, 2; the offset skips 4 and
    // the limit takes 3 and 2. The filter column need not be among the selected ones.
    auto page = c->execute_semantic_request({ browse });
    ASSERT_TRUE(page) << page.error().text();
    ASSERT_EQ(page->rows.size(), 2u);
    EXPECT_EQ(page->rows[0], (query::Row { core::Value::integer(3), core::Value::text("c'd") }));
    EXPECT_EQ(page->rows[1], (query::Row { core::Value::integer(2), core::Value::text("b") }));

    query::TableCountRequest count { table, schema, std::nullopt, std::string("id < 3"),
        std::nullopt };
    auto counted = c->execute_semantic_request({ count });
    ASSERT_TRUE(counted) << counted.error().text();
    EXPECT_EQ(counted->rows.at(0).at(0), core::Value::integer(2));
    // Prices above 20 are those of rows 3 and 4, so the count is 2. Joined with id < 3 the filter
    // would match nothing and give 0.
    count.filter = over(20); // the filter wins over the raw condition
    EXPECT_EQ(c->execute_semantic_request({ count })->rows.at(0).at(0), core::Value::integer(2));

    auto plan = c->execute_semantic_request(
        { query::ExplainRequest { table, schema, std::nullopt, std::nullopt } });
    ASSERT_TRUE(plan) << plan.error().text();
    // The whole plan arrives as one value in one row, so its text is searched for the node name.
    ASSERT_EQ(plan->rows.size(), 1u);
    EXPECT_NE(core::to_json_string(plan->rows[0][0]).find("Seq Scan"), std::string::npos);

    auto described
        = c->execute_semantic_request({ query::DescribeRequest { table, schema, std::nullopt } });
    ASSERT_TRUE(described) << described.error().text();
    ASSERT_EQ(described->rows.size(), 3u);
    EXPECT_EQ(described->rows[1][0], core::Value::text("pri'ce"));
    EXPECT_EQ(described->rows[1][1], core::Value::text("numeric(8,2)"));
    EXPECT_EQ(
        c->describe_table({ "it\"ems", schema, core::SchemaObjectKind::Table })->rows.size(), 3u);

    // Just row 4, at 35, is above 30; row 3, at 25, stays and is the last one left.
    query::DeleteWhere del { table, schema, std::nullopt, over(30) };
    auto deleted = c->execute_semantic_request({ query::MutationSpec { del } });
    ASSERT_TRUE(deleted) << deleted.error().text();
    auto left = run(*c, "SELECT id FROM \"sem;--\".\"it\"\"ems\" ORDER BY id");
    ASSERT_EQ(left.rows.size(), 3u);
    EXPECT_EQ(left.rows.back()[0], core::Value::integer(3));

    run(*c, "CREATE INDEX \"by;label\" ON \"sem;--\".\"it\"\"ems\" (label)");
    tarvo_db_core::schema::SchemaIndexInfo index;
    index.schema = schema;
    index.table = table;
    index.name = "by;label";
    auto drop_index = c->build_drop_index_sql(index, false);
    ASSERT_TRUE(drop_index);
    // The built statement is run as it stands, so it must carry the schema: an index is found by
    // schema and name, not by its table.
    run(*c, *drop_index);
    EXPECT_TRUE(
        run(*c, "SELECT 1 FROM pg_indexes WHERE schemaname = 'sem;--' AND indexname = 'by;label'")
            .rows.empty());
    // Dropped again: only the IF EXISTS form succeeds on an index that is gone.
    EXPECT_FALSE(c->execute(query::QueryRequest::from_statement(*drop_index)));
    auto again = c->build_drop_index_sql(index, true);
    ASSERT_TRUE(again);
    // The semicolon stays inside the quoted name, so the text is still a single statement.
    EXPECT_EQ(*again, "DROP INDEX IF EXISTS \"sem;--\".\"by;label\" CASCADE");
    run(*c, *again);

    auto truncate = c->build_truncate_sql({ table, schema, core::SchemaObjectKind::Table });
    ASSERT_TRUE(truncate);
    run(*c, *truncate);
    EXPECT_TRUE(run(*c, "SELECT id FROM \"sem;--\".\"it\"\"ems\"").rows.empty());
    run(*c, "DROP SCHEMA \"sem;--\" CASCADE");
}
