// Replies no real server sends, from mongo_peer.py (a peer of our own): a malformed reply
// ends that connection with a message that names it, never the program; a reply without a
// success field is no success; a browse reads its page and no more of an endless cursor.

#include "db/mongodb/driver/config.hpp"
#include "db/mongodb/driver/connection.hpp"
#include "db/mongodb/driver/mongodb_driver.hpp"
#include "db/mongodb/tests/peer/peer_process.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

namespace driver = tarvo_db_mongodb::driver;
using mongo_peer::PeerProcess;

tarvo_db_core::core::DbResult<std::unique_ptr<tarvo_db_core::core::Connection>> connect_to(
    std::uint16_t port)
{
    driver::MongoConfig c;
    c.host = "127.0.0.1";
    c.port = port;
    c.database = "shop";
    return driver::MongoDriver {}.connect_with_secrets(driver::to_profile(c), nullptr, nullptr);
}

struct ConnectFault {
    const char* fault;
    const char* message_part;
};

class MongoConnectFaults : public testing::TestWithParam<ConnectFault> { };

TEST_P(MongoConnectFaults, RefuseTheConnectionAndNameTheFault)
{
    PeerProcess peer({ "--command", "listDatabases", "--fault", GetParam().fault });
    ASSERT_NE(peer.port(), 0);
    auto c = connect_to(peer.port());
    ASSERT_FALSE(c) << "a malformed reply was taken for a connection";
    EXPECT_NE(c.error().text().find(GetParam().message_part), std::string::npos)
        << c.error().text();
}

INSTANTIATE_TEST_SUITE_P(MongoReplies, MongoConnectFaults,
    testing::Values(ConnectFault { "long-document", "its length says 2147483647 bytes" },
        ConnectFault { "section-kind-7", "a section of unknown kind 7" },
        ConnectFault { "deep", "nested more than 100 levels" }));

TEST(MongoReplies, ReplyWithoutOkIsNoSuccess)
{
    PeerProcess peer({ "--command", "listDatabases", "--fault", "deep", "--depth", "2" });
    ASSERT_NE(peer.port(), 0);
    auto c = connect_to(peer.port());
    ASSERT_FALSE(c) << "a reply without \"ok\" was taken for a connection";
    EXPECT_NE(c.error().text().find("without a success field"), std::string::npos)
        << c.error().text();
}

std::unique_ptr<driver::MongoConnection> open(PeerProcess& peer)
{
    auto c = connect_to(peer.port());
    EXPECT_TRUE(c) << (c ? "" : c.error().text());
    if (!c)
        return nullptr;
    return std::unique_ptr<driver::MongoConnection>(
        static_cast<driver::MongoConnection*>(c->release()));
}

TEST(MongoReplies, DeepDocumentInABrowseFailsThatRead)
{
    PeerProcess peer({ "--command", "find", "--fault", "deep-find" });
    ASSERT_NE(peer.port(), 0);
    auto conn = open(peer);
    ASSERT_TRUE(conn);
    driver::BrowseSpec spec;
    spec.database = "shop";
    spec.collection = "orders";
    spec.limit = 100;
    auto page = conn->browse(spec);
    ASSERT_FALSE(page);
    EXPECT_NE(page.error().text().find("nested more than 100 levels"), std::string::npos)
        << page.error().text();
    // The connection is usable again: libmongoc opens a new one for the next command.
    EXPECT_TRUE(conn->ping());
}

TEST(MongoReplies, BrowseOfAnEndlessCursorReadsItsPageAndKillsTheCursor)
{
    PeerProcess peer({ "--command", "find", "--fault", "endless" });
    ASSERT_NE(peer.port(), 0);
    auto conn = open(peer);
    ASSERT_TRUE(conn);
    driver::BrowseSpec spec;
    spec.database = "shop";
    spec.collection = "orders";
    spec.limit = 150;
    auto page = conn->browse(spec);
    ASSERT_TRUE(page) << page.error().text();
    EXPECT_EQ(page->rows.size(), 150u);
    conn.reset();
    const auto commands = peer.commands();
    EXPECT_EQ(std::count(commands.begin(), commands.end(), "getMore"), 2);
    EXPECT_EQ(std::count(commands.begin(), commands.end(), "killCursors"), 1);
}

// libmongoc's own count asserts that the server closed the count's cursor, and aborts the
// program when it did not; the driver reads the count itself and kills the cursor.
TEST(MongoReplies, ACountWhoseCursorStaysOpenIsReadAndTheCursorKilled)
{
    PeerProcess peer({ "--command", "aggregate", "--fault", "open-count" });
    ASSERT_NE(peer.port(), 0);
    auto conn = open(peer);
    ASSERT_TRUE(conn);
    auto counted = conn->count("shop", "orders", std::nullopt);
    ASSERT_TRUE(counted) << counted.error().text();
    EXPECT_EQ(*counted, 7u);
    auto typed = conn->execute(
        tarvo_db_core::query::QueryRequest::from_statement("db.orders.countDocuments({})"));
    ASSERT_TRUE(typed) << typed.error().text();
    ASSERT_EQ(typed->rows.size(), 1u);
    EXPECT_EQ(typed->rows[0][0], tarvo_db_core::core::Value::integer(7));
    conn.reset();
    const auto commands = peer.commands();
    EXPECT_EQ(std::count(commands.begin(), commands.end(), "killCursors"), 2);
}

// libmongoc copies a cursor's namespace as a string without looking at its type and aborts the
// program on one of another type; such a reply is refused before it reaches the library, in
// every read that opens or goes on with a cursor. Bulk writes whose answers hold entries of the
// wrong types or an index past what was sent are read as failed or done, and the program goes on.
TEST(MongoReplies, ACursorWhoseNamespaceIsNoStringIsRefusedAndMalformedWriteAnswersAreRead)
{
    struct Case {
        const char* command;
        const char* fault;
        const char* statement;
        /// Part of the error ("" for any), or null where the statement succeeds.
        const char* error;
    };
    const Case cases[] = {
        { "find", "ns-number", "db.orders.find({})", "cursor's namespace is not a string" },
        { "aggregate", "ns-number", "db.orders.countDocuments({})",
            "cursor's namespace is not a string" },
        { "insert", "write-errors", "db.orders.insertMany([{a: 1}, {a: 2}])", "" },
        { "update", "write-errors", "db.orders.updateMany({}, {$set: {a: 1}})", "" },
        { "delete", "write-errors", "db.orders.deleteMany({})", "" },
        { "update", "upserted", "db.orders.updateOne({}, {$set: {a: 1}}, {upsert: true})",
            nullptr },
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.command) + " " + k.fault);
        PeerProcess peer({ "--command", k.command, "--fault", k.fault, "--limit", "3" });
        ASSERT_NE(peer.port(), 0);
        auto conn = open(peer);
        ASSERT_TRUE(conn);
        auto ran = conn->execute(tarvo_db_core::query::QueryRequest::from_statement(k.statement));
        if (k.error) {
            ASSERT_FALSE(ran);
            EXPECT_NE(ran.error().text().find(k.error), std::string::npos) << ran.error().text();
        } else {
            EXPECT_TRUE(ran) << ran.error().text();
        }
        // The connection goes on serving.
        EXPECT_TRUE(conn->ping());
    }
    // The tree's list of collections reads its cursor the same way.
    PeerProcess peer({ "--command", "listCollections", "--fault", "ns-number" });
    ASSERT_NE(peer.port(), 0);
    auto conn = open(peer);
    ASSERT_TRUE(conn);
    auto listed = conn->schema_for_database("shop");
    ASSERT_FALSE(listed);
    EXPECT_NE(listed.error().text().find("cursor's namespace is not a string"), std::string::npos)
        << listed.error().text();
}

} // namespace
