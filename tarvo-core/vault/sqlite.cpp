/*
 * Wraps SQLite's C handles in move-only owners and turns its result codes into VaultError results.
 * A Connection supplies the raw handle from which statements are prepared; a Statement is then
 * bound, stepped and read column by column, and can be reset for another round. Each statement
 * keeps an unowned pointer to its connection, because SQLite stores error details there.
 */
#include "tarvo-core/vault/sqlite.hpp"

#include <sqlite3.h>

namespace tarvo_core::vault {

using tarvo_base::fail;

Connection& Connection::operator=(Connection&& other) noexcept
{
    if (this != &other) {
        // The handle held so far is closed before the new one is taken. With close_v2, SQLite puts
        // off the real close until the connection's remaining statements are finalised.
        if (db_ != nullptr)
            sqlite3_close_v2(db_);
        db_ = std::exchange(other.db_, nullptr);
    }
    return *this;
}

Connection::~Connection()
{
    if (db_ != nullptr)
        sqlite3_close_v2(db_);
}

Result<Connection> Connection::open_memory()
{
    sqlite3* db = nullptr;
    // NOMUTEX leaves out SQLite's per-connection locking, so callers must keep to one thread at a
    // time.
    int rc = sqlite3_open_v2(
        ":memory:", &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    // Wrapped before the check because a failed open can still yield a handle that must be closed.
    // The error is read from it before `conn` goes away.
    Connection conn(db);
    if (rc != SQLITE_OK)
        return fail(VaultError::sqlite(db));
    sqlite3_extended_result_codes(db, 1);
    return conn;
}

// Statements that ran before a failing one keep their effect unless the script opened a
// transaction.
Result<void> exec(sqlite3* db, const char* sql)
{
    char* error = nullptr;
    int rc = sqlite3_exec(db, sql, nullptr, nullptr, &error);
    if (rc == SQLITE_OK)
        return {};
    // The message is copied before SQLite's buffer is freed; when there is none, the generic text
    // for the code stands in.
    std::string text = error != nullptr ? error : sqlite3_errstr(rc);
    sqlite3_free(error);
    return fail(VaultError::sqlite_text(sqlite3_extended_errcode(db), std::move(text)));
}

Statement& Statement::operator=(Statement&& other) noexcept
{
    if (this != &other) {
        if (stmt_ != nullptr)
            sqlite3_finalize(stmt_);
        // Only the statement changes owner. The connection pointer is merely copied, as neither
        // side owns it.
        stmt_ = std::exchange(other.stmt_, nullptr);
        db_ = other.db_;
    }
    return *this;
}

Statement::~Statement()
{
    if (stmt_ != nullptr)
        sqlite3_finalize(stmt_);
}

// The length is passed along, so `sql` need not end in NUL. Only the first statement in the text
// is compiled.
Result<Statement> Statement::prepare(sqlite3* db, std::string_view sql)
{
    Statement statement;
    statement.db_ = db;
    int rc = sqlite3_prepare_v2(
        db, sql.data(), static_cast<int>(sql.size()), &statement.stmt_, nullptr);
    if (rc != SQLITE_OK)
        return fail(VaultError::sqlite(db));
    return statement;
}

namespace {

    Result<void> check_bind(sqlite3* db, int rc)
    {
        if (rc != SQLITE_OK)
            return fail(VaultError::sqlite(db));
        return {};
    }

} // namespace

Result<void> Statement::bind_null(int index)
{
    return check_bind(db_, sqlite3_bind_null(stmt_, index));
}

Result<void> Statement::bind_int(int index, std::int64_t value)
{
    return check_bind(db_, sqlite3_bind_int64(stmt_, index, value));
}

// SQLITE_TRANSIENT makes SQLite copy the bytes during the call, so the view may end right after
// it.
Result<void> Statement::bind_text(int index, std::string_view value)
{
    return check_bind(db_,
        sqlite3_bind_text64(
            stmt_, index, value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
}

Result<void> Statement::bind_blob(int index, std::span<const std::uint8_t> value)
{
    return check_bind(
        db_, sqlite3_bind_blob64(stmt_, index, value.data(), value.size(), SQLITE_TRANSIENT));
}

// None becomes SQL NULL, while an empty string stays a text value.
Result<void> Statement::bind_opt_text(int index, const std::optional<std::string>& value)
{
    if (!value)
        return bind_null(index);
    return bind_text(index, *value);
}

Result<bool> Statement::step()
{
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    // Any code other than a row or completion is an error here, a busy or locked database
    // included.
    return fail(VaultError::sqlite(db_));
}

Result<void> Statement::run()
{
    while (TRY(step())) { }
    return {};
}

// Resetting alone would keep the old bindings. Clearing them turns parameters not bound again into
// NULL instead of values from the previous round.
void Statement::reset()
{
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
}

int Statement::column_count() const
{
    return sqlite3_column_count(stmt_);
}

int Statement::column_type(int column) const
{
    return sqlite3_column_type(stmt_, column);
}

bool Statement::column_is_null(int column) const
{
    return column_type(column) == SQLITE_NULL;
}

std::int64_t Statement::column_int(int column) const
{
    return sqlite3_column_int64(stmt_, column);
}

double Statement::column_double(int column) const
{
    return sqlite3_column_double(stmt_, column);
}

// The text is fetched first because that may convert the value, and the byte count must describe
// the converted form: the integer 42 gives "42" and 2. Using the count also keeps embedded NUL
// bytes. SQL NULL gives an empty string, which column_opt_text tells apart.
std::string Statement::column_text(int column) const
{
    const auto* text = sqlite3_column_text(stmt_, column);
    if (text == nullptr)
        return {};
    return std::string(reinterpret_cast<const char*>(text),
        static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)));
}

std::optional<std::string> Statement::column_opt_text(int column) const
{
    // NULL is tested before the text is fetched, since a conversion can make the reported type
    // unreliable.
    if (column_is_null(column))
        return std::nullopt;
    return column_text(column);
}

std::string Statement::column_name(int column) const
{
    const char* name = sqlite3_column_name(stmt_, column);
    return name != nullptr ? name : "";
}

// Rows changed by triggers are not counted, only those the statement changed directly.
std::int64_t changes(sqlite3* db)
{
    return sqlite3_changes64(db);
}

} // namespace tarvo_core::vault
