// Single-row writes of a PostgreSQL connection, each returning the written row.

#include "db/core/sql/engine_dialects.hpp"
#include "db/core/sql/query_builder.hpp"
#include "db/postgres/driver/connection.hpp"

#include <spdlog/spdlog.h>

namespace tarvo_db_postgres::driver {

namespace data = tarvo_db_core::data;
using tarvo_db_core::sql::SqlQueryBuilder;

namespace {

    constexpr const char* log_tag = "[tarvo_db_postgres::driver]";

    // Accepts just the Key form, with at least one column and exactly one value for each. Two key
    // columns with a single value, or an empty key, are refused, so no UPDATE or DELETE is built
    // on half a key.
    bool identity_usable(const data::RecordIdentity& id)
    {
        const auto* key = std::get_if<data::RecordIdentity::Key>(&id.form);
        return key && !key->columns.empty() && key->columns.size() == key->values.size();
    }

    DbError query_error(const char* text)
    {
        return DbError::query(core::FormattedError::create(text));
    }

} // namespace

DbResult<data::CrudResult> PostgresConnection::write_returning(const std::string& statement)
{
    // Held until the return: the statement, its error text, the learned types and the decoding all
    // use the same connection, and libpq lets one thread at a time work on it.
    std::lock_guard lock(*client_mutex_);
    // The values are already literals in the statement text, hence no parameters; the final 1 asks
    // for the result in binary format.
    PgResultPtr r(
        PQexecParams(client_->raw(), statement.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 1));
    // libpq can hand back a null result, for instance when out of memory; that counts as a fatal
    // error.
    const auto st = r ? PQresultStatus(r.get()) : PGRES_FATAL_ERROR;
    if (st != PGRES_TUPLES_OK && st != PGRES_COMMAND_OK)
        return tarvo_base::fail(format_pg_query_error(pg_error_from(client_->raw(), r.get())));
    data::CrudResult out;
    out.statement = statement;
    // An update whose key matches no row still succeeds, with zero rows. Leaving here keeps
    // front() below off an empty vector, and the caller gets the statement without a row.
    if (PQntuples(r.get()) == 0)
        return out;
    client_->learn_types(r.get());
    std::vector<query::Row> rows;
    bool truncated = false;
    decode_rows(*client_, r.get(), rows, 1, truncated);
    out.affected_rows = 1;
    out.returned_row = std::move(rows.front());
    return out;
}

DbResult<data::CrudResult> PostgresConnection::update_row(const data::RowPatch& patch)
{
    // Checked before the assignments, so a patch that lacks both a key and changes reports the
    // key.
    if (!identity_usable(patch.identity))
        return tarvo_base::fail(
            query_error("Cannot update row: invalid row identity (missing primary key)"));
    if (patch.assignments.empty())
        return tarvo_base::fail(query_error("No changes to save"));
    auto sql = SqlQueryBuilder::build_update(dialect(), patch, true);
    if (!sql)
        return tarvo_base::fail(query_error("Failed to build UPDATE query"));
    spdlog::debug("{} [UPDATE] Executing: {}", log_tag, *sql);
    return write_returning(*sql);
}

DbResult<data::CrudResult> PostgresConnection::insert_row(const data::RowInsert& insert)
{
    if (insert.assignments.empty())
        return tarvo_base::fail(query_error("Cannot insert row: no columns specified"));
    auto sql = SqlQueryBuilder::build_insert(dialect(), insert, true);
    if (!sql)
        return tarvo_base::fail(query_error("Failed to build INSERT query"));
    spdlog::debug("{} [INSERT] Executing: {}", log_tag, *sql);
    return write_returning(*sql);
}

DbResult<data::CrudResult> PostgresConnection::delete_row(const data::RowDelete& del)
{
    if (!identity_usable(del.identity))
        return tarvo_base::fail(
            query_error("Cannot delete row: invalid row identity (missing primary key)"));
    auto sql = SqlQueryBuilder::build_delete(dialect(), del, true);
    if (!sql)
        return tarvo_base::fail(query_error("Failed to build DELETE query"));
    spdlog::debug("{} [DELETE] Executing: {}", log_tag, *sql);
    return write_returning(*sql);
}

} // namespace tarvo_db_postgres::driver
