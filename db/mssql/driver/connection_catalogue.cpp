// The schema listings and the table and view details of a SQL Server connection, read from
// the catalogue views of the database they are asked for.

#include "db/mssql/driver/catalogue.hpp"
#include "db/mssql/driver/connection.hpp"
#include "db/mssql/driver/dialect.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

namespace tarvo_db_mssql::driver {

namespace schema = tarvo_db_core::schema;

// Catalogue statements spell the database out in their text, so some name is needed even before a
// database was chosen; "master" stands in then.
std::string MssqlConnection::catalogue_database() const
{
    return active_database().value_or("master");
}

DbResult<std::vector<query::Row>> MssqlConnection::catalogue_rows(const std::string& sql)
{
    // Held for this one statement, because exchange runs on the session under the slot's lock. The
    // callers below do not hold it when they call, and between two calls another batch may use the
    // session.
    std::lock_guard lock(slot_->lock);
    auto out = TRY(exchange(sql));
    // A batch that returned no result set reads as no rows, so callers see "nothing there" and not
    // an error.
    if (out.results.empty())
        return std::vector<query::Row> {};
    // The rows are a member of a local, which a plain return would copy; the move hands over the
    // buffers.
    return std::move(out.results.front().rows);
}

DbResult<core::TableDetails> MssqlConnection::table_details(const core::ObjectSummary& object)
{
    // A view has columns only, and the table statements read sys.tables.
    if (object.kind == core::SchemaObjectKind::View) {
        // TRY leaves the method on a failed read, so details are returned only with the columns in
        // them. The fallback to "dbo" is made here because this path does not go through
        // table_details_in, which has its own.
        core::TableDetails d;
        d.columns
            = catalogue::view_columns_from_rows(TRY(catalogue_rows(catalogue::view_columns_sql(
                catalogue_database(), object.schema.value_or("dbo"), object.name))));
        return d;
    }
    return table_details_in(catalogue_database(), object.schema, object.name);
}

DbResult<core::TableDetails> MssqlConnection::table_details_in(
    const std::string& database, const std::optional<std::string>& schema, const std::string& table)
{
    const std::string schema_name = schema.value_or("dbo");
    spdlog::debug("[SCHEMA] Fetching details for table: {}.{}.{}", database, schema_name, table);
    // One entry per statement, in the statements' order. An empty answer is pushed as well, since
    // table_details_from_rows gets no other sign of which entry answers which statement.
    std::vector<catalogue::Rows> rows;
    // Each statement holds the session for itself only; the first failure ends the read.
    for (const auto& sql : catalogue::table_details_statements(database, schema_name, table))
        rows.push_back(TRY(catalogue_rows(sql)));
    return catalogue::table_details_from_rows(schema_name, table, rows);
}

DbResult<std::vector<schema::CustomTypeInfo>> MssqlConnection::schema_types()
{
    // The absent schema becomes "dbo" in the method called, as it does for the index and foreign
    // key listings below.
    return schema_types_in(catalogue_database(), std::nullopt);
}

DbResult<std::vector<schema::SchemaIndexInfo>> MssqlConnection::schema_indexes()
{
    return schema_indexes_in(catalogue_database(), std::nullopt);
}

DbResult<std::vector<schema::SchemaForeignKeyInfo>> MssqlConnection::schema_foreign_keys()
{
    return schema_foreign_keys_in(catalogue_database(), std::nullopt);
}

DbResult<std::vector<schema::CustomTypeInfo>> MssqlConnection::schema_types_in(
    const std::string& database, const std::optional<std::string>& schema)
{
    // Resolved once and used twice: the statement filters by this name and the row reader is given
    // the same one, so the two cannot disagree. The three listings below follow the same pattern.
    const std::string name = schema.value_or("dbo");
    return catalogue::types_from_rows(
        TRY(catalogue_rows(catalogue::types_sql(database, name))), name);
}

DbResult<std::vector<schema::SchemaIndexInfo>> MssqlConnection::schema_indexes_in(
    const std::string& database, const std::optional<std::string>& schema)
{
    const std::string name = schema.value_or("dbo");
    return catalogue::indexes_from_rows(
        TRY(catalogue_rows(catalogue::indexes_sql(database, name))), name);
}

DbResult<std::vector<schema::SchemaForeignKeyInfo>> MssqlConnection::schema_foreign_keys_in(
    const std::string& database, const std::optional<std::string>& schema)
{
    const std::string name = schema.value_or("dbo");
    return catalogue::foreign_keys_from_rows(
        TRY(catalogue_rows(catalogue::foreign_keys_sql(database, name))), name);
}

DbResult<std::vector<schema::RoutineInfo>> MssqlConnection::schema_routines_in(
    const std::string& database, const std::optional<std::string>& schema)
{
    const std::string name = schema.value_or("dbo");
    return catalogue::routines_from_rows(
        TRY(catalogue_rows(catalogue::routines_sql(database, name))), name);
}

DbResult<core::ViewDetails> MssqlConnection::view_details(const core::ObjectSummary& view)
{
    return view_details_in(catalogue_database(), view.schema, view.name);
}

DbResult<core::ViewDetails> MssqlConnection::view_details_in(
    const std::string& database, const std::optional<std::string>& schema, const std::string& view)
{
    const std::string schema_name = schema.value_or("dbo");
    spdlog::debug("[SCHEMA] Fetching details for view: {}.{}.{}", database, schema_name, view);
    if (TRY(catalogue_rows(catalogue::view_exists_sql(database, schema_name, view))).empty())
        return tarvo_base::fail(DbError::object_not_found(core::FormattedError::create(
            fmt::format("View {}.{} was not found in database {}", schema_name, view, database))));
    return core::ViewDetails {};
}

DbResult<std::optional<std::map<std::string, Value>>> MssqlConnection::fetch_row_by_pk(
    const std::optional<std::string>& database, const std::optional<std::string>& schema,
    const std::string& table, const std::string& key_column, const Value& key_value)
{
    const std::string target = MssqlDialect::instance().qualified_table_in(database, schema, table);
    // Goes through execute and not catalogue_rows, because the column names are needed to key the
    // map. The value is written into the statement as the dialect's literal, not bound as a
    // parameter. TOP 1 has no ORDER BY, so with a key column that is not unique the server decides
    // which matching row comes back.
    auto result = TRY(execute(
        query::QueryRequest::from_statement(fmt::format("SELECT TOP 1 * FROM {} WHERE {} = {}",
            target, catalogue::bracketed(key_column), dialect().value_to_literal(key_value)))));
    // An absent map means that no row matched, which callers can tell from a failed statement.
    if (result.rows.empty())
        return std::optional<std::map<std::string, Value>>();
    std::map<std::string, Value> row;
    auto& values = result.rows.front();
    // Stops at the shorter of the two lists, so a row with fewer values than columns is not read
    // past its end. Should two columns carry one name, the later value stays.
    for (std::size_t i = 0; i < result.columns.size() && i < values.size(); ++i)
        row.insert_or_assign(result.columns[i].name, std::move(values[i]));
    return std::optional<std::map<std::string, Value>>(std::move(row));
}

} // namespace tarvo_db_mssql::driver
