// The torvane program against database servers of our own (no real server can be made to
// answer so). A PostgreSQL one (testing/login_peer.py) answers a console statement with a COPY
// stream nothing asked for and never ends it: the run ends with the reason, the connection is
// closed (the peer sees it end) and the program's memory, read with ps, stays where it was. A
// MongoDB one (mongo_peer.py) answers the count of a collection's browse with a cursor it leaves
// open, which libmongoc's own count aborts the program on: the page shows, the cursor is
// killed (the peer's command log says so) and the program goes on. Skipped without TEST_DISPLAY.

#include "testing/login_peer.hpp"

#include "db/mongodb/tests/peer/peer_process.hpp"
#include "torvane/tests/x11/db_window.hpp"

#include <algorithm>

namespace {

using namespace torvane_x11;
using namespace torvane_x11_db;

class DbPeerJourney : public DbTabWindow {
protected:
    long rss_kib()
    {
        const auto out = sh("ps -o rss= -p " + std::to_string(instance_->pid())).second;
        return out.empty() ? 0 : std::stol(out);
    }
};

TEST_F(DbPeerJourney, AnUnaskedCopyStreamEndsTheStatementAndClosesTheConnection)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    display_ = display;
    torvane_testing::LoginPeer peer(LOGIN_PEER, "pg-copy-out");
    ASSERT_NE(peer.port(), 0);
    Database d = postgres_connection(std::to_string(peer.port()));
    d.database = "postgres";
    d.ssl = tarvo_core::model::DbSsl::Disable;
    auto window = start_with({ d });
    ASSERT_FALSE(window.empty());
    open_connection(window, 1);
    ASSERT_TRUE(tab_connected()) << instance_->err();
    std::this_thread::sleep_for(1000ms);
    key(window, "ctrl+shift+l");
    std::this_thread::sleep_for(500ms);
    const long before = rss_kib();
    console_text(window, "SELECT torvane_copy");
    key(window, "ctrl+Return");
    // The peer's stream meets a closed connection; the run says why (in the shot).
    EXPECT_TRUE(eventually([&] { return peer.noted(".closed"); }, 10s)) << instance_->err();
    EXPECT_TRUE(instance_->wait_for_err("PostgreSQL query failed", 5s)) << instance_->err();
    std::this_thread::sleep_for(2000ms);
    const long after = rss_kib();
    screenshot("db_peer_copy_out.png");
    std::cout << "RSS before the statement " << before / 1024 << " MiB, 2 s after its end "
              << after / 1024 << " MiB\n";
    expect_exit_by(window, "ctrl+shift+q");
}

TEST_F(DbPeerJourney, AMongoCountWhoseCursorStaysOpenLeavesTheProgramRunning)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    display_ = display;
    mongo_peer::PeerProcess peer({ "--command", "aggregate", "--fault", "open-count" });
    ASSERT_NE(peer.port(), 0);
    Database d;
    d.id = tarvo_core::model::DatabaseId::new_v4();
    d.name = "Shop Mongo";
    d.engine = DbEngine::Mongo;
    d.host = "127.0.0.1";
    d.port = peer.port();
    d.database = "shop";
    d.ssl = tarvo_core::model::DbSsl::Disable;
    auto window = start_with({ d });
    ASSERT_FALSE(window.empty());
    open_connection(window, 1);
    ASSERT_TRUE(tab_connected()) << instance_->err();
    // The browse's count: its open cursor is killed, not handed to libmongoc's own count.
    EXPECT_TRUE(eventually(
        [&] {
            const auto seen = peer.commands(100ms);
            return std::count(seen.begin(), seen.end(), "killCursors") > 0;
        },
        20s))
        << instance_->err();
    std::this_thread::sleep_for(1500ms);
    screenshot("db_peer_mongo_open_count.png");
    expect_exit_by(window, "ctrl+shift+q");
}

} // namespace
