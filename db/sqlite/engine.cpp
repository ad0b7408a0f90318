/*
 * Builds the descriptor under which the application knows SQLite and registers it while static
 * objects are initialized. The descriptor is a function-local static, so the registration receives
 * a complete one whatever the initialization order. Driver and dialect are handed over as
 * functions rather than objects, which leaves the driver unbuilt until its function is first
 * called.
 */
#include "db/sqlite/engine.hpp"

#include "db/core/sql/engine_dialects.hpp"
#include "db/sqlite/driver/sqlite_driver.hpp"
#include "tarvo-base/text.hpp"

namespace tarvo_db_sqlite {

namespace {

    const tarvo_db_core::core::DbDriver& sqlite_driver()
    {
        static const driver::SqliteDriver instance;
        return instance;
    }

    const tarvo_db_core::sql::SqlDialect& sqlite_dialect()
    {
        return tarvo_db_core::sql::SqliteDialect::instance();
    }

    // A blank version gives an empty label instead of the product name alone.
    std::string server_label(std::string_view version)
    {
        const auto trimmed = tarvo_base::text::trim_ascii(version);
        if (trimmed.empty())
            return {};
        return "SQLite " + std::string(trimmed);
    }

    // Nothing refers to this object by name; it exists for what its constructor does with the
    // descriptor at start-up.
    const tarvo_db_core::driver::EngineRegistration registration(sqlite_engine());

} // namespace

const tarvo_db_core::driver::EngineDescriptor& sqlite_engine()
{
    static const tarvo_db_core::driver::EngineDescriptor descriptor = [] {
        tarvo_db_core::driver::EngineDescriptor d;
        d.kind = tarvo_db_core::connection::DriverKind::SQLite;
        d.name = "SQLite";
        d.default_port = 0;
        d.capabilities = driver::SqliteDescription::capability_bits;
        d.sql = true;
        d.begin = "BEGIN";
        d.manual_transactions = true;
        d.enforces_read_ceiling = true;
        d.dialect = sqlite_dialect;
        d.driver = sqlite_driver;
        d.version_statement = "SELECT sqlite_version()";
        d.server_label = server_label;
        d.product = "SQLite";
        // Each table is counted: SQLite keeps no row statistics.
        d.row_count_statement = {};
        // TRUNCATE moves the write-ahead log's content into the database file and then cuts the
        // log to zero bytes.
        d.flush_statement = "PRAGMA wal_checkpoint(TRUNCATE)";
        d.settings_from_form = true;
        return d;
    }();
    return descriptor;
}

} // namespace tarvo_db_sqlite
