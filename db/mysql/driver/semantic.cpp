// MySQL statements for the engine-neutral requests (browse, count, aggregate, explain,
// describe, mutate), the plan and column listing of a table, truncate and drop-index
// texts, and one row read back by its key.

#include "db/core/driver/capabilities.hpp"
#include "db/core/query/generator.hpp"
#include "db/core/query/semantic_filter.hpp"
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

    query::PlannedQuery planned(std::string sql, std::optional<std::string> database = std::nullopt)
    {
        return { std::move(sql), std::move(database), tarvo_db_core::driver::QueryLanguage::sql() };
    }

    DbError refusal(const char* what)
    {
        return DbError::not_supported(
            std::string("MySQL semantic planning does not support this ") + what);
    }

    std::string explain_text(const query::ExplainRequest& request)
    {
        const std::string target = request.statement
            ? *request.statement
            : "SELECT * FROM " + qualified(request.schema, request.table) + " LIMIT 100";
        return "EXPLAIN FORMAT=JSON " + target;
    }

    std::string describe_text(const std::optional<std::string>& schema, std::string_view table)
    {
        std::optional<std::string_view> db;
        if (schema)
            db = *schema;
        return catalog_sql::describe(db, table);
    }

    const query::SqlMutationGenerator& mutation_generator()
    {
        static const query::SqlMutationGenerator generator(my_dialect());
        return generator;
    }

    std::string filtered_browse(
        const query::TableBrowseRequest& browse, const std::string& condition)
    {
        const query::QuoteFn quote
            = [](std::string_view name) { return my_dialect().quote_identifier(name); };
        std::string sql = "SELECT "
            + query::TableBrowseRequest::select_list_with(browse.columns, quote) + " FROM "
            + qualified(browse.schema, browse.table) + " WHERE " + condition;
        if (!browse.order_by.empty())
            sql += " ORDER BY " + query::order_by_items(browse.order_by, quote);
        return sql + " LIMIT " + std::to_string(browse.limit) + " OFFSET "
            + std::to_string(browse.offset);
    }

} // namespace

DbResult<query::SemanticPlan> MysqlConnection::plan_semantic_request(
    const query::SemanticRequest& request)
{
    const query::QuoteFn quote
        = [](std::string_view name) { return my_dialect().quote_identifier(name); };
    const query::QualifyFn qualify
        = [](const std::optional<std::string>& schema, std::string_view table) {
              return qualified(schema, table);
          };
    query::SemanticPlan plan;
    switch (request.kind()) {
    case query::SemanticRequestKind::TableBrowse: {
        const auto& browse = std::get<query::TableBrowseRequest>(request.request);
        if (!browse.filter)
            plan.queries.push_back(planned(browse.build_sql_with(quote, qualify)));
        else
            plan.queries.push_back(planned(filtered_browse(
                browse, TRY(query::render_semantic_filter_sql(*browse.filter, my_dialect())))));
        break;
    }
    case query::SemanticRequestKind::TableCount: {
        const auto& count = std::get<query::TableCountRequest>(request.request);
        std::string sql = "SELECT COUNT(*) FROM " + qualified(count.schema, count.table);
        if (count.filter) {
            sql += " WHERE " + TRY(query::render_semantic_filter_sql(*count.filter, my_dialect()));
        } else if (count.where_clause) {
            const auto trimmed = tarvo_db_core::driver::trim_unicode(*count.where_clause);
            if (!trimmed.empty())
                sql += " WHERE " + std::string(trimmed);
        }
        plan.queries.push_back(planned(std::move(sql)));
        break;
    }
    case query::SemanticRequestKind::Aggregate: {
        const auto& aggregate = std::get<query::AggregateRequest>(request.request);
        plan.queries.push_back(
            planned(TRY(aggregate.build_sql_with(my_dialect())), aggregate.database));
        break;
    }
    case query::SemanticRequestKind::Explain:
        plan.queries.push_back(
            planned(explain_text(std::get<query::ExplainRequest>(request.request))));
        break;
    case query::SemanticRequestKind::Describe: {
        const auto& describe = std::get<query::DescribeRequest>(request.request);
        plan.queries.push_back(planned(describe_text(describe.schema, describe.table)));
        break;
    }
    case query::SemanticRequestKind::Mutation: {
        auto generated = mutation_generator().generate_mutation(
            std::get<query::MutationSpec>(request.request));
        if (!generated)
            return tarvo_base::fail(refusal("mutation"));
        plan.queries.push_back(
            { std::move(generated->statement), std::nullopt, generated->language });
        plan.mutates = true;
        break;
    }
    case query::SemanticRequestKind::CollectionBrowse:
    case query::SemanticRequestKind::CollectionCount:
        return tarvo_base::fail(refusal("request"));
    }
    return plan;
}

DbResult<query::QueryResult> MysqlConnection::explain(const query::ExplainRequest& request)
{
    return execute(query::QueryRequest::from_statement(explain_text(request)));
}

DbResult<query::QueryResult> MysqlConnection::describe_table(const core::ObjectSummary& object)
{
    return execute(query::QueryRequest::from_statement(describe_text(object.schema, object.name)));
}

DbResult<std::string> MysqlConnection::build_truncate_sql(const core::ObjectSummary& table) const
{
    return "TRUNCATE TABLE " + qualified(table.schema, table.name);
}

DbResult<std::string> MysqlConnection::build_drop_index_sql(
    const tarvo_db_core::schema::SchemaIndexInfo& index) const
{
    return "DROP INDEX " + my_dialect().quote_identifier(index.name) + " ON "
        + qualified(index.schema, index.table);
}

DbResult<std::optional<std::map<std::string, core::Value>>> MysqlConnection::fetch_row_by_pk(
    const std::optional<std::string>& database, const std::optional<std::string>& schema,
    const std::string& table, const std::string& key_column, const core::Value& key_value)
{
    const std::optional<std::string> db = schema ? schema : database;
    const std::string sql = "SELECT * FROM " + qualified(db, table) + " WHERE "
        + my_dialect().quote_identifier(key_column)
        + (key_value.is_null() ? " IS NULL" : " = " + my_dialect().value_to_literal(key_value))
        + " LIMIT 1";
    auto result = TRY(execute(query::QueryRequest::from_statement(sql)));
    if (result.rows.empty())
        return std::optional<std::map<std::string, core::Value>>();
    std::map<std::string, core::Value> row;
    auto& values = result.rows.front();
    for (std::size_t i = 0; i < result.columns.size() && i < values.size(); ++i)
        row.insert_or_assign(result.columns[i].name, std::move(values[i]));
    return std::optional<std::map<std::string, core::Value>>(std::move(row));
}

} // namespace tarvo_db_mysql::driver
