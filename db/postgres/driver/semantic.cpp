// PostgreSQL statements for the engine-neutral requests (browse, count, aggregate,
// explain, describe, mutate), the plan and column listing of a table, truncate and
// drop-index texts, and one row read back by its key.

#include "db/postgres/driver/semantic.hpp"

#include "db/core/driver/capabilities.hpp"
#include "db/core/query/sql_semantic_plan.hpp"
#include "db/core/sql/engine_dialects.hpp"
#include "db/postgres/driver/connection.hpp"

namespace tarvo_db_postgres::driver {

namespace {

    const tarvo_db_core::sql::PostgresDialect& pg_dialect()
    {
        return tarvo_db_core::sql::PostgresDialect::instance();
    }

    std::string pg_quoted(std::string_view name)
    {
        return pg_dialect().quote_identifier(name);
    }

    std::string qualified(const std::optional<std::string>& schema, std::string_view table)
    {
        return pg_dialect().qualified_table(schema, table);
    }

    // A name as a text literal that reads the same whatever standard_conforming_strings says.
    std::string text_literal(std::string_view text)
    {
        return pg_dialect().value_to_literal(tarvo_db_core::core::Value::text(std::string(text)));
    }

    // A given statement is used as it stands and takes precedence over the table; otherwise the
    // plan is that of reading the first 100 rows. Without ANALYZE the server plans the target but
    // does not run it.
    std::string explain_text(const query::ExplainRequest& request)
    {
        const std::string target = request.statement
            ? *request.statement
            : "SELECT * FROM " + qualified(request.schema, request.table) + " LIMIT 100";
        return "EXPLAIN (FORMAT JSON) " + target;
    }

    std::string describe_text(const std::optional<std::string>& schema, std::string_view table)
    {
        // For varchar and bpchar the type modifier is the declared length plus 4, so varchar(20)
        // is stored as 24 and reads back as 20. Without a length the modifier is -1 and the result
        // is NULL, as it is for other types such as numeric, whose modifier means something else.
        // The names go in as literals because the result is one self-contained text.
        return "SELECT a.attname AS column_name, format_type(a.atttypid, a.atttypmod) AS "
               "data_type, CASE WHEN a.attnotnull "
               "THEN 'NO' ELSE 'YES' END AS is_nullable, pg_get_expr(d.adbin, d.adrelid) AS "
               "column_default, CASE WHEN "
               "a.atttypmod > 0 AND t.typname IN ('varchar', 'bpchar') THEN a.atttypmod - 4 ELSE "
               "NULL END AS "
               "character_maximum_length FROM pg_attribute a JOIN pg_class c ON c.oid = a.attrelid "
               "JOIN pg_namespace n ON "
               "n.oid = c.relnamespace JOIN pg_type t ON t.oid = a.atttypid LEFT JOIN pg_attrdef d "
               "ON d.adrelid = a.attrelid "
               "AND d.adnum = a.attnum WHERE n.nspname = "
            + text_literal(schema.value_or("public")) + " AND c.relname = " + text_literal(table)
            + " AND a.attnum > 0 AND NOT a.attisdropped ORDER BY a.attnum";
    }

} // namespace

DbResult<query::SemanticPlan> plan_postgres_semantic_request(const query::SemanticRequest& request)
{
    // The planner supplies the two texts that are specific to this engine. The lambda only unpacks
    // the request, since describe_text takes schema and table apart so that describe_table can use
    // it too.
    static constexpr query::SqlPlanner planner { "PostgreSQL", explain_text,
        [](const query::DescribeRequest& r) { return describe_text(r.schema, r.table); } };
    return query::plan_sql_semantic_request(request, pg_dialect(), planner);
}

DbResult<query::SemanticPlan> PostgresConnection::plan_semantic_request(
    const query::SemanticRequest& request)
{
    return plan_postgres_semantic_request(request);
}

DbResult<query::QueryResult> PostgresConnection::explain(const query::ExplainRequest& request)
{
    // Uses the same text as the planner, so a planned explain and a direct one send the same
    // statement.
    return execute(query::QueryRequest::from_statement(explain_text(request)));
}

DbResult<query::QueryResult> PostgresConnection::describe_table(const core::ObjectSummary& object)
{
    return execute(query::QueryRequest::from_statement(describe_text(object.schema, object.name)));
}

DbResult<std::string> PostgresConnection::build_truncate_sql(const core::ObjectSummary& table) const
{
    // RESTART IDENTITY sets the sequences owned by the table's columns back to their start.
    // CASCADE also empties every table that refers to this one by foreign key, directly or through
    // others.
    return "TRUNCATE " + qualified(table.schema, table.name) + " RESTART IDENTITY CASCADE";
}

DbResult<std::string> PostgresConnection::build_drop_index_sql(
    const tarvo_db_core::schema::SchemaIndexInfo& index, bool if_exists) const
{
    // Qualified when the schema is known, so that a same-named index elsewhere on the search path
    // is never dropped.
    return std::string(if_exists ? "DROP INDEX IF EXISTS " : "DROP INDEX ")
        + qualified(index.schema, index.name) + " CASCADE";
}

// The first argument is left unnamed because a connection reads only the database it is connected
// to. A missing row is a success with an empty optional; a failed query is an error.
DbResult<std::optional<std::map<std::string, core::Value>>> PostgresConnection::fetch_row_by_pk(
    const std::optional<std::string>&, const std::optional<std::string>& schema,
    const std::string& table, const std::string& key_column, const core::Value& key_value)
{
    // Always qualified, with "public" when no schema is given, so the search path has no say in
    // which table is read.
    const std::string sql = "SELECT * FROM " + pg_quoted(schema.value_or("public")) + "."
        + pg_quoted(table) + " WHERE " + pg_quoted(key_column) + " = "
        + pg_dialect().value_to_literal(key_value) + " LIMIT 1";
    auto result = TRY(execute(query::QueryRequest::from_statement(sql)));
    if (result.rows.empty())
        return std::optional<std::map<std::string, core::Value>>();
    std::map<std::string, core::Value> row;
    auto& values = result.rows.front();
    // Columns and values are paired by position; the second bound guards against a row shorter
    // than the column list. The values are moved out, which is fine as the result is local.
    for (std::size_t i = 0; i < result.columns.size() && i < values.size(); ++i)
        row.insert_or_assign(result.columns[i].name, std::move(values[i]));
    return std::optional<std::map<std::string, core::Value>>(std::move(row));
}

} // namespace tarvo_db_postgres::driver
