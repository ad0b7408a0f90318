#include "db/mongodb/engine.hpp"

#include "db/mongodb/driver/metadata.hpp"
#include "db/mongodb/driver/mongodb_driver.hpp"
#include "db/mongodb/driver/planning.hpp"

namespace tarvo_db_mongodb {

namespace {

    const tarvo_db_core::core::DbDriver& mongodb_driver()
    {
        static const driver::MongoDriver instance;
        return instance;
    }

    const tarvo_db_core::sql::SqlDialect& mongodb_dialect()
    {
        return driver::MongoDialect::instance();
    }

    const tarvo_db_core::driver::EngineRegistration registration(mongodb_engine());

} // namespace

const tarvo_db_core::driver::EngineDescriptor& mongodb_engine()
{
    static const tarvo_db_core::driver::EngineDescriptor descriptor = [] {
        tarvo_db_core::driver::EngineDescriptor d;
        d.kind = tarvo_db_core::connection::DriverKind::MongoDB;
        d.name = "MongoDB";
        d.default_port = 27017;
        d.capabilities = driver::mongodb_capabilities;
        d.sql = false;
        d.begin = {};
        d.manual_transactions = false;
        // A read-only request is refused by the driver before anything is sent when its
        // operation exceeds the Read ceiling or opens a change stream.
        d.enforces_read_ceiling = true;
        d.dialect = mongodb_dialect;
        d.driver = mongodb_driver;
        // MongoDB is asked for no version after connecting: the label is the product's.
        d.product = "MongoDB";
        // The TLS choice maps to off, on and verify.
        d.settings_from_form = true;
        d.tls_modes = { "off", "off", "on", "verify" };
        return d;
    }();
    return descriptor;
}

} // namespace tarvo_db_mongodb
