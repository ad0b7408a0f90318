// The password against a server of our own that asks for it as plain text (testing/
// login_peer.py; no real server can be made to ask so over a connection without TLS): it
// reaches the server only inside TLS, or where the user allowed it; a mode that needs TLS
// sends nothing of the login to a server without it.

#include "testing/login_peer.hpp"
#include "testing/test_ca.hpp"

#include "db/mysql/driver/mysql_driver.hpp"

#include <gtest/gtest.h>

namespace {

namespace core = tarvo_db_core::core;
using torvane_testing::LoginPeer;

constexpr const char* secret = "Secret-pw-77";

struct Case {
    const char* name;
    const char* peer;
    const char* tls;
    bool allowed;
    bool connects;
    bool on_the_wire;
    bool inside_tls;
    const char* error;
};

} // namespace

TEST(MysqlLoginGuard, PasswordInClearTextOnlyOverTlsOrWhereAllowed)
{
    torvane_testing::TestCa ca({ "localhost" });
    ASSERT_TRUE(ca.ok()) << ca.log();
    const Case cases[] = {
        { "prefer, no TLS offered", "mysql-clear", "PREFERRED", false, false, false, false,
            "in clear text over a connection without TLS" },
        { "disabled", "mysql-clear", "DISABLED", false, false, false, false,
            "in clear text over a connection without TLS" },
        { "dialog without TLS", "mysql-dialog", "PREFERRED", false, false, false, false,
            "in clear text over a connection without TLS" },
        { "require sends nothing", "mysql-clear", "REQUIRED", false, false, false, false,
            "SSL is required, but the server does not support it" },
        { "verify sends nothing", "mysql-clear", "VERIFY_IDENTITY", false, false, false, false,
            "SSL is required, but the server does not support it" },
        { "allowed by the user", "mysql-clear", "PREFERRED", true, true, true, false, "" },
        { "dialog allowed", "mysql-dialog", "DISABLED", true, true, true, false, "" },
        { "require, inside TLS", "mysql-tls-clear", "REQUIRED", false, true, false, true, "" },
        { "prefer, inside TLS", "mysql-tls-clear", "PREFERRED", false, true, false, true, "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoginPeer peer(LOGIN_PEER, c.peer, ca.chain_file(), ca.key_file());
        ASSERT_NE(peer.port(), 0);
        core::ConnectionProfile p;
        p.config.kind = core::DriverKind::MariaDB;
        p.config.host = "127.0.0.1";
        p.config.port = peer.port();
        p.config.user = "app";
        p.config.ssl_mode = c.tls;
        if (c.allowed)
            p.config.options[tarvo_db_core::connection::option_cleartext_password] = "true";
        tarvo_db_mysql::driver::MysqlDriver driver(core::DriverKind::MariaDB);
        const tarvo_base::SecretString password(secret);
        auto conn = driver.connect_with_password(p, &password);
        EXPECT_EQ(conn.has_value(), c.connects) << (conn ? "" : conn.error().text());
        if (!conn) {
            EXPECT_NE(conn.error().text().find(c.error), std::string::npos) << conn.error().text();
        }
        conn = tarvo_base::fail(core::DbError::cancelled()); // closes the session
        const std::string wire = peer.received();
        EXPECT_EQ(wire.find(secret) != std::string::npos, c.on_the_wire);
        EXPECT_EQ(peer.received(true).find(secret) != std::string::npos, c.inside_tls);
        // A mode that needs TLS sends no byte of the login to a server without it.
        if (std::string_view(c.peer) == "mysql-clear" && std::string_view(c.tls) != "PREFERRED"
            && std::string_view(c.tls) != "DISABLED") {
            EXPECT_EQ(wire, "");
        }
    }
}
