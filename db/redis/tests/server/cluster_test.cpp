// A 3-master cluster: seed refusals, the JSON-cursor scan over every master, summed key
// counts, the deletion pipeline, cross-slot and database refusals, and the schema.

#include "db/redis/client/cluster.hpp"
#include "db/redis/tests/server/support.hpp"

#include <nlohmann/json.hpp>

#include <set>

namespace redis_test {
namespace {

    // Ports in the order the environment variable lists them. cluster_connection reads entries 0
    // and 1, so the list must name at least two nodes.
    struct Cluster {
        std::vector<std::uint16_t> ports;
    };

    // Splits a comma-separated list into ports. For "7001,7002" the first turn finds the comma at
    // 4 and moves on to 5, and the second finds none and stops. An empty list still hands one
    // empty piece to port_of.
    Cluster cluster_of(const std::string& list)
    {
        Cluster c;
        std::size_t at = 0;
        while (at <= list.size()) {
            const auto comma = list.find(',', at);
            // For the last piece comma is npos, and npos minus at is still a count past the end,
            // which substr cuts down to the rest of the string.
            c.ports.push_back(port_of(list.substr(at, comma - at)));
            if (comma == std::string::npos)
                break;
            at = comma + 1;
        }
        return c;
    }

    // Names just two of the nodes as seeds. The remaining master has to be discovered by the
    // client, which the scan and count tests rely on.
    std::unique_ptr<core::Connection> cluster_connection(const Cluster& c)
    {
        auto config = host_config(c.ports[0]);
        config.topology = "cluster";
        config.additional_nodes = "127.0.0.1:" + std::to_string(c.ports[1]);
        return connect_or_fail(config);
    }

    TEST(RedisCluster, SeedsAreCheckedBeforeConnecting)
    {
        TORVANE_SERVER_ENV(ports, "TEST_REDIS_CLUSTER_PORTS");
        const auto c = cluster_of(ports);
        auto config = host_config(c.ports[0]);
        config.topology = "cluster";
        config.additional_nodes = "127.0.0.1:" + std::to_string(c.ports[1]);
        // The first seed now asks for TLS while the additional node is a bare host and port with
        // no such setting, so the two seeds disagree.
        config.tls_mode = "on";
        EXPECT_EQ(connect(config).error().text(),
            "Connection failed: Cannot use different TLS modes among initial nodes.");
        RedisConfig uri;
        uri.use_uri = true;
        uri.topology = "cluster";
        // The password belongs to this URI alone. The additional node carries none, and that
        // difference is what gets refused.
        uri.uri = "redis://:pw@127.0.0.1:" + std::to_string(c.ports[0]);
        uri.additional_nodes = "127.0.0.1:" + std::to_string(c.ports[1]);
        EXPECT_EQ(connect(uri).error().text(),
            "Connection failed: Cannot use different password among initial nodes.");
        // Nothing is expected to listen on port 1. The text would differ if something answered
        // there.
        auto dead = host_config(1);
        dead.topology = "cluster";
        // No seed answers: the cluster client's own words, without the last seed's cause.
        EXPECT_EQ(
            connect(dead).error().text(), "Connection failed: It failed to check startup nodes.");
        // The seed is a live one, so the refusal can come only from the database index and not
        // from an unreachable node.
        auto db3 = host_config(c.ports[0]);
        db3.topology = "cluster";
        db3.database = 3;
        EXPECT_EQ(connect(db3).error().text(),
            "Operation not supported: Redis Cluster only supports database 0; requested database "
            "index 3");
    }

    TEST(RedisCluster, ScansEveryMasterWithOneCursor)
    {
        TORVANE_SERVER_ENV(ports, "TEST_REDIS_CLUSTER_PORTS");
        const auto cluster = cluster_of(ports);
        auto c = cluster_connection(cluster);
        ASSERT_TRUE(c);
        const auto t = tag();
        // Sets are used on both sides because SCAN may return the same key more than once.
        // Coverage is what counts, not the number of entries.
        std::set<std::string> written;
        auto& kv = *c->key_value_api();
        // 300 keys against a count of 64 leave work for later pages, so that the cursor is carried
        // from call to call.
        for (int i = 0; i < 300; ++i) {
            const auto k = t + ":" + std::to_string(i);
            ASSERT_TRUE(kv.set_key(
                { k, std::nullopt, "v", std::nullopt, false, core::SetCondition::Always }));
            written.insert(k);
        }
        std::set<std::uint16_t> slots_nodes;
        core::KeyScanRequest scan;
        scan.pattern = t + ":*";
        scan.count = 64;
        std::set<std::string> seen;
        bool saw_cursor_of_several = false;
        // The cap of 1000 pages ends the test even if next_cursor never became empty.
        for (int pages = 0; pages < 1000; ++pages) {
            auto page = kv.scan_keys(scan);
            ASSERT_TRUE(page) << page.error().text();
            for (const auto& e : page->keys) {
                seen.insert(e.key);
                // A scan page fills in the type but leaves TTL and size empty.
                EXPECT_EQ(e.type, core::KeyType::String);
                EXPECT_FALSE(e.ttl) << e.key;
                EXPECT_FALSE(e.size) << e.key;
            }
            if (!page->next_cursor)
                break;
            // The cursor is a JSON object that maps a node's host and port to that node's own scan
            // position.
            const auto cursor = nlohmann::json::parse(*page->next_cursor);
            ASSERT_TRUE(cursor.is_object());
            // More than one entry means that several masters were still unfinished after this
            // page, which shows that the one cursor really covers them together.
            if (cursor.size() > 1)
                saw_cursor_of_several = true;
            scan.cursor = page->next_cursor;
        }
        // Equality works both ways: a key lost on one master fails, and so does a key that does
        // not belong to the pattern.
        EXPECT_EQ(seen, written);
        EXPECT_TRUE(saw_cursor_of_several);

        // An array is valid JSON but not an object. It must be reported as a bad cursor and not be
        // taken for the start of a new scan.
        core::KeyScanRequest bad;
        bad.cursor = "[1]";
        EXPECT_TRUE(kv.scan_keys(bad).error().text().starts_with(
            "Invalid profile: Invalid Redis Cluster scan cursor: "));
        // This host lies in a range reserved for documentation, so no master can have it. An entry
        // for an unknown node ends as an empty last page, not as an error.
        bad.cursor = R"({"192.0.2.1:1":"5"})";
        auto gone = kv.scan_keys(bad);
        ASSERT_TRUE(gone);
        EXPECT_TRUE(gone->keys.empty());
        EXPECT_FALSE(gone->next_cursor);
        core::KeyScanRequest db2;
        db2.database = 2;
        EXPECT_EQ(kv.scan_keys(db2).error().text(),
            "Operation not supported: Redis Cluster only supports database 0; requested database "
            "index 2");
    }

    TEST(RedisCluster, CountsDeletesAndRefusesCrossSlotAndOtherDatabases)
    {
        TORVANE_SERVER_ENV(ports, "TEST_REDIS_CLUSTER_PORTS");
        const auto cluster = cluster_of(ports);
        auto c = cluster_connection(cluster);
        ASSERT_TRUE(c);
        auto& kv = *c->key_value_api();
        std::uint64_t by_node = 0;
        // DBSIZE counts the keys of the node that is asked, so the expected total is the sum over
        // the ports, each asked directly.
        for (auto p : cluster.ports) {
            auto admin = raw(p, false);
            by_node += static_cast<std::uint64_t>(must(*admin, { "DBSIZE" }).integer);
        }
        const auto total = kv.key_count(std::nullopt);
        ASSERT_TRUE(total);
        // The two counts are taken at different moments. A gap of exactly 400 still passes, so
        // 1000 against 1400 is accepted and 1000 against 1401 is not.
        EXPECT_NEAR(static_cast<double>(*total), static_cast<double>(by_node), 400.0)
            << "other tests write too";
        EXPECT_EQ(kv.key_count(5).error().text(),
            "Operation not supported: Redis Cluster only supports database 0; requested database "
            "index 5");

        const auto t = tag();
        std::vector<std::string> keys;
        for (const char* suffix : { "a", "b", "c", "d" })
            keys.push_back(t + suffix);
        std::set<std::uint16_t> slots;
        for (const auto& k : keys) {
            slots.insert(tarvo_db_redis::client::key_slot(k));
            ASSERT_TRUE(kv.set_key(
                { k, std::nullopt, "v", std::nullopt, false, core::SetCondition::Always }));
        }
        EXPECT_GT(slots.size(), 1u) << "the keys spread over slots";
        // Five keys are sent and four exist, so the missing one must not be counted. A cluster
        // refuses a single DEL over keys of different slots, so the 4 also shows that the deletion
        // was split up.
        keys.push_back(t + "missing");
        EXPECT_EQ(*kv.delete_keys({ keys, std::nullopt }), 4u);
        EXPECT_EQ(kv.delete_keys({ keys, 2 }).error().text(),
            "Operation not supported: Redis Cluster only supports database 0; requested database "
            "index 2");

        // Redis hashes only the part between the braces when there is one. Both names therefore
        // share the slot of the bare tag, and the rename is allowed.
        ASSERT_TRUE(kv.set_key({ "{" + t + "}x", std::nullopt, "v", std::nullopt, false,
            core::SetCondition::Always }));
        EXPECT_TRUE(kv.rename_key({ "{" + t + "}x", std::nullopt, "{" + t + "}y" })) << "same slot";
        // Adds letters until the name falls in another slot than the bare tag, which is also the
        // slot of the braced key renamed below.
        std::string other = t + "z";
        while (tarvo_db_redis::client::key_slot(other) == tarvo_db_redis::client::key_slot(t))
            other += "z";
        const auto cross = kv.rename_key({ "{" + t + "}y", std::nullopt, other });
        ASSERT_FALSE(cross);
        EXPECT_TRUE(cross.error().text().starts_with("CROSSSLOT")) << cross.error().text();
        // The key need not exist, because the request is refused for its database index 1.
        EXPECT_EQ(kv.get_key({ "k", 1, std::nullopt, false, false, false }).error().text(),
            "Operation not supported: Redis Cluster only supports database 0; requested database "
            "index 1");
        EXPECT_EQ(kv.features(), 255);
    }

    // The cluster is presented as a single key space with index 0, however many masters hold the
    // keys.
    TEST(RedisCluster, SchemaIsOneDatabaseOverEveryMaster)
    {
        TORVANE_SERVER_ENV(ports, "TEST_REDIS_CLUSTER_PORTS");
        auto c = cluster_connection(cluster_of(ports));
        ASSERT_TRUE(c);
        auto info = c->schema();
        ASSERT_TRUE(info) << info.error().text();
        ASSERT_EQ(info->key_spaces.size(), 1u);
        EXPECT_EQ(info->key_spaces[0].index, 0u);
        EXPECT_EQ(info->active_key_space, 0u);
        EXPECT_EQ(c->list_databases()->size(), 1u);
        EXPECT_EQ(c->set_active_database("db5").error().text(),
            "Operation not supported: Redis Cluster only supports database 0; requested database "
            "index 5");
        // Naming database 0 stays allowed, so a caller that selects a database as a matter of
        // course also works on a cluster.
        EXPECT_TRUE(c->set_active_database("db0"));
        EXPECT_TRUE(c->ping());
        EXPECT_EQ(run(*c, "SET " + tag() + " v").message, "OK");
    }

} // namespace
} // namespace redis_test
