#pragma once

// Profiles and helpers for the Redis test servers of scripts/test-servers. Tests share the
// servers and run in parallel, so each one works under keys of its own random tag, and tests
// that count keys use a database index of their own.

#include "testing/server_env.hpp"

#include "db/core/core/traits.hpp"
#include "db/redis/client/connection.hpp"
#include "db/redis/driver/config.hpp"
#include "db/redis/driver/connection.hpp"
#include "db/redis/driver/redis_driver.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace redis_test {

namespace core = tarvo_db_core::core;
namespace query = tarvo_db_core::query;
using tarvo_db_redis::driver::RedisConfig;
using tarvo_db_redis::driver::RedisConnection;
using tarvo_db_redis::driver::RedisDriver;

inline std::string env(const char* name)
{
    const char* v = std::getenv(name);
    return v ? v : "";
}

inline std::uint16_t port_of(const std::string& text)
{
    return static_cast<std::uint16_t>(std::stoi(text));
}

/// A tag no other test run shares, for key names.
inline std::string tag()
{
    static std::mt19937_64 rng(std::random_device {}());
    return "t" + std::to_string(rng() % 1000000000000ull);
}

inline RedisConfig host_config(std::uint16_t port)
{
    RedisConfig c;
    c.host = "127.0.0.1";
    c.port = port;
    return c;
}

inline tarvo_base::SecretString password()
{
    return tarvo_base::SecretString(env("TEST_PASSWORD"));
}

inline core::DbResult<std::unique_ptr<core::Connection>> connect(
    const RedisConfig& config, const tarvo_base::SecretString* pw = nullptr)
{
    RedisDriver driver;
    return driver.connect_with_password(tarvo_db_redis::driver::to_profile(config), pw);
}

/// The Redis connection behind a driver connection.
inline RedisConnection& redis(core::Connection& c)
{
    return dynamic_cast<RedisConnection&>(c);
}

inline std::unique_ptr<core::Connection> connect_or_fail(
    const RedisConfig& config, const tarvo_base::SecretString* pw = nullptr)
{
    auto c = connect(config, pw);
    EXPECT_TRUE(c.has_value()) << (c ? "" : c.error().text());
    return c ? std::move(*c) : nullptr;
}

/// The password-protected plain server, on one database.
inline std::unique_ptr<core::Connection> plain(std::optional<std::uint32_t> database = std::nullopt)
{
    auto c = host_config(port_of(env("TEST_REDIS_PORT")));
    c.database = database;
    const auto pw = password();
    return connect_or_fail(c, &pw);
}

/// A raw protocol connection for setting up data and watching the server.
inline std::unique_ptr<tarvo_db_redis::client::Connection> raw(
    std::uint16_t port, bool with_password = true)
{
    tarvo_db_redis::client::ConnectionInfo info;
    info.port = port;
    if (with_password)
        info.password = password();
    auto c = tarvo_db_redis::client::Connection::open(info);
    EXPECT_TRUE(c.has_value()) << (c ? "" : c.error().text());
    return c ? std::move(*c) : nullptr;
}

/// Sends a command and expects a reply that is not a server error.
inline tarvo_db_redis::client::Value must(
    tarvo_db_redis::client::Connection& c, const tarvo_db_redis::client::Command& command)
{
    auto r = c.request(command);
    EXPECT_TRUE(r.has_value()) << command[0] << ": " << (r ? "" : r.error().text());
    if (!r)
        return {};
    EXPECT_FALSE(r->find_error()) << command[0] << ": " << r->find_error()->text;
    return std::move(*r);
}

inline query::QueryResult run(core::Connection& c, const std::string& text)
{
    auto r = c.execute(query::QueryRequest::from_statement(text));
    EXPECT_TRUE(r.has_value()) << text << ": " << (r ? "" : r.error().text());
    return r ? std::move(*r) : query::QueryResult {};
}

/// An ACL user of the plain server with the given rules and the test password; gone when the
/// holder goes.
class AclUser {
public:
    explicit AclUser(const std::string& rules)
        : name_("u" + tag())
        , admin_(raw(port_of(env("TEST_REDIS_PORT"))))
    {
        tarvo_db_redis::client::Command c { "ACL", "SETUSER", name_, "on",
            ">" + env("TEST_PASSWORD") };
        std::string rest = rules;
        std::size_t at = 0;
        while (at < rest.size()) {
            const auto space = rest.find(' ', at);
            c.push_back(rest.substr(at, space - at));
            at = space == std::string::npos ? rest.size() : space + 1;
        }
        must(*admin_, c);
    }
    ~AclUser()
    {
        if (admin_)
            (void)admin_->request({ "ACL", "DELUSER", name_ });
    }
    const std::string& name() const { return name_; }

private:
    std::string name_;
    std::unique_ptr<tarvo_db_redis::client::Connection> admin_;
};

} // namespace redis_test
