// A statement's cancel against servers of our own (testing/login_peer.py, no real server can be
// made to stall so): one that reads the cancel request and closes its connection, as a server
// does, and one that holds that connection open and silent, as a stalled link (an SSH tunnel
// whose session stalls) holds it. The first cancel is sent; the second gives up within its
// bound and says that the request did not reach the server.

#include "testing/login_peer.hpp"

#include "db/postgres/driver/postgres_driver.hpp"
#include "db/postgres/tests/peer_profile.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

namespace core = tarvo_db_core::core;

namespace {

bool eventually(const std::function<bool()>& done)
{
    for (int i = 0; i < 400; ++i) {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return done();
}

} // namespace

TEST(PostgresCancelRequest, ARequestTheServerNeverClosedIsSaidNotToHaveReachedIt)
{
    struct Case {
        const char* mode;
        bool delivered;
    };
    for (const Case& k : { Case { "pg-slow", true }, Case { "pg-stall-cancel", false } }) {
        SCOPED_TRACE(k.mode);
        torvane_testing::LoginPeer peer(LOGIN_PEER, k.mode);
        ASSERT_NE(peer.port(), 0);
        auto p = torvane_testing::pg_peer_profile(peer.port());
        tarvo_db_postgres::driver::PostgresDriver driver;
        auto conn = driver.connect_with_password(p, nullptr);
        ASSERT_TRUE(conn) << conn.error().text();
        auto handle = (*conn)->cancel_handle();
        std::thread running([&] {
            (void)(*conn)->execute(
                tarvo_db_core::query::QueryRequest::from_statement("select pg_sleep(60)"));
        });
        ASSERT_TRUE(
            eventually([&] { return peer.received().find("pg_sleep") != std::string::npos; }));
        auto cancelled = handle->cancel();
        // The peer read the request either way: only its close says that it arrived.
        EXPECT_TRUE(eventually([&] { return peer.noted(".cancel"); }));
        if (k.delivered) {
            EXPECT_TRUE(cancelled) << cancelled.error().text();
        } else {
            ASSERT_FALSE(cancelled);
            EXPECT_EQ(cancelled.error().kind(), core::DbErrorKind::Connection);
            EXPECT_NE(cancelled.error().text().find("The cancel request did not reach the server"),
                std::string::npos)
                << cancelled.error().text();
        }
        // The peer never ends the statement: its connection is closed to end it.
        handle->sever();
        running.join();
    }
}
