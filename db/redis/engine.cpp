/*
 * Describes Redis to the application and registers it during static initialisation. The
 * registration object calls redis_engine, which builds its descriptor on the first call and
 * returns the same object afterwards. The descriptor points in turn to the driver, the default SQL
 * dialect and redis_server_label, which takes the version from the reply to INFO server.
 */
#include "db/redis/engine.hpp"

#include "db/core/core/text.hpp"
#include "db/core/sql/dialect.hpp"
#include "db/redis/driver/redis_driver.hpp"
#include "db/redis/driver/routines.hpp"

namespace tarvo_db_redis {

namespace {

    const tarvo_db_core::core::DbDriver& redis_driver()
    {
        static const driver::RedisDriver instance;
        return instance;
    }

    const tarvo_db_core::sql::SqlDialect& redis_dialect()
    {
        return tarvo_db_core::sql::DefaultSqlDialect::instance();
    }

    const tarvo_db_core::driver::EngineRegistration registration(redis_engine());

} // namespace

std::string redis_server_label(std::string_view info)
{
    std::string label;
    driver::for_each_line(info, [&](std::string_view line) {
        line = tarvo_db_core::text::trim_white_space(line);
        // 14 is the length of "redis_version:". Once a label is set, later lines are passed over.
        if (label.empty() && line.starts_with("redis_version:"))
            label = "Redis " + std::string(tarvo_db_core::text::trim_white_space(line.substr(14)));
    });
    return label;
}

const tarvo_db_core::driver::EngineDescriptor& redis_engine()
{
    // A function-local static is built when first asked for, so the registration above can use it
    // whatever the order in which other statics are initialised.
    static const tarvo_db_core::driver::EngineDescriptor descriptor = [] {
        tarvo_db_core::driver::EngineDescriptor d;
        d.kind = tarvo_db_core::connection::DriverKind::Redis;
        d.name = "Redis";
        d.default_port = 6379;
        d.capabilities = driver::redis_metadata().capabilities;
        d.sql = false;
        d.begin = {}; // MULTI/EXEC are console commands, not the tab's transactions
        d.manual_transactions = false;
        d.dialect = redis_dialect;
        d.driver = redis_driver;
        d.version_statement = "INFO server";
        d.server_label = [](std::string_view info) { return redis_server_label(info); };
        d.product = "Redis";
        d.settings_from_form = true;
        d.tls_modes = { "off", "off", "on", "verify" };
        d.tls_flag = "tls_enabled";
        d.tls_flag_values = { "false", "false", "true", "true" };
        return d;
    }();
    return descriptor;
}

} // namespace tarvo_db_redis
