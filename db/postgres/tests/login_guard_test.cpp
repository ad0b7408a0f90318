// The password against a server of our own that asks for it as plain text (testing/
// login_peer.py; no real server can be made to ask so over a connection without TLS, nor after
// another request): it reaches the server only where the user allowed it, and a mode that
// needs TLS sends nothing of the login to a server without it.

#include "testing/login_peer.hpp"

#include "db/postgres/driver/postgres_driver.hpp"

#include <gtest/gtest.h>

namespace {

namespace core = tarvo_db_core::core;
using torvane_testing::LoginPeer;

constexpr const char* secret = "Secret-pw-77";

} // namespace

TEST(PostgresLoginGuard, PasswordInClearTextOnlyWhereAllowed)
{
    struct Case {
        const char* name;
        const char* peer;
        const char* tls;
        bool allowed;
        bool on_the_wire;
        const char* error;
    } cases[] = {
        { "prefer, no TLS offered", "pg-clear", "prefer", false, false,
            "in clear text over a connection without TLS" },
        { "disable", "pg-clear", "disable", false, false,
            "in clear text over a connection without TLS" },
        { "after an MD5 request", "pg-md5-clear", "prefer", false, false,
            "in clear text over a connection without TLS" },
        { "a request split across reads", "pg-split-clear", "disable", false, false,
            "in clear text over a connection without TLS" },
        { "require sends nothing of the login", "pg-clear", "require", false, false,
            "does not support SSL" },
        { "allowed by the user", "pg-clear", "prefer", true, true, "peer is done" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoginPeer peer(LOGIN_PEER, c.peer);
        ASSERT_NE(peer.port(), 0);
        core::ConnectionProfile p;
        p.config.kind = core::DriverKind::PostgreSQL;
        p.config.host = "127.0.0.1";
        p.config.port = peer.port();
        p.config.user = "app";
        p.config.database = "postgres";
        p.config.ssl_mode = c.tls;
        if (c.allowed)
            p.config.options[tarvo_db_core::connection::option_cleartext_password] = "true";
        tarvo_db_postgres::driver::PostgresDriver driver;
        const tarvo_base::SecretString password(secret);
        auto conn = driver.connect_with_password(p, &password);
        ASSERT_FALSE(conn.has_value());
        EXPECT_NE(conn.error().text().find(c.error), std::string::npos) << conn.error().text();
        const std::string wire = peer.received();
        EXPECT_EQ(wire.find(secret) != std::string::npos, c.on_the_wire);
        if (std::string_view(c.tls) == "require") {
            EXPECT_EQ(wire.find("app"), std::string::npos);
        }
    }
}
