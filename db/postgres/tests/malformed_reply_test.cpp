// Servers of our own (testing/login_peer.py) that log in and answer with what no real server
// sends: a row whose length says 2^31 bytes, a COPY stream to the client that nothing asked for
// and that never ends. The statement's error names what happened, and so does every later
// request on the connection it ended.

#include "testing/login_peer.hpp"

#include "db/postgres/driver/postgres_driver.hpp"
#include "db/postgres/tests/peer_profile.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace core = tarvo_db_core::core;

TEST(PostgresMalformedReply, AnOversizedRowIsNamedNotTakenForALostConnection)
{
    torvane_testing::LoginPeer peer(LOGIN_PEER, "pg-huge-row");
    ASSERT_NE(peer.port(), 0);
    auto p = torvane_testing::pg_peer_profile(peer.port());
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

// The program asks for no COPY to the client: a CopyOut or CopyBoth answer is refused and the
// connection closed at once, rather than read for as long as the server goes on sending.
TEST(PostgresMalformedReply, AnUnaskedCopyStreamClosesTheConnectionWithItsReason)
{
    for (const char* mode : { "pg-copy-out", "pg-copy-both" }) {
        SCOPED_TRACE(mode);
        torvane_testing::LoginPeer peer(LOGIN_PEER, mode);
        ASSERT_NE(peer.port(), 0);
        auto p = torvane_testing::pg_peer_profile(peer.port());
        tarvo_db_postgres::driver::PostgresDriver driver;
        auto conn = driver.connect_with_password(p, nullptr);
        ASSERT_TRUE(conn) << conn.error().text();
        for (const char* sql : { "SELECT torvane_copy", "SELECT 1" }) {
            auto r = (*conn)->execute(tarvo_db_core::query::QueryRequest::from_statement(sql));
            ASSERT_FALSE(r) << sql;
            const std::string text = r.error().text();
            EXPECT_NE(text.find("COPY stream that was not asked for"), std::string::npos) << text;
        }
        // The peer's stream met a closed connection: nothing reads it any more.
        bool closed = false;
        for (int i = 0; i < 200 && !closed; ++i) {
            closed = peer.noted(".closed");
            if (!closed)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        EXPECT_TRUE(closed);
    }
}
