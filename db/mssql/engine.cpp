#include "db/mssql/engine.hpp"

#include "db/mssql/driver/dialect.hpp"
#include "db/mssql/driver/mssql_driver.hpp"

namespace tarvo_db_mssql {

namespace {

    namespace drv = tarvo_db_core::driver;

    const tarvo_db_core::sql::SqlDialect& dialect()
    {
        return driver::MssqlDialect::instance();
    }

    const tarvo_db_core::core::DbDriver& mssql_driver()
    {
        static const driver::MssqlDriver instance;
        return instance;
    }

    drv::EngineDescriptor describe()
    {
        drv::EngineDescriptor d;
        d.kind = tarvo_db_core::connection::DriverKind::SqlServer;
        d.name = "SQL Server";
        d.default_port = 1433;
        d.capabilities = driver::mssql_metadata().capabilities;
        d.sql = true;
        d.begin = "BEGIN TRANSACTION";
        d.commit = "COMMIT TRANSACTION";
        d.rollback = "ROLLBACK TRANSACTION";
        d.manual_transactions = true;
        d.lock_wait_bound = "SET LOCK_TIMEOUT 3000";
        d.dialect = dialect;
        d.driver = mssql_driver;
        d.version_statement = "SELECT CAST(SERVERPROPERTY('ProductVersion') AS NVARCHAR(64))";
        d.server_label = mssql_server_label;
        d.product = "SQL Server";
        // sys.partitions keeps an approximate count of each partition's rows.
        d.row_count_statement
            = "SELECT s.name, t.name, SUM(p.rows) FROM sys.tables t JOIN "
              "sys.schemas s ON s.schema_id = t.schema_id JOIN sys.partitions p ON p.object_id = "
              "t.object_id AND p.index_id IN (0, 1) GROUP BY s.name, t.name";
        d.tls_modes = { "off", "on", "required", "required" };
        // The certificate is checked against the trusted authorities and the host name only
        // for Verify.
        d.tls_flag = driver::option_trust;
        d.tls_flag_values = { "true", "true", "true", "false" };
        d.settings_from_form = true;
        return d;
    }

    const drv::EngineRegistration registration(mssql_engine());

} // namespace

std::string mssql_server_label(std::string_view version)
{
    if (version.find_first_not_of(" \t\r\n") == std::string_view::npos)
        return {};
    return "SQL Server " + std::string(version);
}

const drv::EngineDescriptor& mssql_engine()
{
    static const drv::EngineDescriptor descriptor = describe();
    return descriptor;
}

} // namespace tarvo_db_mssql
