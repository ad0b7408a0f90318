// Registers the InfluxDB engine: its descriptor names the driver and the facts the rest of
// the application reads before connecting.

#include "db/influxdb/engine.hpp"

#include "db/core/sql/dialect.hpp"
#include "db/influxdb/driver/connection.hpp"
#include "db/influxdb/driver/influxdb_driver.hpp"

namespace tarvo_db_influxdb {

namespace {

    const tarvo_db_core::core::DbDriver& influxdb_driver()
    {
        // Built on the first call and kept until the program ends, so the returned reference
        // outlives its callers.
        static const driver::InfluxDriver instance;
        return instance;
    }

    const tarvo_db_core::sql::SqlDialect& influxdb_dialect()
    {
        return tarvo_db_core::sql::DefaultSqlDialect::instance();
    }

    // Runs during static initialisation. Calling influxdb_engine() here builds the descriptor
    // first, so registration doesn't depend on the order in which statics are set up.
    const tarvo_db_core::driver::EngineRegistration registration(influxdb_engine());

} // namespace

const tarvo_db_core::driver::EngineDescriptor& influxdb_engine()
{
    // The lambda fills the descriptor once, and later calls return the same object.
    static const tarvo_db_core::driver::EngineDescriptor descriptor = [] {
        tarvo_db_core::driver::EngineDescriptor d;
        d.kind = tarvo_db_core::connection::DriverKind::InfluxDB;
        d.name = "InfluxDB";
        d.default_port = 8086;
        d.capabilities = driver::influxdb_metadata().capabilities;
        d.sql = false;
        d.begin = {};
        // The functions are stored, not their results: the driver instance is created when the
        // descriptor's driver function is first called.
        d.dialect = influxdb_dialect;
        d.driver = influxdb_driver;
        d.product = "InfluxDB";
        d.settings_from_form = true;
        return d;
    }();
    return descriptor;
}

} // namespace tarvo_db_influxdb
