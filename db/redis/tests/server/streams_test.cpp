// Stream consumer groups after real reads by a group: the groups with consumers, pending
// counts and the oldest pending entry's idle time, the pending entries, and claims.

#include "db/redis/tests/server/support.hpp"

#include <chrono>
#include <thread>

namespace redis_test {
namespace {

    TEST(RedisStreams, GroupsPendingEntriesAndClaims)
    {
        TORVANE_SERVER_ENV(port, "TEST_REDIS_PORT");
        auto c = plain();
        ASSERT_TRUE(c);
        const auto s = tag() + ":stream";
        auto admin = raw(port_of(port));
        for (int i = 0; i < 3; ++i)
            must(*admin, { "XADD", s, "*", "n", std::to_string(i) });
        must(*admin, { "XGROUP", "CREATE", s, "readers", "0" });
        must(*admin, { "XGROUP", "CREATE", s, "idle", "$" });
        must(
            *admin, { "XREADGROUP", "GROUP", "readers", "alice", "COUNT", "2", "STREAMS", s, ">" });
        must(*admin, { "XGROUP", "CREATECONSUMER", s, "readers", "bob" });
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        auto& kv = *c->key_value_api();

        auto groups = kv.stream_groups({ s, std::nullopt });
        ASSERT_TRUE(groups) << groups.error().text();
        ASSERT_EQ(groups->size(), 2u);
        const auto& readers = groups->at(0).name == "readers" ? groups->at(0) : groups->at(1);
        const auto& idle = groups->at(0).name == "idle" ? groups->at(0) : groups->at(1);
        EXPECT_EQ(readers.consumers, (std::vector<std::string> { "alice", "bob" }));
        EXPECT_EQ(readers.pending, 2u);
        EXPECT_FALSE(readers.last_delivered_id.empty());
        ASSERT_TRUE(readers.oldest_pending_idle_ms);
        EXPECT_GE(*readers.oldest_pending_idle_ms, 10u);
        EXPECT_EQ(idle.pending, 0u);
        EXPECT_FALSE(idle.oldest_pending_idle_ms);
        EXPECT_TRUE(idle.consumers.empty());

        auto pending = kv.stream_pending({ s, "readers", 10, std::nullopt });
        ASSERT_TRUE(pending);
        ASSERT_EQ(pending->size(), 2u);
        EXPECT_EQ(pending->at(0).consumer, "alice");
        EXPECT_EQ(pending->at(0).delivery_count, 1u);

        auto claimed = kv.stream_claim(
            { s, "readers", "bob", 0, { pending->at(0).id, "0-1" }, std::nullopt });
        ASSERT_TRUE(claimed) << claimed.error().text();
        EXPECT_EQ(*claimed, std::vector<std::string> { pending->at(0).id });
        auto after = kv.stream_pending({ s, "readers", 10, std::nullopt });
        EXPECT_EQ(after->at(0).consumer, "bob");
        EXPECT_TRUE(kv.stream_claim({ s, "readers", "bob", 0, {}, std::nullopt })->empty());

        const auto none = tag();
        must(*admin, { "XADD", none, "*", "f", "v" });
        EXPECT_TRUE(kv.stream_groups({ none, std::nullopt })->empty());
        EXPECT_EQ(kv.stream_groups({ none + "x", std::nullopt }).error().kind(),
            core::DbErrorKind::Query);
    }

} // namespace
} // namespace redis_test
