/*
 * Describes MySQL and MariaDB to the core as two engines that share one driver class and one
 * dialect. Namespace-scope registrations run during static initialization and call mysql_engine
 * and mariadb_engine, which build each descriptor once through describe and keep it for the life
 * of the program. The descriptors store functions for the dialect, driver and server label, so
 * those are called later, on demand.
 */
#include "db/mysql/engine.hpp"

#include "db/core/sql/engine_dialects.hpp"
#include "db/mysql/driver/mysql_driver.hpp"
#include "tarvo-base/text.hpp"

namespace tarvo_db_mysql {

namespace {

    namespace drv = tarvo_db_core::driver;
    using Kind = tarvo_db_core::connection::DriverKind;

    bool blank(std::string_view s)
    {
        return tarvo_base::text::trim_ascii(s).empty();
    }

    const tarvo_db_core::sql::SqlDialect& dialect()
    {
        return tarvo_db_core::sql::MysqlDialect::instance();
    }

    // The driver is built on the first call and then shared; the kind given to its constructor is
    // what sets it apart from the MariaDB instance.
    const tarvo_db_core::core::DbDriver& mysql_driver()
    {
        static const driver::MysqlDriver instance(Kind::MySQL);
        return instance;
    }

    const tarvo_db_core::core::DbDriver& mariadb_driver()
    {
        static const driver::MysqlDriver instance(Kind::MariaDB);
        return instance;
    }

    // The only place where the two engines' settings differ, so a change here reaches both unless
    // it depends on maria.
    drv::EngineDescriptor describe(Kind kind)
    {
        const bool maria = kind == Kind::MariaDB;
        drv::EngineDescriptor d;
        d.kind = kind;
        d.name = maria ? "MariaDB" : "MySQL";
        d.default_port = 3306;
        d.capabilities = driver::mysql_metadata(kind).capabilities;
        d.sql = true;
        d.begin = "START TRANSACTION";
        d.manual_transactions = true;
        // Two settings are needed because lock_wait_timeout covers metadata locks and the other
        // InnoDB row locks; both are in seconds.
        d.lock_wait_bound = "SET SESSION lock_wait_timeout = 3, innodb_lock_wait_timeout = 3";
        d.enforces_read_ceiling = true;
        d.dialect = dialect;
        d.driver = maria ? mariadb_driver : mysql_driver;
        d.version_statement = "SELECT VERSION()";
        d.server_label = maria ? mariadb_server_label : mysql_server_label;
        d.product = d.name;
        // The tables' own counts: InnoDB's is an estimate, MyISAM's, Aria's and MEMORY's exact.
        d.row_count_statement = "SELECT table_schema, table_name, table_rows FROM "
                                "information_schema.tables WHERE table_schema = DATABASE()";
        d.tls_modes = { "DISABLED", "PREFERRED", "REQUIRED", "VERIFY_IDENTITY" };
        d.settings_from_form = true;
        return d;
    }

    // mysql_engine is safe to call this early because its descriptor is a function-local static,
    // built on first use.
    const drv::EngineRegistration mysql_registration(mysql_engine());
    const drv::EngineRegistration mariadb_registration(mariadb_engine());

} // namespace

std::string mysql_server_label(std::string_view version)
{
    return blank(version) ? std::string() : "MySQL " + std::string(version);
}

// Keeps what precedes the first '-': "10.11.6-MariaDB-log" gives "MariaDB 10.11.6". Without a '-'
// the whole version is kept.
std::string mariadb_server_label(std::string_view version)
{
    return blank(version) ? std::string()
                          : "MariaDB " + std::string(version.substr(0, version.find('-')));
}

const drv::EngineDescriptor& mysql_engine()
{
    static const drv::EngineDescriptor descriptor = describe(Kind::MySQL);
    return descriptor;
}

const drv::EngineDescriptor& mariadb_engine()
{
    static const drv::EngineDescriptor descriptor = describe(Kind::MariaDB);
    return descriptor;
}

} // namespace tarvo_db_mysql
