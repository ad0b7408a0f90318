#pragma once

#include "tarvo-base/result.hpp"
#include "tarvo-core/vault/error.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace tarvo_core::vault {

template <typename T> using Result = tarvo_base::Result<T, VaultError>;

/// Owns one SQLite connection; closes it on destruction.
// Threading: used by one thread at a time (the vault guards it with its connection lock).
class Connection {
public:
    Connection() = default;
    explicit Connection(sqlite3* db)
        : db_(db)
    {
    }
    Connection(Connection&& other) noexcept
        : db_(std::exchange(other.db_, nullptr))
    {
    }
    Connection& operator=(Connection&& other) noexcept;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection();

    /// A new, empty in-memory database.
    static Result<Connection> open_memory();

    sqlite3* get() const { return db_; }
    explicit operator bool() const { return db_ != nullptr; }

private:
    sqlite3* db_ = nullptr;
};

/// Runs one or more statements without results.
Result<void> exec(sqlite3* db, const char* sql);

/// A prepared statement; finalised on destruction. Bind indexes are 1-based, column
/// indexes 0-based, as in SQLite.
// Threading: as its connection.
class Statement {
public:
    Statement() = default;
    Statement(Statement&& other) noexcept
        : stmt_(std::exchange(other.stmt_, nullptr))
        , db_(other.db_)
    {
    }
    Statement& operator=(Statement&& other) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement();

    static Result<Statement> prepare(sqlite3* db, std::string_view sql);

    Result<void> bind_null(int index);
    Result<void> bind_int(int index, std::int64_t value);
    Result<void> bind_text(int index, std::string_view value);
    Result<void> bind_blob(int index, std::span<const std::uint8_t> value);
    Result<void> bind_opt_text(int index, const std::optional<std::string>& value);

    /// true while a row is available, false when done.
    Result<bool> step();
    /// Runs a statement that returns no rows (or ignores them).
    Result<void> run();
    void reset();

    int column_count() const;
    /// SQLITE_INTEGER, SQLITE_FLOAT, SQLITE_TEXT, SQLITE_BLOB or SQLITE_NULL.
    int column_type(int column) const;
    bool column_is_null(int column) const;
    std::int64_t column_int(int column) const;
    double column_double(int column) const;
    std::string column_text(int column) const;
    std::optional<std::string> column_opt_text(int column) const;
    std::string column_name(int column) const;

    sqlite3_stmt* get() const { return stmt_; }
    sqlite3* db() const { return db_; }

private:
    sqlite3_stmt* stmt_ = nullptr;
    sqlite3* db_ = nullptr;
};

/// Number of rows changed by the last statement on the connection.
std::int64_t changes(sqlite3* db);

} // namespace tarvo_core::vault
