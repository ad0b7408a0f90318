// Registers the S3 engine: its descriptor names the driver and the facts the rest of the
// application reads before connecting.

#include "db/s3/engine.hpp"

#include "db/core/sql/dialect.hpp"
#include "db/s3/driver/s3_driver.hpp"

namespace tarvo_db_s3 {

namespace {

    const tarvo_db_core::core::DbDriver& s3_driver()
    {
        static const driver::S3Driver instance;
        return instance;
    }

    const tarvo_db_core::sql::SqlDialect& s3_dialect()
    {
        return tarvo_db_core::sql::DefaultSqlDialect::instance();
    }

    const tarvo_db_core::driver::EngineRegistration registration(s3_engine());

} // namespace

const tarvo_db_core::driver::EngineDescriptor& s3_engine()
{
    static const tarvo_db_core::driver::EngineDescriptor descriptor = [] {
        tarvo_db_core::driver::EngineDescriptor d;
        d.kind = tarvo_db_core::connection::DriverKind::S3;
        d.name = "Amazon S3";
        d.capabilities = driver::s3_metadata().capabilities;
        d.sql = false;
        d.begin = {};
        d.dialect = s3_dialect;
        d.driver = s3_driver;
        d.product = "S3 API";
        d.settings_from_form = true;
        return d;
    }();
    return descriptor;
}

} // namespace tarvo_db_s3
