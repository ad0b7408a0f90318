// Single-row writes of a MySQL or MariaDB connection. Every name is quoted and every value
// written as a literal by the MySQL dialect, whose texts keep their meaning whatever the
// session's sql_mode says about backslashes. The engine has no RETURNING for UPDATE, so an
// updated row is read back by its (possibly new) key.

#include "db/core/sql/engine_dialects.hpp"
#include "db/core/sql/query_builder.hpp"
#include "db/mysql/driver/connection.hpp"

#include <spdlog/spdlog.h>

namespace tarvo_db_mysql::driver {

namespace data = tarvo_db_core::data;
using tarvo_db_core::sql::SqlQueryBuilder;

namespace {

    constexpr const char* log_tag = "[tarvo_db_mysql::driver]";

    bool identity_usable(const data::RecordIdentity& id)
    {
        const auto* key = std::get_if<data::RecordIdentity::Key>(&id.form);
        return key && !key->columns.empty() && key->columns.size() == key->values.size();
    }

    DbError query_error_text(const char* text)
    {
        return DbError::query(core::FormattedError::create(text));
    }

    // The key after the update: a key column the update assigns takes its new value.
    data::RecordIdentity identity_after(const data::RowPatch& patch)
    {
        auto key = std::get<data::RecordIdentity::Key>(patch.identity.form);
        for (std::size_t i = 0; i < key.columns.size(); ++i)
            for (const auto& a : patch.assignments)
                if (a.column == key.columns[i])
                    key.values[i] = a.value;
        return data::RecordIdentity { std::move(key) };
    }

} // namespace

DbResult<data::CrudResult> MysqlConnection::write_row(std::string statement)
{
    auto result = TRY(execute(query::QueryRequest::from_statement(statement)));
    data::CrudResult out;
    out.affected_rows = result.affected_rows.value_or(0);
    out.statement = std::move(statement);
    return out;
}

DbResult<data::CrudResult> MysqlConnection::update_row(const data::RowPatch& patch)
{
    if (!identity_usable(patch.identity))
        return tarvo_base::fail(
            query_error_text("Cannot update row: invalid row identity (missing primary key)"));
    if (patch.assignments.empty())
        return tarvo_base::fail(query_error_text("No changes to save"));
    auto sql = SqlQueryBuilder::build_update(dialect(), patch, false);
    if (!sql)
        return tarvo_base::fail(query_error_text("Failed to build UPDATE query"));
    spdlog::debug("{} [UPDATE] Executing: {}", log_tag, *sql);
    auto out = TRY(write_row(std::move(*sql)));
    if (out.affected_rows != 1)
        return out;
    auto select = SqlQueryBuilder::build_select_by_identity(
        dialect(), patch.schema, patch.table, identity_after(patch));
    if (!select)
        return out;
    auto row = execute(query::QueryRequest::from_statement(*select));
    if (row && !row->rows.empty())
        out.returned_row = std::move(row->rows.front());
    return out;
}

DbResult<data::CrudResult> MysqlConnection::insert_row(const data::RowInsert& insert)
{
    if (insert.assignments.empty())
        return tarvo_base::fail(query_error_text("Cannot insert row: no columns specified"));
    auto sql = SqlQueryBuilder::build_insert(dialect(), insert, false);
    if (!sql)
        return tarvo_base::fail(query_error_text("Failed to build INSERT query"));
    spdlog::debug("{} [INSERT] Executing: {}", log_tag, *sql);
    return write_row(std::move(*sql));
}

DbResult<data::CrudResult> MysqlConnection::delete_row(const data::RowDelete& del)
{
    if (!identity_usable(del.identity))
        return tarvo_base::fail(
            query_error_text("Cannot delete row: invalid row identity (missing primary key)"));
    auto sql = SqlQueryBuilder::build_delete(dialect(), del, false);
    if (!sql)
        return tarvo_base::fail(query_error_text("Failed to build DELETE query"));
    spdlog::debug("{} [DELETE] Executing: {}", log_tag, *sql);
    return write_row(std::move(*sql));
}

} // namespace tarvo_db_mysql::driver
