#pragma once

// The statements of the results grid's row edits on SQL Server: UPDATE, INSERT and DELETE with
// an OUTPUT clause, so that the server sends the row as it stored it (defaults, identity
// values and computed columns filled in), and the key condition that names the row.
// Threading: pure functions.

#include "db/core/core/companions.hpp"
#include "db/core/data/crud.hpp"
#include "db/core/query/types.hpp"

#include <string>

namespace tarvo_db_mssql::driver {

using tarvo_db_core::core::DbResult;

/// "[k1] = 1 AND [k2] = N'a'" of a key identity, in key order; a NULL key value is written as
/// the NULL literal (it matches no row). Another form of identity is refused.
DbResult<std::string> identity_where_clause(const tarvo_db_core::data::RecordIdentity& identity);

/// A statement with its OUTPUT clause and the same statement without it (for a table whose
/// triggers refuse OUTPUT without INTO).
struct WriteStatement {
    std::string returning;
    std::string plain;
};

/// "UPDATE … SET … OUTPUT INSERTED.* WHERE …".
DbResult<WriteStatement> update_statement(const tarvo_db_core::data::RowPatch& patch);
/// "INSERT INTO … (…) OUTPUT INSERTED.* VALUES (…)".
DbResult<WriteStatement> insert_statement(const tarvo_db_core::data::RowInsert& insert);
/// "DELETE FROM … OUTPUT DELETED.* WHERE …".
DbResult<WriteStatement> delete_statement(const tarvo_db_core::data::RowDelete& del);

/// The first row of the primary result as the written row; 1 row affected when there is one,
/// else 0.
tarvo_db_core::data::CrudResult result_first_row_to_crud(tarvo_db_core::query::QueryResult result);

} // namespace tarvo_db_mssql::driver
