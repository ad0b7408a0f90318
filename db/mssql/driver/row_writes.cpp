// Row edits of a SQL Server connection: the statements and their run, the row the server
// stored coming back through OUTPUT.

#include "db/mssql/driver/row_writes.hpp"

#include "db/core/sql/query_builder.hpp"
#include "db/mssql/driver/connection.hpp"
#include "db/mssql/driver/dialect.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

namespace tarvo_db_mssql::driver {

namespace data = tarvo_db_core::data;
using tarvo_db_core::core::DbError;
using tarvo_db_core::core::FormattedError;

namespace {

    constexpr const char* log_tag = "[tarvo_db_mssql::driver]";
    // "The target table of the DML statement cannot have any enabled triggers if the statement
    // contains an OUTPUT clause without INTO clause."
    constexpr const char* output_refused_by_trigger = "334";

    DbError text_error(std::string text)
    {
        return DbError::query(FormattedError::create(std::move(text)));
    }

    // A key with as many values as columns, or another form of identity with a text.
    bool usable(const data::RecordIdentity& identity)
    {
        if (const auto* key = std::get_if<data::RecordIdentity::Key>(&identity.form))
            return !key->columns.empty() && key->columns.size() == key->values.size();
        return !std::get<data::RecordIdentity::RowText>(identity.form).text.empty();
    }

    const MssqlDialect& dialect()
    {
        return MssqlDialect::instance();
    }

} // namespace

DbResult<std::string> identity_where_clause(const data::RecordIdentity& identity)
{
    const auto* key = std::get_if<data::RecordIdentity::Key>(&identity.form);
    if (!key)
        return tarvo_base::fail(DbError::not_supported(
            "SQL Server row mutations require a composite primary-key identity"));
    if (key->columns.empty() || key->columns.size() != key->values.size())
        return tarvo_base::fail(text_error("Row identity has no columns"));
    std::string out;
    for (std::size_t i = 0; i < key->columns.size(); ++i)
        out += fmt::format("{}{} = {}", i ? " AND " : "",
            dialect().quote_identifier(key->columns[i]),
            dialect().value_to_literal(key->values[i]));
    return out;
}

DbResult<WriteStatement> update_statement(const data::RowPatch& patch)
{
    if (!usable(patch.identity))
        return tarvo_base::fail(
            text_error("Cannot update row: invalid row identity (missing primary key)"));
    if (patch.assignments.empty())
        return tarvo_base::fail(text_error("No changes to save"));
    const std::string head = "UPDATE " + dialect().qualified_table(patch.schema, patch.table)
        + " SET "
        + tarvo_db_core::sql::SqlQueryBuilder::build_set_clause(dialect(), patch.assignments);
    const std::string where = " WHERE " + TRY(identity_where_clause(patch.identity));
    return WriteStatement { head + " OUTPUT INSERTED.*" + where, head + where };
}

DbResult<WriteStatement> insert_statement(const data::RowInsert& insert)
{
    if (insert.assignments.empty())
        return tarvo_base::fail(text_error("Cannot insert row: no columns specified"));
    std::string columns, values;
    for (std::size_t i = 0; i < insert.assignments.size(); ++i) {
        const auto& a = insert.assignments[i];
        columns += (i ? ", " : "") + dialect().quote_identifier(a.column);
        values += (i ? ", " : "") + dialect().value_to_literal_typed(a.value, a.data_type);
    }
    const std::string head = fmt::format(
        "INSERT INTO {} ({})", dialect().qualified_table(insert.schema, insert.table), columns);
    const std::string tail = " VALUES (" + values + ")";
    return WriteStatement { head + " OUTPUT INSERTED.*" + tail, head + tail };
}

DbResult<WriteStatement> delete_statement(const data::RowDelete& del)
{
    if (!usable(del.identity))
        return tarvo_base::fail(
            text_error("Cannot delete row: invalid row identity (missing primary key)"));
    const std::string head = "DELETE FROM " + dialect().qualified_table(del.schema, del.table);
    const std::string where = " WHERE " + TRY(identity_where_clause(del.identity));
    return WriteStatement { head + " OUTPUT DELETED.*" + where, head + where };
}

data::CrudResult result_first_row_to_crud(tarvo_db_core::query::QueryResult result)
{
    data::CrudResult out;
    if (!result.rows.empty()) {
        out.returned_row = std::move(result.rows.front());
        out.affected_rows = 1;
    }
    return out;
}

DbResult<data::CrudResult> MssqlConnection::write(
    const WriteStatement& statement, std::string_view label)
{
    spdlog::debug("{} [{}] Executing: {}", log_tag, label, statement.returning);
    std::lock_guard lock(slot_->lock);
    auto out = exchange(statement.returning);
    if (out) {
        auto crud = result_first_row_to_crud(as_query_result(*out));
        crud.statement = statement.returning;
        return crud;
    }
    const auto* formatted = out.error().formatted();
    if (!formatted || formatted->code != output_refused_by_trigger)
        return tarvo_base::fail(std::move(out.error()));
    // The table's triggers refuse OUTPUT: the write goes without it, counted by its DONE.
    spdlog::debug("{} [{}] Executing without OUTPUT (the table has triggers): {}", log_tag, label,
        statement.plain);
    auto plain = TRY(exchange(statement.plain));
    data::CrudResult crud;
    for (const auto& r : plain.results)
        if (r.affected)
            crud.affected_rows += *r.affected;
    crud.statement = statement.plain;
    return crud;
}

DbResult<data::CrudResult> MssqlConnection::update_row(const data::RowPatch& patch)
{
    return write(TRY(update_statement(patch)), "UPDATE");
}

DbResult<data::CrudResult> MssqlConnection::insert_row(const data::RowInsert& insert)
{
    return write(TRY(insert_statement(insert)), "INSERT");
}

DbResult<data::CrudResult> MssqlConnection::delete_row(const data::RowDelete& del)
{
    return write(TRY(delete_statement(del)), "DELETE");
}

} // namespace tarvo_db_mssql::driver
