// MySQL statements for the engine-neutral requests (browse, count, aggregate, explain,
// describe, mutate), the plan and column listing of a table, truncate and drop-index
// texts, and one row read back by its key.

#include "db/core/query/sql_semantic_plan.hpp"
#include "db/core/sql/engine_dialects.hpp"
#include "db/mysql/driver/catalog_sql.hpp"
#include "db/mysql/driver/connection.hpp"

namespace tarvo_db_mysql::driver {

namespace {

    const tarvo_db_core::sql::MysqlDialect& my_dialect()
    {
        return tarvo_db_core::sql::MysqlDialect::instance();
    }

    std::string qualified(const std::optional<std::string>& schema, std::string_view table)
    {
        return my_dialect().qualified_table(schema, table);
    }

    // Explains the caller's statement if there is one, otherwise a browse of the table's first 100
    // rows. For table orders in schema shop the target is SELECT * FROM `shop`.`orders` LIMIT 100.
    // The caller's text is appended unchanged, so it must be a single statement that EXPLAIN
    // accepts.
    std::string explain_text(const query::ExplainRequest& request)
    {
        const std::string target = request.statement
            ? *request.statement
            : "SELECT * FROM " + qualified(request.schema, request.table) + " LIMIT 100";
        return "EXPLAIN FORMAT=JSON " + target;
    }

    std::string describe_text(const std::optional<std::string>& schema, std::string_view table)
    {
        // The view borrows the characters of `schema`, which outlives the call, so nothing is
        // copied.
        std::optional<std::string_view> db;
        if (schema)
            db = *schema;
        return catalog_sql::describe(db, table);
    }

} // namespace

DbResult<query::SemanticPlan> MysqlConnection::plan_semantic_request(
    const query::SemanticRequest& request)
{
    // Uses the same text builders as `explain` and `describe_table`, so a planned request and a
    // direct call send the same SQL. The lambda only unpacks the request and captures nothing,
    // which lets the planner be a constant.
    static constexpr query::SqlPlanner planner { "MySQL", explain_text,
        [](const query::DescribeRequest& r) { return describe_text(r.schema, r.table); } };
    return query::plan_sql_semantic_request(request, my_dialect(), planner);
}

DbResult<query::QueryResult> MysqlConnection::explain(const query::ExplainRequest& request)
{
    return execute(query::QueryRequest::from_statement(explain_text(request)));
}

DbResult<query::QueryResult> MysqlConnection::describe_table(const core::ObjectSummary& object)
{
    return execute(query::QueryRequest::from_statement(describe_text(object.schema, object.name)));
}

// Only returns the text. When run, TRUNCATE commits any open transaction in MySQL and cannot be
// rolled back.
DbResult<std::string> MysqlConnection::build_truncate_sql(const core::ObjectSummary& table) const
{
    return "TRUNCATE TABLE " + qualified(table.schema, table.name);
}

// Index names are unique only within their table in MySQL, so the statement has to name the table
// too.
DbResult<std::string> MysqlConnection::build_drop_index_sql(
    const tarvo_db_core::schema::SchemaIndexInfo& index, bool) const
{
    // MySQL has no IF EXISTS for an index: a missing one is an error either way.
    return "DROP INDEX " + my_dialect().quote_identifier(index.name) + " ON "
        + qualified(index.schema, index.table);
}

DbResult<std::optional<std::map<std::string, core::Value>>> MysqlConnection::fetch_row_by_pk(
    const std::optional<std::string>& database, const std::optional<std::string>& schema,
    const std::string& table, const std::string& key_column, const core::Value& key_value)
{
    // MySQL treats schema and database as one thing; the schema wins when both are given.
    const std::optional<std::string> db = schema ? schema : database;
    // A null key needs IS NULL, since "= NULL" matches no row. A key column id with the value 7
    // gives WHERE `id` = 7 LIMIT 1.
    const std::string sql = "SELECT * FROM " + qualified(db, table) + " WHERE "
        + my_dialect().quote_identifier(key_column)
        + (key_value.is_null() ? " IS NULL" : " = " + my_dialect().value_to_literal(key_value))
        + " LIMIT 1";
    auto result = TRY(execute(query::QueryRequest::from_statement(sql)));
    // No matching row is a success with an empty optional; an error means the query itself failed.
    if (result.rows.empty())
        return std::optional<std::map<std::string, core::Value>>();
    std::map<std::string, core::Value> row;
    auto& values = result.rows.front();
    // Stops at the shorter of the two lists, so a short row cannot be read past its end. If a
    // column name repeated, the later value would win.
    for (std::size_t i = 0; i < result.columns.size() && i < values.size(); ++i)
        row.insert_or_assign(result.columns[i].name, std::move(values[i]));
    return std::optional<std::map<std::string, core::Value>>(std::move(row));
}

} // namespace tarvo_db_mysql::driver
