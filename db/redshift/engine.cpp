/*
 * Describes the engine in one immutable descriptor and registers it during static initialisation.
 * The descriptor carries functions for the driver and the dialect, not the objects themselves.
 * Descriptor and driver are function-local statics, so they are built on first use and the
 * registration can rely on the descriptor whatever the initialisation order.
 */
#include "db/redshift/engine.hpp"

#include "db/core/sql/engine_dialects.hpp"
#include "db/postgres/engine.hpp"
#include "db/redshift/driver/redshift_driver.hpp"

namespace tarvo_db_redshift {

namespace {

    const tarvo_db_core::core::DbDriver& redshift_driver()
    {
        static const driver::RedshiftDriver instance;
        return instance;
    }

    const tarvo_db_core::sql::SqlDialect& redshift_dialect()
    {
        return tarvo_db_core::sql::RedshiftDialect::instance();
    }

    const tarvo_db_core::driver::EngineRegistration registration(redshift_engine());

} // namespace

std::string redshift_server_label(std::string_view version)
{
    constexpr std::string_view marker = "Redshift ";
    // Searches from the end, so the last mention wins: "PostgreSQL 8.0.2 on i686, Redshift
    // 1.0.12103" gives "Amazon Redshift 1.0.12103".
    if (const auto at = version.rfind(marker); at != std::string_view::npos) {
        auto rest = version.substr(at + marker.size());
        // Without a delimiter the result is npos, and substr then keeps everything to the end.
        const auto end = rest.find_first_of(" \t\r\n,)");
        rest = rest.substr(0, end);
        // A marker with no version after it is treated like an answer without the marker.
        if (!rest.empty())
            return "Amazon Redshift " + std::string(rest);
    }
    return tarvo_db_postgres::postgres_server_label(version);
}

const tarvo_db_core::driver::EngineDescriptor& redshift_engine()
{
    static const tarvo_db_core::driver::EngineDescriptor descriptor = [] {
        tarvo_db_core::driver::EngineDescriptor d;
        d.kind = tarvo_db_core::connection::DriverKind::Redshift;
        d.name = "Amazon Redshift";
        d.default_port = driver::default_port;
        d.capabilities = driver::redshift_capabilities;
        d.sql = true;
        // Read-only: every request runs alone, so the console keeps no transaction open.
        d.begin = "";
        d.dialect = redshift_dialect;
        d.driver = redshift_driver;
        d.version_statement = "SELECT version()";
        d.server_label = redshift_server_label;
        d.product = "Amazon Redshift";
        // The row counts of the catalogue's table statistics, which count deleted rows until a
        // vacuum: an estimate.
        d.row_count_statement = "SELECT \"schema\", \"table\", tbl_rows FROM svv_table_info";
        d.tls_modes = { "disable", "prefer", "require", "verify-full" };
        d.settings_from_form = true;
        return d;
    }();
    return descriptor;
}

} // namespace tarvo_db_redshift
