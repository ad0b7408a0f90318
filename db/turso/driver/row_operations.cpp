// Row edits of a Turso connection: each write is one statement of literals built by the
// model's query builder, then the written row is read back by its row id or its key. The
// write and the read-back are separate requests, so a failed read-back cannot undo a write:
// it is reported as a write without a row, never as a failure a retry would repeat.

#include "db/core/sql/query_builder.hpp"
#include "db/turso/driver/connection.hpp"
#include "db/turso/driver/dialect.hpp"

#include <spdlog/spdlog.h>

namespace tarvo_db_turso::driver::connection {

using core::DbError;
using core::FormattedError;
using tarvo_base::fail;
using tarvo_db_core::sql::SqlQueryBuilder;

namespace {

    constexpr const char* log_tag = "[tarvo_db_turso::connection]";

    DbError query_error(const char* text)
    {
        return DbError::query(FormattedError::create(text));
    }

    // A key needs at least one column and exactly one value per column, so two columns with one
    // value are refused. Any form other than a key is read as a row text; std::get would throw on
    // a third form.
    bool identity_usable(const data::RecordIdentity& id)
    {
        const auto* key = std::get_if<data::RecordIdentity::Key>(&id.form);
        if (key)
            return !key->columns.empty() && key->columns.size() == key->values.size();
        // A row text that is not empty passes here and fails when the statement is built.
        return !std::get<data::RecordIdentity::RowText>(id.form).text.empty();
    }

} // namespace

DbResult<data::CrudResult> TursoConnection::insert_row(const data::RowInsert& insert)
{
    if (insert.assignments.empty())
        return fail(query_error("Cannot insert row: no columns specified"));
    auto sql = SqlQueryBuilder::build_insert(dialect(), insert, false);
    if (!sql)
        return fail(query_error("Failed to build INSERT query"));
    spdlog::debug("{} [INSERT] Executing: {}", log_tag, *sql);
    // The batch form is used for a single statement because its result carries the last inserted
    // row id, which the read-back below needs.
    auto results = TRY(run_batch({ Statement { *sql, {} } }));
    if (results.empty())
        return fail(query_error("Turso returned no result for INSERT"));
    const auto rowid = results.back().last_insert_rowid;
    const auto affected = results.back().affected_row_count;
    data::CrudResult out;
    out.statement = *sql;
    out.affected_rows = affected;
    // Without a row id there is nothing to look the row up by, so the caller gets the statement
    // and the count alone.
    if (!rowid)
        return out;
    // A reported row id is taken to mean that a row was written, so a count of 0 is raised to 1
    // while larger counts stay.
    out.affected_rows = std::max<std::uint64_t>(affected, 1);
    auto row = select_first_row("SELECT * FROM " + dialect().quote_identifier(insert.table)
        + " WHERE rowid = " + std::to_string(*rowid) + " LIMIT 1");
    // The result already holds the statement and the count, so it can be returned as it stands.
    if (!row) {
        spdlog::warn("{} [INSERT] the row was written but could not be read back: {}", log_tag,
            row.error().text());
        return out;
    }
    // The read can succeed and still find nothing, for example when a trigger has removed the row;
    // the count from the write then stays.
    if (*row) {
        out.returned_row = std::move(**row);
        out.affected_rows = 1;
    }
    return out;
}

DbResult<data::CrudResult> TursoConnection::update_row(const data::RowPatch& patch)
{
    // The identity is checked before the assignments, so a patch lacking both reports the missing
    // key.
    if (!identity_usable(patch.identity))
        return fail(query_error("Cannot update row: invalid row identity (missing primary key)"));
    if (patch.assignments.empty())
        return fail(query_error("No changes to save"));
    auto sql = SqlQueryBuilder::build_update(dialect(), patch, false);
    if (!sql)
        return fail(query_error("Failed to build UPDATE query"));
    spdlog::debug("{} [UPDATE] Executing: {}", log_tag, *sql);
    auto result = TRY(run(*sql));
    data::CrudResult out;
    out.statement = *sql;
    // Nothing matched the identity, so there is no row to read back.
    if (!result.affected_rows || *result.affected_rows == 0)
        return out;
    auto select = SqlQueryBuilder::build_select_by_identity(
        dialect(), patch.schema, patch.table, patch.identity);
    if (!select)
        return fail(query_error("Failed to build SELECT query"));
    auto row = TRY(select_first_row(*select));
    // The lookup uses the identity given in the patch. If the patch changes a key column, the row
    // no longer answers to it, and the count of the write is reported without a row.
    if (row) {
        out.returned_row = std::move(*row);
        out.affected_rows = 1;
    } else {
        out.affected_rows = *result.affected_rows;
    }
    return out;
}

DbResult<data::CrudResult> TursoConnection::delete_row(const data::RowDelete& del)
{
    if (!identity_usable(del.identity))
        return fail(query_error("Cannot delete row: invalid row identity (missing primary key)"));
    auto select
        = SqlQueryBuilder::build_select_by_identity(dialect(), del.schema, del.table, del.identity);
    if (!select)
        return fail(query_error("Failed to build SELECT query"));
    // The row has to be read before the delete, as it is gone afterwards. If this read fails, the
    // method returns here and nothing is deleted.
    auto before = TRY(select_first_row(*select));
    auto sql = SqlQueryBuilder::build_delete(dialect(), del, false);
    if (!sql)
        return fail(query_error("Failed to build DELETE query"));
    spdlog::debug("{} [DELETE] Executing: {}", log_tag, *sql);
    auto result = TRY(run(*sql));
    data::CrudResult out;
    out.statement = *sql;
    // The row read earlier is handed out only if the delete removed something; otherwise the
    // caller would take a row that is still there for a deleted one.
    if (result.affected_rows && *result.affected_rows != 0) {
        out.affected_rows = *result.affected_rows;
        out.returned_row = std::move(before);
    }
    return out;
}

// The first two arguments are ignored; the table name alone picks the table. The key value travels
// as a bound parameter, so one that cannot be turned into a parameter fails before any request.
DbResult<std::optional<std::map<std::string, Value>>> TursoConnection::fetch_row_by_pk(
    const std::optional<std::string>&, const std::optional<std::string>&, const std::string& table,
    const std::string& key_column, const Value& key_value)
{
    auto param = TRY(dialect::value_to_param(key_value));
    auto result = TRY(run("SELECT * FROM " + dialect().quote_identifier(table) + " WHERE "
            + dialect().quote_identifier(key_column) + " = ? LIMIT 1",
        { std::move(param) }));
    // No match is a success with an empty optional, which callers can tell apart from a failed
    // query.
    if (result.rows.empty())
        return std::optional<std::map<std::string, Value>>();
    std::map<std::string, Value> row;
    const auto& values = result.rows.front();
    // The shorter of the two lengths bounds the loop, so a row and a column list of different
    // sizes cannot be read past their ends. Columns of the same name share one entry, and the last
    // one wins.
    for (std::size_t i = 0; i < std::min(values.size(), result.columns.size()); ++i)
        row[result.columns[i].name] = values[i];
    return std::optional(std::move(row));
}

} // namespace tarvo_db_turso::driver::connection
