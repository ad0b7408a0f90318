// The SQL plans of the engine-neutral semantic requests, each one statement in the Turso
// dialect (SQLite's, planned as SQLite's are), and the schema-change texts of the
// administrative actions.

#include "db/sqlite/driver/semantic.hpp"

#include "db/core/query/generator.hpp"
#include "db/sqlite/driver/code_generation.hpp"
#include "db/turso/driver/connection.hpp"

namespace tarvo_db_turso::driver::connection {

DbResult<query::SemanticPlan> TursoConnection::plan_semantic_request(
    const query::SemanticRequest& request)
{
    const auto planner = tarvo_db_sqlite::driver::sqlite_dialect_planner("Turso");
    // A filtered page selects every column, whatever columns the request lists.
    if (const auto* browse = std::get_if<query::TableBrowseRequest>(&request.request);
        browse && browse->filter && !browse->columns.empty()) {
        query::SemanticRequest every = request;
        std::get<query::TableBrowseRequest>(every.request).columns.clear();
        return query::plan_sql_semantic_request(every, dialect(), planner);
    }
    return query::plan_sql_semantic_request(request, dialect(), planner);
}

DbResult<std::string> TursoConnection::build_truncate_sql(const core::ObjectSummary& table) const
{
    return "DELETE FROM " + dialect().quote_identifier(table.name);
}

DbResult<std::string> TursoConnection::build_drop_index_sql(
    const schema::SchemaIndexInfo& index, bool if_exists) const
{
    return std::string(if_exists ? "DROP INDEX IF EXISTS " : "DROP INDEX ")
        + dialect().quote_identifier(index.name);
}

const tarvo_db_core::sql::CodeGenerator& TursoConnection::code_generator() const
{
    // SQLite's generator; every libSQL server drops columns itself, so no library check.
    static const tarvo_db_sqlite::driver::SqliteCodeGenerator generator(
        [] { return tarvo_db_sqlite::driver::SqliteCodeGenerator::NATIVE_DROP_COLUMN; });
    return generator;
}

DbResult<std::string> TursoConnection::generate_code(
    const std::string& generator, const core::ObjectSummary& object)
{
    namespace sqlite = tarvo_db_sqlite::driver;
    std::vector<schema::ColumnInfo> columns;
    if (sqlite::sqlite_generator_reads_columns(generator)) {
        if (auto details = table_details(object))
            columns = std::move(details->columns);
    }
    return sqlite::sqlite_generated_code(generator, object.name, columns, *query_generator());
}

} // namespace tarvo_db_turso::driver::connection
