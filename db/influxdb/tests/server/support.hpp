#pragma once

// Connections to the InfluxDB 1.6.7 of scripts/test-servers.

#include "testing/server_env.hpp"

#include "db/influxdb/driver/influxdb_driver.hpp"

#include <memory>
#include <string>

namespace influx_test {

namespace core = tarvo_db_core::core;

/// A version 1 configuration from the form, as a user fills it in.
inline core::ConnectionProfile v1_profile(const std::string& port, const std::string& database)
{
    tarvo_db_influxdb::driver::InfluxDriver d;
    auto p = d.build_config({ { "url", "http://127.0.0.1:" + port }, { "use_v2", "false" },
        { "database", database }, { "user", "admin" } });
    return *p;
}

/// A saved entry as the registry builds it: its address, bucket and organization (the saved
/// database and user), the version learnt from the server.
inline core::ConnectionProfile saved_profile(std::uint16_t port, const std::string& database)
{
    tarvo_db_influxdb::driver::InfluxDriver d;
    auto p = d.build_config({ { "url", "http://127.0.0.1:" + std::to_string(port) },
        { "bucket", database }, { "org", "admin" } });
    p->config.options[tarvo_db_influxdb::driver::option_version_from_server] = "true";
    return *p;
}

inline std::unique_ptr<core::Connection> connect(
    const core::ConnectionProfile& p, const std::string& password)
{
    tarvo_db_influxdb::driver::InfluxDriver d;
    tarvo_base::SecretString secret(password);
    auto c = d.connect_with_secrets(p, &secret, nullptr);
    EXPECT_TRUE(c) << (c ? "" : c.error().text());
    return c ? std::move(*c) : nullptr;
}

} // namespace influx_test
