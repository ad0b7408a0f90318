/*
 * Builds connection profiles, opens connections and runs statements for the server tests. A test
 * turns the port text into a profile, connect_or_fail adds the password from the environment and
 * connects, and run sends SQL over the result. Errors are recorded as non-fatal test failures and
 * come back as a null pointer or an empty result, so callers check the connection before they use
 * it.
 */
#pragma once

// Profiles for the PostgreSQL test server and a helper that runs one statement.

#include "db/postgres/driver/connection.hpp"
#include "db/postgres/driver/postgres_driver.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace pg_test {

namespace core = tarvo_db_core::core;
namespace query = tarvo_db_core::query;
using tarvo_db_postgres::driver::PostgresDriver;

inline core::ConnectionProfile profile(const std::string& port, const std::string& user,
    const std::string& ssl_mode, const std::string& database = "appdb")
{
    core::ConnectionProfile p;
    p.config.kind = core::DriverKind::PostgreSQL;
    p.config.host = "127.0.0.1";
    // std::stoi throws on text that does not start with a number, and the cast keeps 16 bits, so
    // the port must lie within 0 to 65535.
    p.config.port = static_cast<std::uint16_t>(std::stoi(port));
    p.config.user = user;
    p.config.database = database;
    p.config.ssl_mode = ssl_mode;
    return p;
}

inline tarvo_base::SecretString password()
{
    const char* pw = std::getenv("TEST_PASSWORD");
    return tarvo_base::SecretString(pw ? pw : "");
}

inline std::unique_ptr<core::Connection> connect_or_fail(const core::ConnectionProfile& p)
{
    PostgresDriver driver;
    auto pw = password();
    auto conn = driver.connect_with_password(p, &pw);
    EXPECT_TRUE(conn.has_value()) << (conn ? "" : conn.error().text());
    return conn ? std::move(*conn) : nullptr;
}

inline query::QueryResult run(core::Connection& c, const std::string& sql)
{
    auto r = c.execute(query::QueryRequest::from_statement(sql));
    EXPECT_TRUE(r.has_value()) << sql << ": " << (r ? "" : r.error().text());
    return r ? std::move(*r) : query::QueryResult {};
}

inline query::QueryRequest limited(std::string sql, std::uint32_t limit)
{
    auto r = query::QueryRequest::from_statement(std::move(sql));
    r.row_limit = limit;
    return r;
}

inline query::QueryRequest read_only(std::string sql)
{
    auto r = query::QueryRequest::from_statement(std::move(sql));
    r.enforce_ceiling = true;
    r.ceiling = query::ExecutionClassification::Read;
    return r;
}

inline bool truncated(const query::QueryResult& r)
{
    // Missing metadata or a missing key counts as not truncated; both are tested before the value
    // is read.
    return r.metadata && r.metadata->contains("rows_truncated")
        && (*r.metadata)["rows_truncated"] == true;
}

} // namespace pg_test
