/*
 * Describes PostgreSQL to the application and registers that description while static objects are
 * initialised. The descriptor is a local static built on first use, so the registration gets a
 * complete object whatever the initialisation order. It holds the driver and dialect as functions
 * that are not called here, which leaves the driver instance to be created on the first request
 * for it.
 */
#include "db/postgres/engine.hpp"

#include "db/core/sql/engine_dialects.hpp"
#include "db/postgres/driver/postgres_driver.hpp"

namespace tarvo_db_postgres {

namespace {

    constexpr std::string_view white = " \t\r\n\f\v";

    const tarvo_db_core::core::DbDriver& postgres_driver()
    {
        static const driver::PostgresDriver instance;
        return instance;
    }

    const tarvo_db_core::sql::SqlDialect& postgres_dialect()
    {
        return tarvo_db_core::sql::PostgresDialect::instance();
    }

    const tarvo_db_core::driver::EngineRegistration registration(postgres_engine());

} // namespace

std::string postgres_server_label(std::string_view version)
{
    std::string words;
    for (int i = 0; i < 2; ++i) {
        const auto start = version.find_first_not_of(white);
        // With fewer than two words, the label is whatever was found, or empty.
        if (start == std::string_view::npos)
            break;
        version.remove_prefix(start);
        // The search gives npos when the word runs to the end of the text; the minimum turns that
        // into the length, which remove_prefix needs to stay in bounds.
        const auto end = std::min(version.find_first_of(white), version.size());
        words += (i ? " " : "") + std::string(version.substr(0, end));
        version.remove_prefix(end);
    }
    return words;
}

const tarvo_db_core::driver::EngineDescriptor& postgres_engine()
{
    static const tarvo_db_core::driver::EngineDescriptor descriptor = [] {
        tarvo_db_core::driver::EngineDescriptor d;
        d.kind = tarvo_db_core::connection::DriverKind::PostgreSQL;
        d.name = "PostgreSQL";
        d.default_port = 5432;
        d.capabilities = driver::postgres_capabilities;
        d.sql = true;
        d.begin = "BEGIN";
        d.manual_transactions = true;
        // After an error PostgreSQL refuses further commands in the transaction until it is rolled
        // back.
        d.failure_aborts_transaction = true;
        d.lock_wait_bound = "SET lock_timeout = '3s'";
        d.enforces_read_ceiling = true;
        d.dialect = postgres_dialect;
        d.driver = postgres_driver;
        d.version_statement = "SELECT version()";
        d.server_label = postgres_server_label;
        d.product = "PostgreSQL";
        // The statistics' estimate of the live rows.
        d.row_count_statement = "SELECT schemaname, relname, n_live_tup FROM pg_stat_user_tables";
        d.tls_modes = { "disable", "prefer", "require", "verify-full" };
        d.settings_from_form = true;
        return d;
    }();
    return descriptor;
}

} // namespace tarvo_db_postgres
