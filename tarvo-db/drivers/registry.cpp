#include "tarvo-db/drivers/registry.hpp"

#include "db/postgres/driver/postgres_driver.hpp"

namespace tarvo_db::drivers {

using tarvo_core::model::DbEngine;
using tarvo_core::model::DbSsl;

const tarvo_db_core::core::DbDriver* driver_for(DbEngine engine)
{
    static const tarvo_db_postgres::driver::PostgresDriver postgres;
    switch (engine) {
    case DbEngine::Postgres: return &postgres;
    default: return nullptr;
    }
}

namespace {

tarvo_db_core::connection::DriverKind engine_kind(DbEngine engine)
{
    using K = tarvo_db_core::connection::DriverKind;
    static const K kinds[] = {K::PostgreSQL, K::MySQL,   K::MariaDB,  K::SqlServer, K::SQLite,     K::Redshift, K::ClickHouse,
                              K::Turso,      K::MongoDB, K::DynamoDB, K::Redis,     K::InfluxDB,   K::CloudWatch, K::S3};
    return kinds[static_cast<std::size_t>(engine) % std::size(kinds)];
}

} // namespace

std::string engine_name(DbEngine engine)
{
    static const char* names[] = {"PostgreSQL", "MySQL", "MariaDB", "SQL Server", "SQLite", "Amazon Redshift", "ClickHouse",
                                  "TursoDB", "MongoDB", "DynamoDB", "Redis", "InfluxDB", "CloudWatch Logs", "Amazon S3"};
    const auto i = static_cast<std::size_t>(engine);
    return i < std::size(names) ? names[i] : names[13];
}

tarvo_db_core::core::ConnectionProfile profile_for(const tarvo_core::model::Database& saved,
                                                   const std::optional<Endpoint>& endpoint)
{
    tarvo_db_core::core::ConnectionProfile p;
    auto& c = p.config;
    c.kind = engine_kind(saved.engine);
    c.host = endpoint ? endpoint->host : saved.host;
    c.port = endpoint ? endpoint->port : saved.port;
    c.user = saved.user;
    c.database = saved.database;
    c.path = saved.file;
    c.region = saved.region;
    c.endpoint = saved.endpoint;
    c.read_only = saved.read_only;
    switch (saved.ssl) {
    case DbSsl::Disable: c.ssl_mode = "disable"; break;
    case DbSsl::Prefer: c.ssl_mode = "prefer"; break;
    case DbSsl::Require: c.ssl_mode = "require"; break;
    case DbSsl::Verify: c.ssl_mode = "verify-full"; break;
    }
    if (!saved.url.empty()) {
        c.options["use_uri"] = "true";
        c.options["uri"] = saved.url;
    }
    p.settings["name"] = saved.name;
    return p;
}

} // namespace tarvo_db::drivers
