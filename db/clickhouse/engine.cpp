// What the application knows of ClickHouse before it connects: the engine descriptor that
// db/clickhouse registers for itself.

#include "db/clickhouse/engine.hpp"

#include "db/clickhouse/driver/clickhouse_driver.hpp"
#include "db/core/sql/engine_dialects.hpp"

namespace tarvo_db_clickhouse {

namespace {

    const tarvo_db_core::core::DbDriver& clickhouse_driver()
    {
        static const driver::ClickHouseDriver instance;
        return instance;
    }

    const tarvo_db_core::sql::SqlDialect& clickhouse_dialect()
    {
        return tarvo_db_core::sql::ClickHouseDialect::instance();
    }

    std::string clickhouse_server_label(std::string_view version)
    {
        const auto b = version.find_first_not_of(" \t\r\n");
        if (b == std::string_view::npos)
            return {};
        return "ClickHouse "
            + std::string(version.substr(b, version.find_last_not_of(" \t\r\n") - b + 1));
    }

    const tarvo_db_core::driver::EngineRegistration registration(clickhouse_engine());

} // namespace

const tarvo_db_core::driver::EngineDescriptor& clickhouse_engine()
{
    static const tarvo_db_core::driver::EngineDescriptor descriptor = [] {
        tarvo_db_core::driver::EngineDescriptor d;
        d.kind = tarvo_db_core::connection::DriverKind::ClickHouse;
        d.name = "ClickHouse";
        d.default_port = driver::default_port;
        d.capabilities = driver::clickhouse_capabilities;
        d.sql = true;
        d.begin = "";
        d.dialect = clickhouse_dialect;
        d.driver = clickhouse_driver;
        d.version_statement = "SELECT version()";
        d.server_label = clickhouse_server_label;
        d.product = "ClickHouse";
        // The tables' own counts; views and engines that keep none give no count.
        d.row_count_statement = "SELECT database, name, total_rows FROM system.tables WHERE "
                                "database = currentDatabase()";
        // The saved TLS choice is the scheme of the URL it is reached at.
        d.settings_from_form = true;
        return d;
    }();
    return descriptor;
}

} // namespace tarvo_db_clickhouse
