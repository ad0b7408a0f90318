#pragma once

// The one wrapper around the raw SQLite C calls of the driver: statements as RAII values,
// failures as values.
// Threading: a Statement is used by the thread that holds its connection's state lock.

#include "tarvo-base/result.hpp"

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarvo_db_sqlite {

/// A failure of the SQLite access layer: an SQLite result code with its message, or a
/// failure of the access layer itself ("Query returned no rows" and the like).
struct SqliteFailure {
    std::optional<int> extended_code; // absent for access-layer failures
    std::string message;
    std::optional<int> offset; // byte offset of the offending token, for prepare errors
    std::string sql; // the text being prepared, when known

    static SqliteFailure library(std::string text)
    {
        return SqliteFailure { {}, std::move(text), {}, {} };
    }
    static SqliteFailure from_db(sqlite3* db, int code);
    int primary_code() const { return extended_code.value_or(0) & 0xFF; }
    bool is_interrupt() const { return extended_code && primary_code() == SQLITE_INTERRUPT; }
};

template <typename T> using SqliteResult = tarvo_base::Result<T, SqliteFailure>;

/// The category name of an SQLite primary result code ("Unknown" for SQLITE_ERROR).
std::string_view sqlite_category_name(int extended_code);
/// "SQLite <category> (extended code N): <message>" or the access layer's own text.
std::string sqlite_error_detail(SqliteFailure const& failure);

class Statement {
public:
    /// Compiles the first statement of `sql`; `tail` receives what follows it.
    static SqliteResult<Statement> prepare(
        sqlite3* db, std::string_view sql, std::string_view* tail = nullptr);

    Statement(Statement&& other) noexcept
        : db_(other.db_)
        , stmt_(other.stmt_)
    {
        other.stmt_ = nullptr;
    }
    Statement& operator=(Statement&& other) noexcept;
    Statement(Statement const&) = delete;
    Statement& operator=(Statement const&) = delete;
    ~Statement();

    sqlite3_stmt* raw() const { return stmt_; }
    /// True when a row is ready, false when the statement is done.
    SqliteResult<bool> step();
    SqliteResult<void> bind_text(int index, std::string_view value);
    int column_count() const { return sqlite3_column_count(stmt_); }
    int parameter_count() const { return sqlite3_bind_parameter_count(stmt_); }
    int column_type(int i) const { return sqlite3_column_type(stmt_, i); }
    std::int64_t column_int64(int i) const { return sqlite3_column_int64(stmt_, i); }
    std::string column_text(int i) const;
    /// Text only; NULL or another class is a decode failure.
    SqliteResult<std::string> text_at(int i) const;
    SqliteResult<std::optional<std::string>> optional_text_at(int i) const;
    SqliteResult<std::int64_t> int_at(int i) const;
    /// Finalizes now and reports the result (the destructor then does nothing).
    SqliteResult<void> finalize();

private:
    Statement(sqlite3* db, sqlite3_stmt* stmt)
        : db_(db)
        , stmt_(stmt)
    {
    }
    sqlite3* db_;
    sqlite3_stmt* stmt_;
};

/// Runs every statement of `sql`, discarding rows.
SqliteResult<void> exec_batch(sqlite3* db, std::string const& sql);
/// The first column of the first row as an integer; no row is "Query returned no rows".
SqliteResult<std::int64_t> query_int(sqlite3* db, std::string_view sql);
bool in_autocommit(sqlite3* db);

} // namespace tarvo_db_sqlite
