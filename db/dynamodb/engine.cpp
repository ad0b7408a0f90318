// Registers the DynamoDB engine: its descriptor names the driver and the facts the rest of the
// application reads before connecting.

#include "db/dynamodb/engine.hpp"

#include "db/core/sql/dialect.hpp"
#include "db/dynamodb/driver/dynamodb_driver.hpp"

namespace tarvo_db_dynamodb {

namespace {

    // The descriptor holds this function, not the driver, so the driver is built on the first
    // call.
    const tarvo_db_core::core::DbDriver& dynamodb_driver()
    {
        static const driver::DynamoDriver instance;
        return instance;
    }

    const tarvo_db_core::sql::SqlDialect& dynamodb_dialect()
    {
        return tarvo_db_core::sql::DefaultSqlDialect::instance();
    }

    // Registers during static initialisation. It can run before other statics exist because
    // `dynamodb_engine` builds its descriptor on first use; a namespace-scope descriptor could
    // still be unbuilt at this point.
    const tarvo_db_core::driver::EngineRegistration registration(dynamodb_engine());

} // namespace

const tarvo_db_core::driver::EngineDescriptor& dynamodb_engine()
{
    static const tarvo_db_core::driver::EngineDescriptor descriptor = [] {
        tarvo_db_core::driver::EngineDescriptor d;
        d.kind = tarvo_db_core::connection::DriverKind::DynamoDB;
        d.name = "DynamoDB";
        d.capabilities = driver::dynamodb_capabilities;
        d.sql = false;
        d.begin = {};
        // This and `driver` are stored as functions, called when needed.
        d.dialect = dynamodb_dialect;
        d.driver = dynamodb_driver;
        d.product = "DynamoDB";
        d.settings_from_form = true;
        return d;
    }();
    return descriptor;
}

} // namespace tarvo_db_dynamodb
