#include "db/sqlite/driver/sqlite_driver.hpp"

#include "db/sqlite/sqlite_api.hpp"
#include "tarvo-base/utf8.hpp"

#include <mutex>

namespace tarvo_db_sqlite {

using tarvo_base::fail;

namespace {

    // In-memory databases opened with a key live here so later connects can share them.
    struct Pool {
        std::mutex mutex;
        std::map<std::string, std::shared_ptr<SqliteConnectionState>> states;
    };

    Pool& pool()
    {
        static Pool instance;
        return instance;
    }

    DbResult<sqlite3*> open_database(std::string const& path)
    {
        sqlite3* db = nullptr;
        int const flags
            = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
        int const rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
        if (rc != SQLITE_OK) {
            std::string message = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
            sqlite3_close_v2(db);
            return fail(DbError::connection(FormattedError::message_only(std::move(message))));
        }
        sqlite3_extended_result_codes(db, 1);
        sqlite3_busy_timeout(db, 5000);
        return db;
    }

    DbError expected_sqlite()
    {
        return DbError::invalid_profile("Expected SQLite configuration");
    }

} // namespace

DbResult<SqliteConfig> SqliteDriver::build_config(std::map<std::string, std::string> const& values)
{
    auto it = values.find("path");
    if (it == values.end() || it->second.empty())
        return fail(DbError::invalid_profile("File path is required"));
    return SqliteConfig { it->second, std::nullopt };
}

std::map<std::string, std::string> SqliteDriver::extract_values(
    std::optional<SqliteConfig> const& config)
{
    if (!config)
        return {};
    return { { "path", tarvo_base::utf8::to_valid(config->path) } };
}

DbResult<void> SqliteDriver::test_connection(SqliteProfile const& profile)
{
    if (!profile.config)
        return fail(expected_sqlite());
    if (profile.config->path.find('\0') != std::string::npos)
        return fail(
            DbError::connection(FormattedError::message_only("the file path contains a NUL byte")));
    auto* db = TRY(open_database(profile.config->path));
    auto done = exec_batch(db, "SELECT 1");
    sqlite3_close_v2(db);
    if (!done)
        return fail(DbError::connection(FormattedError::message_only(done.error().message)));
    return {};
}

DbResult<std::unique_ptr<SqliteConnection>> SqliteDriver::connect_with_secrets(
    SqliteProfile const& profile)
{
    if (!profile.config)
        return fail(expected_sqlite());
    auto const path = profile.config->path;
    auto const& memory_key = profile.config->memory_key;
    if (path.find('\0') != std::string::npos)
        return fail(
            DbError::connection(FormattedError::message_only("the file path contains a NUL byte")));
    bool const pooled = path == ":memory:" && memory_key.has_value();
    std::string const key = pooled ? profile.id + ":" + *memory_key : std::string();
    if (pooled) {
        std::shared_ptr<SqliteConnectionState> found;
        {
            std::lock_guard guard(pool().mutex);
            if (auto it = pool().states.find(key); it != pool().states.end())
                found = it->second;
        }
        if (found) {
            auto lock = lock_raw(found);
            if (!lock)
                return fail(DbError::connection(FormattedError::message_only(lock.error())));
            auto interrupt = found->interrupt_handle();
            return std::make_unique<SqliteConnection>(found, std::move(interrupt), path);
        }
    }
    auto* db = TRY(open_database(path));
    auto state = std::make_shared<SqliteConnectionState>(db);
    if (pooled) {
        std::lock_guard guard(pool().mutex);
        pool().states[key] = state;
    }
    return std::make_unique<SqliteConnection>(state, state->interrupt_handle(), path);
}

} // namespace tarvo_db_sqlite
