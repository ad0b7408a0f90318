/*
 * Describes SQLite to the driver model and turns connection profiles into open connections. Form
 * values become a profile, sqlite_profile_of reduces a profile to the few fields SQLite needs, and
 * open and test both start from that reduced form, so each refuses another engine's profile in the
 * same way. An open normally gets a handle of its own, while in-memory databases with a sharing
 * key go through a process-wide pool guarded by a mutex. The metadata and the form are built once,
 * on first use.
 */
#include "db/sqlite/driver/sqlite_driver.hpp"

#include "db/sqlite/driver/client.hpp"
#include "db/sqlite/driver/statement_split.hpp"
#include "db/sqlite/engine.hpp"
#include "tarvo-base/utf8.hpp"

#include <mutex>

namespace tarvo_db_sqlite::driver {

namespace drv = tarvo_db_core::driver;
using tarvo_base::fail;

namespace {

    // In-memory databases opened with a key live here so later connects can share them.
    struct Pool {
        std::mutex mutex;
        // Keyed by profile id, a colon and the memory key. The pool's own reference keeps a state
        // alive after its connections are gone, and nothing here removes an entry.
        std::map<std::string, std::shared_ptr<SqliteConnectionState>> states;
    };

    Pool& pool()
    {
        static Pool instance;
        return instance;
    }

    // The caller owns the returned handle and must close it. The path is passed as a C string, so
    // a NUL byte has to be refused beforehand.
    DbResult<sqlite3*> open_database(std::string const& path)
    {
        sqlite3* db = nullptr;
        // CREATE makes a missing file, URI lets a path starting with file: carry options, and
        // NOMUTEX leaves it to the users of the handle to keep two threads off it at the same
        // time.
        int const flags
            = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
        int const rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
        // SQLite usually hands back a handle even when opening fails, and it must still be closed.
        // The message is copied first because sqlite3_errmsg points to memory tied to that handle;
        // without a handle the text comes from the result code alone.
        if (rc != SQLITE_OK) {
            std::string message = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
            sqlite3_close_v2(db);
            return fail(DbError::connection(FormattedError::create(std::move(message))));
        }
        sqlite3_extended_result_codes(db, 1);
        // Waits up to 5000 ms for another connection's lock before a busy error is reported.
        sqlite3_busy_timeout(db, 5000);
        return db;
    }

    DbError expected_sqlite()
    {
        return DbError::invalid_profile("Expected SQLite configuration");
    }

} // namespace

// Takes name and capabilities from sqlite_engine(), which stores its driver as a function without
// calling it, so the two statics do not depend on each other in a circle while being initialized.
drv::DriverMetadata const& sqlite_metadata()
{
    static drv::DriverMetadata const metadata = [] {
        drv::DriverMetadata m;
        m.id = SqliteDescription::identifier;
        m.name = std::string(sqlite_engine().name);
        m.description = SqliteDescription::description;
        m.uri_scheme = SqliteDescription::uri_scheme;
        drv::QueryCapabilities q;
        q.languages = { static_cast<std::uint8_t>(drv::QueryLanguageKind::Sql) };
        using W = drv::WhereOperator;
        q.where_operators = { W::Eq, W::Ne, W::Gt, W::Gte, W::Lt, W::Lte, W::Like, W::Null, W::In,
            W::NotIn, W::Contains, W::Overlap, W::And, W::Or, W::Not };
        q.parameter_limit = SqliteDescription::max_bind_parameters;
        q.supports_explain = q.supports_transactions = q.supports_multiple_statements = true;
        m.query = std::move(q);
        m.capabilities = sqlite_engine().capabilities;
        m.limits
            = drv::EngineLimits { SqliteDescription::max_bind_parameters, 0, 1'000'000'000, 0 };
        m.file_based = true;
        drv::TransactionSupport t;
        t.isolation_levels = { 1 };
        t.default_isolation = 1;
        t.enforces_read_only = true;
        m.transactions = t;
        return m;
    }();
    return metadata;
}

drv::DriverMetadata const& SqliteDriver::metadata() const
{
    return sqlite_metadata();
}

drv::DriverFormDef const& SqliteDriver::form_definition() const
{
    static drv::DriverFormDef const form = [] {
        auto path = drv::field(SqliteFormField::key, SqliteFormField::label,
            drv::FormFieldKind::of(drv::FormFieldKindTag::FilePath), SqliteFormField::placeholder);
        path.required = true;
        drv::FormSection section { SqliteFormField::section_title, { std::move(path) },
            SqliteFormField::section_attribute };
        return drv::DriverFormDef { { drv::FormTab {
            SqliteFormField::tab_key, SqliteFormField::tab_title, { std::move(section) } } } };
    }();
    return form;
}

DbResult<core::ConnectionProfile> SqliteDriver::build_config(core::FormValues const& values) const
{
    // This key must stay equal to SqliteFormField::key, under which the form delivers the value.
    auto it = values.find("path");
    if (it == values.end() || it->second.empty())
        return fail(DbError::invalid_profile("File path is required"));
    core::ConnectionProfile profile;
    profile.config.kind = core::DriverKind::SQLite;
    profile.config.path = it->second;
    return profile;
}

core::FormValues SqliteDriver::extract_values(core::ConnectionProfile const& profile) const
{
    auto const config = sqlite_profile_of(profile).config;
    if (!config)
        return {};
    return { { "path", tarvo_base::utf8::to_valid(config->path) } };
}

// Leaves config absent for another engine's profile, which open and test answer with
// expected_sqlite, and id empty when the settings hold no profile_id.
SqliteProfile sqlite_profile_of(core::ConnectionProfile const& profile)
{
    SqliteProfile out;
    if (auto it = profile.settings.find("profile_id"); it != profile.settings.end())
        out.id = it->second;
    if (profile.config.kind == core::DriverKind::SQLite) {
        SqliteConfig config { profile.config.path, std::nullopt };
        if (auto it = profile.config.options.find("memory_key"); it != profile.config.options.end())
            config.memory_key = it->second;
        out.config = std::move(config);
    }
    return out;
}

DbResult<std::unique_ptr<core::Connection>> SqliteDriver::connect_with_secrets(
    core::ConnectionProfile const& profile, tarvo_base::SecretString const*,
    tarvo_base::SecretString const*) const
{
    return std::unique_ptr<core::Connection>(TRY(open(sqlite_profile_of(profile))));
}

DbResult<void> SqliteDriver::test_connection(core::ConnectionProfile const& profile) const
{
    return test(sqlite_profile_of(profile));
}

DbResult<void> SqliteDriver::test(SqliteProfile const& profile)
{
    if (!profile.config)
        return fail(expected_sqlite());
    // sqlite3_open_v2 would stop at the NUL byte: a path of a.db, NUL, x would open a.db instead.
    if (profile.config->path.find('\0') != std::string::npos)
        return fail(
            DbError::connection(FormattedError::create("the file path contains a NUL byte")));
    auto* db = TRY(open_database(profile.config->path));
    auto done = exec_batch(db, "SELECT 1");
    // Closed before the outcome is examined, so success and failure both release the handle.
    sqlite3_close_v2(db);
    if (!done)
        return fail(DbError::connection(FormattedError::create(done.error().message)));
    return {};
}

DbResult<std::unique_ptr<SqliteConnection>> SqliteDriver::open(SqliteProfile const& profile)
{
    if (!profile.config)
        return fail(expected_sqlite());
    auto const path = profile.config->path;
    auto const& memory_key = profile.config->memory_key;
    if (path.find('\0') != std::string::npos)
        return fail(
            DbError::connection(FormattedError::create("the file path contains a NUL byte")));
    // Sharing needs the exact path :memory: and a key; without the key each open gets a separate
    // empty database. Profile p1 with key k is pooled as p1:k.
    bool const pooled = path == ":memory:" && memory_key.has_value();
    std::string const key = pooled ? profile.id + ":" + *memory_key : std::string();
    if (pooled) {
        std::shared_ptr<SqliteConnectionState> found;
        {
            std::lock_guard guard(pool().mutex);
            if (auto it = pool().states.find(key); it != pool().states.end())
                found = it->second;
        }
        // The pool's mutex is already released here, so waiting for a busy state does not hold up
        // other opens; the copied shared_ptr keeps the state alive meanwhile.
        if (found) {
            auto lock = lock_raw(found);
            if (!lock)
                return fail(DbError::connection(FormattedError::create(lock.error())));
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

} // namespace tarvo_db_sqlite::driver
