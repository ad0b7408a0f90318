// The SQL plans of the engine-neutral semantic requests: browse, count, aggregate, explain,
// describe and planned mutations, each one statement in SQLite's dialect, by db/core's planner.

#include "db/sqlite/driver/semantic.hpp"

#include "db/core/sql/engine_dialects.hpp"
#include "db/sqlite/driver/connection.hpp"

namespace tarvo_db_sqlite::driver {

namespace {

    std::string quote(std::string_view name)
    {
        return tarvo_db_core::sql::SqliteDialect::instance().quote_identifier(name);
    }

    std::string explain_text(const query::ExplainRequest& explain)
    {
        return "EXPLAIN QUERY PLAN "
            + explain.statement.value_or("SELECT * FROM " + quote(explain.table) + " LIMIT 100");
    }

    std::string describe_text(const query::DescribeRequest& describe)
    {
        return "PRAGMA table_info(" + quote(describe.table) + ")";
    }

} // namespace

query::SqlPlanner sqlite_dialect_planner(std::string_view engine)
{
    return { engine, explain_text, describe_text };
}

DbResult<query::SemanticPlan> SqliteConnection::plan_semantic_request(
    query::SemanticRequest const& request)
{
    return query::plan_sql_semantic_request(request, dialect(), sqlite_dialect_planner("SQLite"));
}

} // namespace tarvo_db_sqlite::driver
