// A server of our own (testing/login_peer.py) that logs in and answers every statement with a
// row whose length says 2^31 bytes; no real server sends one. The statement's error names what
// happened, and so does every later request on the connection it ended.

#include "testing/login_peer.hpp"

#include "db/postgres/driver/postgres_driver.hpp"

#include <gtest/gtest.h>

namespace core = tarvo_db_core::core;

TEST(PostgresMalformedReply, AnOversizedRowIsNamedNotTakenForALostConnection)
{
    torvane_testing::LoginPeer peer(LOGIN_PEER, "pg-huge-row");
    ASSERT_NE(peer.port(), 0);
    core::ConnectionProfile p;
    p.config.kind = core::DriverKind::PostgreSQL;
    p.config.host = "127.0.0.1";
    p.config.port = peer.port();
    p.config.user = "app";
    p.config.database = "postgres";
    p.config.ssl_mode = "disable";
    tarvo_db_postgres::driver::PostgresDriver driver;
    auto conn = driver.connect_with_password(p, nullptr);
    ASSERT_TRUE(conn) << conn.error().text();
    for (const char* sql : { "SELECT 1", "SELECT 2" }) {
        auto r = (*conn)->execute(tarvo_db_core::query::QueryRequest::from_statement(sql));
        ASSERT_FALSE(r) << sql;
        const std::string text = r.error().text();
        EXPECT_NE(text.find("malformed or oversized message"), std::string::npos) << text;
        EXPECT_EQ(text.find("no connection to the server"), std::string::npos) << text;
    }
}
