/*
 * Wraps the SQLite C calls so that failures come back as values and a compiled statement is owned
 * by one object. Statement::prepare compiles text, bind_text and step drive it, and the typed
 * readers decode the current row after checking its column class. The connection handle is
 * borrowed: it is used for error details and never closed here, so it must outlive the statements
 * made from it. Error details live on the connection, so they are read right after the failing
 * call.
 */
#include "db/sqlite/driver/client.hpp"

#include <fmt/format.h>

namespace tarvo_db_sqlite {

using tarvo_base::fail;

// Without a connection the code itself serves as the extended code and its generic text as the
// message. The connection's message is overwritten by later calls on it, which is why it is copied
// into the failure at once.
SqliteFailure SqliteFailure::from_db(sqlite3* db, int code)
{
    int const extended = db != nullptr ? sqlite3_extended_errcode(db) : code;
    char const* message = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(code);
    // A connection that reports 0 has recorded no error, so the code passed in is kept instead of
    // a success value.
    return SqliteFailure { extended != 0 ? extended : code, message != nullptr ? message : "", {},
        {} };
}

std::string_view sqlite_category_name(int extended_code)
{
    // The low byte of an extended code is its primary code: 2067 (a unique constraint) & 0xFF is
    // 19, SQLITE_CONSTRAINT.
    switch (extended_code & 0xFF) {
    case SQLITE_INTERNAL:
        return "InternalMalfunction";
    case SQLITE_PERM:
        return "PermissionDenied";
    case SQLITE_ABORT:
        return "OperationAborted";
    case SQLITE_BUSY:
        return "DatabaseBusy";
    case SQLITE_LOCKED:
        return "DatabaseLocked";
    case SQLITE_NOMEM:
        return "OutOfMemory";
    case SQLITE_READONLY:
        return "ReadOnly";
    case SQLITE_INTERRUPT:
        return "OperationInterrupted";
    case SQLITE_IOERR:
        return "SystemIoFailure";
    case SQLITE_CORRUPT:
        return "DatabaseCorrupt";
    case SQLITE_NOTFOUND:
        return "NotFound";
    case SQLITE_FULL:
        return "DiskFull";
    case SQLITE_CANTOPEN:
        return "CannotOpen";
    case SQLITE_PROTOCOL:
        return "FileLockingProtocolFailed";
    case SQLITE_SCHEMA:
        return "SchemaChanged";
    case SQLITE_TOOBIG:
        return "TooBig";
    case SQLITE_CONSTRAINT:
        return "ConstraintViolation";
    case SQLITE_MISMATCH:
        return "TypeMismatch";
    case SQLITE_MISUSE:
        return "ApiMisuse";
    case SQLITE_NOLFS:
        return "NoLargeFileSupport";
    case SQLITE_AUTH:
        return "AuthorizationForStatementDenied";
    case SQLITE_RANGE:
        return "ParameterOutOfRange";
    case SQLITE_NOTADB:
        return "NotADatabase";
    default:
        return "Unknown";
    }
}

std::string sqlite_error_detail(SqliteFailure const& failure)
{
    // Failures made by SqliteFailure::library carry no code, so their own text is the whole
    // detail.
    if (!failure.extended_code)
        return failure.message;
    return fmt::format("SQLite {} (extended code {}): {}",
        sqlite_category_name(*failure.extended_code), *failure.extended_code,
        failure.message.empty() ? "no SQLite detail" : failure.message);
}

SqliteResult<Statement> Statement::prepare(
    sqlite3* db, std::string_view sql, std::string_view* tail)
{
    sqlite3_stmt* stmt = nullptr;
    char const* rest = nullptr;
    // The length is passed explicitly, so the view need not end in a NUL.
    int const rc = sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt, &rest);
    if (rc != SQLITE_OK) {
        auto failure = SqliteFailure::from_db(db, rc);
        int const offset = sqlite3_error_offset(db);
        // SQLite gives -1 when the error points at no particular token; the offset then stays
        // absent.
        if (offset >= 0)
            failure.offset = offset;
        failure.sql = std::string(sql);
        return fail(std::move(failure));
    }
    // The tail is a view into the caller's buffer and lives no longer than it. It is set before
    // the empty-statement check, so a caller gets it even when the text held only blanks or
    // comments.
    if (tail != nullptr)
        *tail = rest != nullptr ? sql.substr(static_cast<std::size_t>(rest - sql.data()))
                                : std::string_view {};
    if (stmt == nullptr)
        return fail(SqliteFailure::library("the statement text holds no statement"));
    return Statement(db, stmt);
}

Statement& Statement::operator=(Statement&& other) noexcept
{
    // The statement already held is finalized before being replaced, or it would leak; the guard
    // keeps self-assignment from finalizing the handle it is about to keep.
    if (this != &other) {
        if (stmt_ != nullptr)
            sqlite3_finalize(stmt_);
        db_ = other.db_;
        stmt_ = other.stmt_;
        other.stmt_ = nullptr;
    }
    return *this;
}

Statement::~Statement()
{
    if (stmt_ != nullptr)
        sqlite3_finalize(stmt_);
}

SqliteResult<bool> Statement::step()
{
    int const rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    return fail(SqliteFailure::from_db(db_, rc));
}

SqliteResult<void> Statement::bind_text(int index, std::string_view value)
{
    // SQLITE_TRANSIENT makes SQLite copy the bytes during the call, so the view may expire
    // afterwards. Parameter indexes start at 1, unlike column indexes.
    int const rc = sqlite3_bind_text(
        stmt_, index, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
    if (rc != SQLITE_OK)
        return fail(SqliteFailure::from_db(db_, rc));
    return {};
}

std::string Statement::column_text(int i) const
{
    // The text is fetched before its size because fetching may convert the value, and the size
    // must describe the converted bytes. Using that size also keeps embedded NULs.
    auto const* data = reinterpret_cast<char const*>(sqlite3_column_text(stmt_, i));
    int const size = sqlite3_column_bytes(stmt_, i);
    return data != nullptr ? std::string(data, static_cast<std::size_t>(size)) : std::string();
}

SqliteResult<std::string> Statement::text_at(int i) const
{
    if (i >= column_count())
        return fail(SqliteFailure::library(fmt::format("Invalid column index: {}", i)));
    // SQLite would silently turn an integer 42 into "42"; checking the class first refuses it. The
    // check must precede the read, since a conversion leaves the reported class undefined.
    if (column_type(i) != SQLITE_TEXT)
        return fail(SqliteFailure::library(
            fmt::format("Invalid column type at index {}: expected text", i)));
    return column_text(i);
}

SqliteResult<std::optional<std::string>> Statement::optional_text_at(int i) const
{
    // Only a NULL in an existing column becomes an empty optional; a bad index falls through to
    // text_at and gets its error.
    if (i < column_count() && column_type(i) == SQLITE_NULL)
        return std::optional<std::string>();
    return std::optional<std::string>(TRY(text_at(i)));
}

SqliteResult<std::int64_t> Statement::int_at(int i) const
{
    if (i >= column_count())
        return fail(SqliteFailure::library(fmt::format("Invalid column index: {}", i)));
    if (column_type(i) != SQLITE_INTEGER)
        return fail(SqliteFailure::library(
            fmt::format("Invalid column type at index {}: expected integer", i)));
    return column_int64(i);
}

SqliteResult<void> Statement::finalize()
{
    sqlite3_stmt* stmt = stmt_;
    // Cleared before finalizing so that the destructor cannot finalize the same handle again, even
    // when an error is returned. A second call passes null, which SQLite accepts as a no-op.
    stmt_ = nullptr;
    // sqlite3_finalize repeats the last step's error; only a failure it reports counts.
    int const rc = sqlite3_finalize(stmt);
    if (rc != SQLITE_OK)
        return fail(SqliteFailure::from_db(db_, rc));
    return {};
}

SqliteResult<void> exec_batch(sqlite3* db, std::string const& sql)
{
    char* message = nullptr;
    int const rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message);
    if (rc != SQLITE_OK) {
        // The message is copied into the failure before its SQLite-allocated buffer is freed.
        SqliteFailure failure { sqlite3_extended_errcode(db),
            message != nullptr ? message : sqlite3_errstr(rc), {}, {} };
        sqlite3_free(message);
        return fail(std::move(failure));
    }
    return {};
}

SqliteResult<std::int64_t> query_int(sqlite3* db, std::string_view sql)
{
    // The local statement is finalized on each way out, after int_at has produced its result. Rows
    // beyond the first are not stepped to.
    auto stmt = TRY(Statement::prepare(db, sql));
    if (!TRY(stmt.step()))
        return fail(SqliteFailure::library("Query returned no rows"));
    return stmt.int_at(0);
}

bool in_autocommit(sqlite3* db)
{
    // Nonzero means no explicit transaction is open: BEGIN turns autocommit off, COMMIT or
    // ROLLBACK turns it on again.
    return sqlite3_get_autocommit(db) != 0;
}

} // namespace tarvo_db_sqlite
