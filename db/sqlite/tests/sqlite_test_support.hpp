/*
 * Gives the driver's tests temporary files, SQLite handles and small readers that turn results
 * into strings. There are two ways in: request builds what a connection's execute takes, while
 * open_raw, exec, rows and scalar work straight on a sqlite3 handle. Failures are recorded as
 * gtest failures where they happen, and helpers that return a value still return one, so the
 * calling test goes on.
 */
#pragma once

// Real SQLite files in a private temporary directory for the driver's tests.

#include "db/core/query/types.hpp"
#include "db/sqlite/driver/client.hpp"
#include "db/sqlite/driver/connection_state.hpp"
#include "db/sqlite/driver/sqlite_driver.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace tarvo_db_sqlite::testing {

using namespace tarvo_db_sqlite::driver;

/// A request of the driver model: a read-only one asks the driver to enforce a Read ceiling.
inline query::QueryRequest request(
    std::string sql, std::optional<std::uint32_t> limit = {}, bool read_only = false)
{
    auto r = query::QueryRequest::from_statement(std::move(sql));
    r.row_limit = limit;
    if (read_only) {
        r.enforce_ceiling = true;
        r.ceiling = query::ExecutionClassification::Read;
    }
    return r;
}

/// The text of a text cell; fails the test for any other kind of cell.
inline std::string text_of(core::Value const& v)
{
    auto const* t = v.get_if<core::Text>();
    EXPECT_TRUE(t) << "not a text cell";
    return t ? t->text : std::string();
}

// The directory lives as long as the object. Whatever keeps a file open in it should be declared
// after it, so that it is closed before the destructor removes the whole tree.
class TempDir {
public:
    TempDir()
    {
        auto pattern = (std::filesystem::temp_directory_path() / "db-sqlite-test-XXXXXX").string();
        // mkdtemp replaces the X characters in place, so it needs a writable buffer and not a
        // temporary or constant string.
        path_ = mkdtemp(pattern.data());
    }
    ~TempDir() { std::filesystem::remove_all(path_); }
    std::filesystem::path const& path() const { return path_; }
    std::string file(std::string const& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

// Opens the file, creating it if needed, and also accepts a file: URI. A locked database is
// retried for up to 5000 ms before the call gives up as busy. The handle is returned bare; nothing
// in this function closes it.
inline sqlite3* open_raw(std::string const& path)
{
    sqlite3* db = nullptr;
    int const rc = sqlite3_open_v2(
        path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI, nullptr);
    EXPECT_EQ(rc, SQLITE_OK);
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, 5000);
    return db;
}

inline std::shared_ptr<SqliteConnectionState> open_state(std::string const& path)
{
    return std::make_shared<SqliteConnectionState>(open_raw(path));
}

// ASSERT_TRUE leaves only this function, which is also why it returns void. The calling test
// continues after a failed script.
inline void exec(sqlite3* db, std::string const& sql)
{
    auto done = exec_batch(db, sql);
    ASSERT_TRUE(done) << sql << ": " << done.error().message;
}

/// Every row of a query, each cell rendered with its storage class.
inline std::vector<std::string> rows(sqlite3* db, std::string const& sql)
{
    std::vector<std::string> out;
    auto stmt = Statement::prepare(db, sql);
    EXPECT_TRUE(stmt) << sql << ": " << (stmt ? "" : stmt.error().message);
    if (!stmt)
        return out;
    while (true) {
        auto step = stmt->step();
        EXPECT_TRUE(step);
        // A failed step and the end of the rows both leave the loop, but only the failure is
        // recorded by the check above. Rows read so far are still returned.
        if (!step || !*step)
            break;
        std::string row;
        for (int i = 0; i < stmt->column_count(); ++i) {
            if (i > 0)
                row += "|";
            // The prefix separates values that print alike: the integer 1 gives i:1 and the text 1
            // gives t:1. A blob shows only its length, so two blobs of equal size look the same. A
            // row of 1 and NULL reads i:1|NULL.
            switch (stmt->column_type(i)) {
            case SQLITE_NULL:
                row += "NULL";
                break;
            case SQLITE_INTEGER:
                row += "i:" + std::to_string(stmt->column_int64(i));
                break;
            case SQLITE_FLOAT:
                row += "r:" + stmt->column_text(i);
                break;
            case SQLITE_TEXT:
                row += "t:" + stmt->column_text(i);
                break;
            default:
                row += "b:" + std::to_string(sqlite3_column_bytes(stmt->raw(), i));
                break;
            }
        }
        out.push_back(row);
    }
    return out;
}

inline std::string scalar(sqlite3* db, std::string const& sql)
{
    auto r = rows(db, sql);
    return r.empty() ? std::string("<none>") : r.front();
}

/// FNV-1a over the file's bytes; equal files give equal values.
inline std::uint64_t file_hash(std::string const& path)
{
    std::ifstream in(path, std::ios::binary);
    // The extra parentheses keep this line from being parsed as a function declaration.
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::uint64_t h = 1469598103934665603ull;
    for (char c : bytes) {
        // The cast matters where char is signed: a byte such as 0xff would otherwise be widened as
        // a negative number and flip the upper bits too.
        h ^= static_cast<unsigned char>(c);
        h *= 1099511628211ull;
    }
    return h ^ bytes.size();
}

} // namespace tarvo_db_sqlite::testing
