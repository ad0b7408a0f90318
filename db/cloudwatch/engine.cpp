// Registers the CloudWatch Logs engine: its descriptor names the driver and the facts the
// rest of the application reads before connecting.

#include "db/cloudwatch/engine.hpp"

#include "db/cloudwatch/driver/cloudwatch_driver.hpp"
#include "db/cloudwatch/driver/connection.hpp"
#include "db/core/sql/dialect.hpp"

namespace tarvo_db_cloudwatch {

namespace {

    const tarvo_db_core::core::DbDriver& cloudwatch_driver()
    {
        // Built on the first call and kept until the program ends; the language lets only one
        // thread construct it.
        static const driver::CloudWatchDriver instance;
        return instance;
    }

    const tarvo_db_core::sql::SqlDialect& cloudwatch_dialect()
    {
        return tarvo_db_core::sql::DefaultSqlDialect::instance();
    }

    // Constructed during static initialisation. Its argument calls cloudwatch_engine(), which
    // builds the descriptor at that moment, so the descriptor exists before the registration
    // receives it.
    const tarvo_db_core::driver::EngineRegistration registration(cloudwatch_engine());

} // namespace

const tarvo_db_core::driver::EngineDescriptor& cloudwatch_engine()
{
    static const tarvo_db_core::driver::EngineDescriptor descriptor = [] {
        tarvo_db_core::driver::EngineDescriptor d;
        d.kind = tarvo_db_core::connection::DriverKind::CloudWatch;
        d.name = "CloudWatch Logs";
        // Read from the driver's own metadata, so there is no second list here to keep in step.
        d.capabilities = driver::cloudwatch_metadata().capabilities;
        d.sql = false;
        d.begin = {};
        // This and the driver below are stored as functions, not called, so filling in these
        // fields constructs neither object.
        d.dialect = cloudwatch_dialect;
        d.driver = cloudwatch_driver;
        d.product = "CloudWatch Logs";
        d.settings_from_form = true;
        return d;
    }();
    return descriptor;
}

} // namespace tarvo_db_cloudwatch
