// The driver's shared routines and reply readers: error classification, loose readers, the
// cluster pieces (slots, routing, seed refusals, masters, the scan cursor), node lists, key
// types and value kinds, keyspace lines, metadata replies and consumer groups.

#include "db/redis/client/cluster.hpp"
#include "db/redis/driver/key_reads.hpp"
#include "db/redis/driver/probe.hpp"
#include "db/redis/driver/redis_driver.hpp"
#include "db/redis/driver/scan.hpp"
#include "db/redis/driver/schema.hpp"
#include "db/redis/driver/streams.hpp"
#include "db/redis/driver/transport.hpp"
#include "db/redis/driver/values.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace tarvo_db_redis::driver {
namespace {

    using client::ErrorKind;
    using client::IoKind;

    // Takes the string by value and moves it on, so the cases below can pass raw bytes with an
    // explicit length.
    Value bulk(std::string s)
    {
        return Value::bulk(std::move(s));
    }

    // Connection means the link can no longer be used, whether it broke, timed out, failed to log
    // in or lost its place in the protocol. Query means the server answered and the link still
    // stands, so a MOVED reply counts as Query too.
    TEST(RedisErrors, LostConnectionsAreConnectionErrorsAndTheRestQueries)
    {
        using K = core::DbErrorKind;
        const std::pair<ClientError, K> cases[] = {
            { ClientError::io_error(IoKind::ConnectionRefused, "refused"), K::Connection },
            { ClientError::io_error(IoKind::ConnectionReset, "reset"), K::Connection },
            { ClientError::io_error(IoKind::BrokenPipe, "pipe"), K::Connection },
            { ClientError::io_error(IoKind::UnexpectedEof, "eof"), K::Connection },
            // A reply still on its way would answer the next command.
            { ClientError::io_error(IoKind::TimedOut, "timed out"), K::Connection },
            { ClientError::of(ErrorKind::AuthenticationFailed, "WRONGPASS"), K::Connection },
            { ClientError::of(ErrorKind::ParseError, "bad"), K::Connection },
            { ClientError::server(Value::error("WRONGTYPE Operation against a key")), K::Query },
            { ClientError::server(Value::error("MOVED 1 h:1")), K::Query },
            { ClientError::of(ErrorKind::MasterNameNotFound, "x"), K::Query },
        };
        for (const auto& [e, kind] : cases)
            EXPECT_EQ(format_redis_query_error(e).kind(), kind) << e.text();
        // A server error keeps its own words, with no prefix added, so the user reads what Redis
        // said.
        EXPECT_EQ(format_redis_query_error(ClientError::server(Value::error("WRONGTYPE x"))).text(),
            "WRONGTYPE x");
    }

    TEST(RedisErrors, ConnectFormattersMatchInTheirOrder)
    {
        // This message holds both "timed out" and "WRONGPASS", so the result depends on which
        // check runs first. The URI formatter looks for the login failure first, the host
        // formatter for the timeout. Reordering the checks in either one changes what the user
        // sees here.
        const auto both = ClientError::io_error(IoKind::Other, "timed out after WRONGPASS");
        EXPECT_EQ(RedisErrorFormatter::format_uri_error(both, "u").message,
            "Authentication failed. Check credentials.");
        EXPECT_EQ(RedisErrorFormatter::format_connection_error(both, "h", 1).message,
            "Connection timed out");
        const auto refused = ClientError::from_errno(ECONNREFUSED, "Failed to connect to h:1");
        EXPECT_EQ(RedisErrorFormatter::format_connection_error(refused, "h", 1).message,
            "Connection refused. Is Redis running at h:1?");
        // The URI argument is put into the message unchanged. The caller has to mask the password
        // beforehand, as the *** here stands for.
        EXPECT_EQ(RedisErrorFormatter::format_uri_error(refused, "redis://:***@h").message,
            "Connection refused. Check URI: redis://:***@h");
        // With no known pattern in the text, the error's own message passes through.
        EXPECT_EQ(RedisErrorFormatter::format_connection_error(
                      ClientError::of(ErrorKind::ClientError, "other"), "h", 1)
                      .message,
            "other");
    }

    TEST(RedisReaders, ReadLooseValues)
    {
        // Shared by the string case and the number loop below. A Double has no string reading
        // here, though it does have an integer one.
        Value d;
        d.kind = ValueKind::Double;
        EXPECT_EQ(redis_value_as_string(Value::okay()), "OK");
        EXPECT_EQ(redis_value_as_string(Value::of_integer(-42)), "-42");
        EXPECT_EQ(redis_value_as_string(d), std::nullopt);
        EXPECT_EQ(redis_value_as_string(Value::nil()), std::nullopt);
        // A byte that is not valid UTF-8 becomes the replacement character, and the rest of the
        // text is kept.
        EXPECT_EQ(redis_value_as_string(bulk(std::string("a\xff", 2))), "a\uFFFD");
        // One leading plus is accepted. A leading space or a sign without digits gives no value
        // rather than 0.
        EXPECT_EQ(redis_value_as_i64(Value::simple("+7")), 7);
        EXPECT_EQ(redis_value_as_i64(Value::simple(" 7")), std::nullopt);
        EXPECT_EQ(redis_value_as_i64(Value::simple("-")), std::nullopt);
        // Doubles are cut toward zero, so -2.9 gives -2. Casting a double outside the range of
        // int64, or NaN, is undefined in C++, so the reader has to handle those before the cast:
        // 1e300 stops at INT64_MAX, -1e300 at INT64_MIN, and NaN becomes 0.
        for (const auto& [number, want] : std::vector<std::pair<double, std::int64_t>> { { 2.9, 2 },
                 { -2.9, -2 }, { 1e300, INT64_MAX }, { -1e300, INT64_MIN }, { NAN, 0 } }) {
            d.number = number;
            EXPECT_EQ(redis_value_as_i64(d), want) << number;
        }
    }

    TEST(ClusterRouting, HashesKeysAndTagsAndFindsTheKeyArgument)
    {
        // A fixed slot from the cluster hash, CRC16 modulo 16384. Comparing keys only with each
        // other would not notice a wrong hash function.
        EXPECT_EQ(client::key_slot("foo"), 12182);
        // Only the text between the braces is hashed, which lets related keys share a slot and be
        // used in one command.
        EXPECT_EQ(client::key_slot("{user1000}.following"), client::key_slot("user1000"));
        EXPECT_EQ(client::key_slot("foo{}{bar}"), client::key_slot("foo{}{bar}"));
        // The first pair of braces is empty, so the whole key is hashed. The later {bar} must not
        // be taken as the tag.
        EXPECT_NE(client::key_slot("foo{}{bar}"), client::key_slot("bar"));
        // The index counts the command name as 0. No value means that the command names no key and
        // so has no slot of its own.
        EXPECT_EQ(client::routing_key_index({ "GET", "k" }), 1u);
        EXPECT_EQ(client::routing_key_index({ "ping" }), std::nullopt);
        // The subcommand takes position 1, which moves the key to 2.
        EXPECT_EQ(client::routing_key_index({ "XINFO", "GROUPS", "s" }), 2u);
        // EVAL carries its key count after the script. With a count of 1 the first key is at 3;
        // with 0 there is none, even if arguments were to follow.
        EXPECT_EQ(client::routing_key_index({ "EVAL", "s", "1", "k" }), 3u);
        EXPECT_EQ(client::routing_key_index({ "EVAL", "s", "0" }), std::nullopt);
        // The key is the word after STREAMS. Here STREAMS is at 4, so the stream is at 5; the
        // group and consumer names before it are not keys.
        EXPECT_EQ(
            client::routing_key_index({ "XREADGROUP", "GROUP", "g", "c", "STREAMS", "s", ">" }),
            5u);
    }

    // The parse result is dereferenced unchecked, so pass only URLs that parse.
    client::ConnectionInfo seed(const std::string& url)
    {
        return *client::parse_redis_url(url);
    }

    TEST(ClusterSeeds, InconsistentSeedsAreRefused)
    {
        using client::ClusterClient;
        using client::ClusterSettings;
        // Returns the refusal's text, or an empty string when the client was built. An expected ""
        // below therefore means that the seeds were accepted.
        auto refusal = [](ClusterSettings s) {
            auto c = ClusterClient::build(std::move(s));
            return c ? std::string() : c.error().text();
        };
        EXPECT_EQ(refusal({}), "Initial nodes can't be empty.");
        // One socket seed among TCP seeds is enough to refuse the list.
        EXPECT_EQ(refusal({ { seed("redis://a:1/"), seed("unix:///tmp/x.sock") } }),
            "This library cannot use unix socket because Redis's cluster command returns only "
            "cluster's IP and port.");
        // These seeds differ in both user name and password, and the password is the one reported,
        // so it is compared first. The next case leaves out the password to reach the user name
        // message.
        EXPECT_EQ(refusal({ { seed("redis://u:p@a:1/"), seed("redis://b:2/") } }),
            "Cannot use different password among initial nodes.");
        EXPECT_EQ(refusal({ { seed("redis://u@a:1/"), seed("redis://b:2/") } }),
            "Cannot use different username among initial nodes.");
        EXPECT_EQ(refusal({ { seed("redis://a:1/?protocol=resp3"), seed("redis://b:2/") } }),
            "Cannot use different protocol among initial nodes.");
        EXPECT_EQ(refusal({ { seed("rediss://a:1/"), seed("redis://b:2/") } }),
            "Cannot use different TLS modes among initial nodes.");
        // The same mixed pair as above is accepted once verified TLS is set in the settings, since
        // the mode no longer has to come from the seeds.
        ClusterSettings verified { { seed("rediss://a:1/"), seed("redis://b:2/") } };
        verified.verified_tls = client::TlsCertificates {};
        EXPECT_EQ(refusal(std::move(verified)), "");
        // A user name and password given in the settings settle the difference between the seeds,
        // so the pair refused earlier now builds.
        ClusterSettings explicit_password { { seed("redis://u:p@a:1/"), seed("redis://b:2/") } };
        explicit_password.password = tarvo_base::SecretString("p");
        explicit_password.username = "u";
        EXPECT_EQ(refusal(std::move(explicit_password)), "");
    }

    TEST(ClusterPieces, NodeAddressesAndTheScanCursor)
    {
        // The split is at the last colon, so an IPv6 address without brackets keeps its own
        // colons.
        EXPECT_EQ(
            *split_host_port("::1:7000"), std::make_pair(std::string("::1"), std::uint16_t(7000)));
        EXPECT_EQ(*split_host_port("h:+80"), std::make_pair(std::string("h"), std::uint16_t(80)));
        EXPECT_EQ(split_host_port("h").error().text(),
            "Invalid profile: Invalid Redis Cluster node address 'h'");
        // 70000 is above the 65535 that a 16-bit port can hold. It must be refused, not wrapped
        // round to another port.
        EXPECT_EQ(split_host_port("h:70000").error().text(),
            "Invalid profile: Invalid Redis Cluster node port in 'h:70000'");
        EXPECT_EQ(split_host_port("h:").error().text(),
            "Invalid profile: Invalid Redis Cluster node port in 'h:'");

        // A fresh cursor starts each node at 0. The nodes are given out of order on purpose: the
        // encoded form is sorted by address, so equal cursors give equal text.
        auto c = ClusterScanCursor::fresh({ { "192.0.2.11", 7001 }, { "192.0.2.10", 7000 } });
        c.nodes["192.0.2.10:7000"] = 4096;
        EXPECT_EQ(c.encode(), R"({"192.0.2.10:7000":"4096","192.0.2.11:7001":"0"})");
        // Spaces and a leading plus are accepted, and for a repeated node the last value wins, so
        // a:1 ends at 27 and not 1.
        auto back = ClusterScanCursor::decode(R"( { "b:2" : "+5", "a:1":"1", "a:1":"27" } )");
        ASSERT_TRUE(back);
        EXPECT_EQ(back->nodes.at("a:1"), 27u);
        EXPECT_EQ(back->nodes.at("b:2"), 5u);
        // Drops the position of a node that is not in the given list; a:1 goes and b:2 keeps its
        // place.
        back->retain_known_nodes({ "b:2" });
        EXPECT_EQ(back->addresses(), std::vector<std::string> { "b:2" });
        // With no nodes left there is no cursor to hand out, rather than the text "{}".
        EXPECT_FALSE(ClusterScanCursor::decode("{}")->encode());
        // In turn: not an object, not JSON, a number where a string is required, and text after
        // the object. Only the prefix is compared, so the detail after it may vary.
        for (const char* bad : { "[]", "nope", R"({"a:1":5})", R"({"a:1":"1"} x)" }) {
            const auto e = ClusterScanCursor::decode(bad);
            ASSERT_FALSE(e) << bad;
            EXPECT_TRUE(e.error().text().starts_with(
                "Invalid profile: Invalid Redis Cluster scan cursor: "))
                << e.error().text();
        }
        // This is well-formed JSON with a value that is no unsigned number, so it gets its own
        // message, naming the node.
        EXPECT_EQ(ClusterScanCursor::decode(R"({"a:1":"-5"})").error().text(),
            "Invalid profile: Invalid Redis Cluster scan cursor value for node 'a:1'");
    }

    TEST(ConnectSettings, NodeListsSentinelAddressesAndTheDatabaseRule)
    {
        // Splitting at the commas gives five parts, three of them blank. Blank parts are skipped
        // and the others trimmed, leaving two nodes.
        const auto nodes = parse_node_list(" , host1:7000 ,, host2:7001, ");
        ASSERT_TRUE(nodes);
        EXPECT_EQ(nodes->size(), 2u);
        EXPECT_EQ(build_sentinel_node_uris("rediss://u:p@s:1/2#insecure", *nodes),
            (std::vector<std::string> {
                "rediss://u:p@s:1/2#insecure", "redis://host1:7000/", "redis://host2:7001/" }));
        // One bad entry fails the whole list; the good ones are not returned without it.
        EXPECT_EQ(parse_node_list("a:1,b").error().text(),
            "Invalid profile: Invalid Redis Cluster node address 'b'");
        // Database 0 and no database at all both pass, as a cluster has only database 0.
        EXPECT_TRUE(validate_cluster_database(0));
        EXPECT_TRUE(validate_cluster_database(std::nullopt));
        EXPECT_EQ(validate_cluster_database(3).error().text(),
            "Operation not supported: Redis Cluster only supports database 0; requested database "
            "index 3");
    }

    TEST(KeyValues, TypesReprsAndScanPieces)
    {
        using K = core::KeyType;
        // Type names are trimmed and compared without regard to case, and a module's own name
        // counts as JSON when it ends in "-json". Anything else is Unknown, not an error.
        const std::pair<const char*, K> types[] = { { " String ", K::String },
            { "zset", K::SortedSet }, { "ReJSON-RL", K::Json }, { "mymodule-json", K::Json },
            { "none", K::Unknown }, { "module", K::Unknown }, { "", K::Unknown } };
        for (const auto& [text, want] : types)
            EXPECT_EQ(parse_key_type(text), want) << text;
        // Unlike parse_key_type, this check ignores case but does not trim.
        EXPECT_TRUE(is_none_type("NONE"));
        EXPECT_FALSE(is_none_type(" none"));
        using R = core::ValueRepr;
        // Empty text is not valid JSON and stays Text, while a bare number is a whole JSON
        // document.
        EXPECT_EQ(detect_value_repr(""), R::Text);
        EXPECT_EQ(detect_value_repr("42"), R::Json);
        EXPECT_EQ(detect_value_repr(" {\"a\":1} "), R::Json);
        EXPECT_EQ(detect_value_repr("hello"), R::Text);
        // 0xC3 opens a two-byte UTF-8 sequence that never ends here, so the value cannot be shown
        // as text.
        EXPECT_EQ(detect_value_repr(std::string("\xc3", 1)), R::Binary);

        EXPECT_EQ(scan_command(5, "u*", 100, "zset"),
            (Command { "SCAN", "5", "MATCH", "u*", "COUNT", "100", "TYPE", "zset" }));
        // Filters that are not set are left out together with their keyword.
        EXPECT_EQ(scan_command(0, std::nullopt, 10, std::nullopt),
            (Command { "SCAN", "0", "COUNT", "10" }));
        // Redis has no separate type for bytes, so they are scanned as "string". Unknown gives no
        // name, and scan_command then sends no TYPE filter.
        EXPECT_EQ(scan_type_name(K::Bytes), "string");
        EXPECT_EQ(scan_type_name(K::Unknown), std::nullopt);
        // SCAN may return the same key more than once, within a batch or across batches. The page
        // keeps the first sighting and its order.
        ScanPageKeys keys;
        keys.extend({ "a", "b", "a" });
        keys.extend({ "b", "c" });
        EXPECT_EQ(keys.into_keys(), (std::vector<std::string> { "a", "b", "c" }));
        // Past the first table's room, the names already held are still found.
        ScanPageKeys many;
        std::vector<std::string> batch;
        for (int i = 0; i < 5000; ++i)
            batch.push_back("k" + std::to_string(i));
        many.extend(batch);
        many.extend(batch);
        // k4999 is already held and only "new" is added, which makes 5000 + 1 names.
        many.extend({ "k4999", "new" });
        EXPECT_EQ(many.size(), 5001u);

        using Reply = std::variant<client::NamePage, Value>;
        // A scan page arrives either as ready names or as a general value, and the same reader
        // handles both. The cursor comes as text and must be a number in full, so "4x" below is a
        // type error and not 4.
        const auto page = read_scan_reply(Reply(client::NamePage { "42", { "a", "b" } }));
        ASSERT_TRUE(page);
        EXPECT_EQ(page->first, 42u);
        EXPECT_EQ(page->second, (std::vector<std::string> { "a", "b" }));
        EXPECT_EQ(read_scan_reply(Reply(client::NamePage { "4x", {} })).error().kind,
            client::ErrorKind::TypeError);
        // The outer reply looks fine and the error sits among the names. It has to fail the page
        // rather than be dropped or read as a key.
        const auto inside
            = Value::array({ Value::bulk("0"), Value::array({ Value::error("ERR x") }) });
        EXPECT_EQ(read_scan_reply(Reply(inside)).error().kind, client::ErrorKind::ResponseError);
        // A reply count that does not match the names fails the page with the counts.
        EXPECT_EQ(key_entries_with_types({ "a" }, {}).error().text(),
            "Redis returned 0 TYPE replies for 1 scanned keys");
        EXPECT_EQ(key_entries_with_types({ "a", "b" }, { Value::bulk("string") }).error().text(),
            "Redis returned 1 TYPE replies for 2 scanned keys");
        // Types are matched to keys by position, from bulk and simple strings alike. TYPE answers
        // "none" for a key that no longer exists; its entry stays, as Unknown, so later keys do
        // not shift.
        const auto typed = key_entries_with_types(
            { "a", "b", "c" }, { Value::bulk("hash"), Value::simple("none"), Value::bulk("zset") });
        ASSERT_TRUE(typed);
        EXPECT_EQ((*typed)[0].type, core::KeyType::Hash);
        EXPECT_EQ((*typed)[1].type, core::KeyType::Unknown);
        EXPECT_EQ((*typed)[2].key, "c");
        EXPECT_EQ(key_entries_with_types({ "a" }, { Value::error("NOPERM no") }).error().kind(),
            core::DbErrorKind::Query);
    }

    TEST(KeyValues, ZsetScoresGoOutAsShortestDecimals)
    {
        // Whole numbers keep ".0" in plain form. The cases pin where the exponent form takes over:
        // 1e15 is still written out and 1e16 is not, while 1e-5 is written out and 2.5e-7 is not.
        const std::pair<double, const char*> cases[] = { { 1.0, "1.0" }, { 3.0, "3.0" },
            { 0.0, "0.0" }, { -2.25, "-2.25" }, { 0.1, "0.1" }, { 2.5, "2.5" },
            { 1e15, "1000000000000000.0" }, { 1e16, "1e16" }, { 1e20, "1e20" },
            { -1.5e300, "-1.5e300" }, { 1e-5, "0.00001" }, { 2.5e-7, "2.5e-7" },
            { INFINITY, "inf" }, { -INFINITY, "-inf" }, { NAN, "NaN" } };
        for (const auto& [score, want] : cases)
            EXPECT_EQ(zset_score_text(score), want) << score;
    }

    TEST(KeyspaceInfo, ReadsTheLinesItCanUse)
    {
        const auto t = parse_keyspace_info("# Keyspace\r\ndb0:keys=5,expires=1,avg_ttl=2500\r\n"
                                           "db3:keys=2,expires=0,avg_ttl=0\r\ndb9:keys=abc\r\n"
                                           "dbx:keys=1\r\ndb-1:keys=1\r\n db4:keys=1 \r\n");
        // The four are databases 0, 3, 9 and 4. The header, "dbx" and "db-1" are skipped, and the
        // spaces around the db4 line do no harm.
        ASSERT_EQ(t.size(), 4u);
        EXPECT_EQ(t.at(0).keys, 5u);
        // The average comes in milliseconds and is cut to whole seconds, 2500 to 2. An average of
        // 0 reads as none.
        EXPECT_EQ(t.at(0).avg_ttl_secs, 2u);
        EXPECT_EQ(t.at(3).avg_ttl_secs, std::nullopt);
        // An unreadable count becomes 0, but the database is still listed.
        EXPECT_EQ(t.at(9).keys, 0u);
        EXPECT_EQ(t.at(4).keys, 1u);
    }

    TEST(KeyMetadataReplies, ReadByPosition)
    {
        // With both flags on, each key takes three commands, so two keys make six. The reader
        // relies on this order and number.
        EXPECT_EQ(metadata_commands({ "a", "b" }, true, true).size(), 6u);
        EXPECT_EQ(metadata_commands({ "a", "b" }, true, true)[2],
            (Command { "OBJECT", "ENCODING", "a" }));
        // Two keys with memory sizes need four replies. Three would shift values between keys, so
        // the whole set is refused.
        EXPECT_EQ(key_metadata_from_replies(
                      { "a", "b" }, { Value::nil(), Value::nil(), Value::nil() }, true, false)
                      .error()
                      .text(),
            "Redis returned 3 metadata replies for 2 keys");
        // Replies come in pairs, TTL and then memory. Redis answers -1 for a key without expiry
        // and -2 for a missing key, so b exists with no TTL and c does not exist. The error in c's
        // memory reply only leaves that field empty.
        const auto m = key_metadata_from_replies({ "a", "b", "c" },
            { Value::of_integer(1500), Value::of_integer(64), Value::of_integer(-1), Value::nil(),
                Value::of_integer(-2), Value::error("ERR no") },
            true, false);
        ASSERT_TRUE(m);
        EXPECT_EQ((*m)[0].ttl, 2);
        EXPECT_EQ((*m)[0].memory_bytes, 64u);
        EXPECT_TRUE((*m)[1].exists);
        EXPECT_FALSE((*m)[1].ttl);
        EXPECT_FALSE((*m)[2].exists);
        EXPECT_FALSE((*m)[2].memory_bytes);
        // Without the two optional fields there is one reply per key. 1500 ms above reads as 2
        // seconds and 1 ms here as 1, so a key about to expire does not show a TTL of 0.
        const auto one_ms
            = key_metadata_from_replies({ "a" }, { Value::of_integer(1) }, false, false);
        EXPECT_EQ((*one_ms)[0].ttl, 1);
    }

    TEST(StreamGroupReplies, SkipMalformedParts)
    {
        // The reply is a flat list of names and values, and a count sent as text is read as a
        // number.
        const auto g = consumer_group_from_info(Value::array({ bulk("name"), bulk("g1"),
            bulk("pending"), bulk("12"), bulk("last-delivered-id"), bulk("1-1") }));
        ASSERT_TRUE(g);
        EXPECT_EQ(g->pending, 12u);
        EXPECT_EQ(g->last_delivered_id, "1-1");
        // A count that is negative, fractional or not a number becomes 0, and the group is kept.
        for (const char* pending : { "-3", "12.5", "abc" })
            EXPECT_EQ(consumer_group_from_info(
                          Value::array({ bulk("name"), bulk("g"), bulk("pending"), bulk(pending) }))
                          ->pending,
                0u)
                << pending;
        // A group needs a readable name and is dropped without one. A missing last-delivered-id
        // only leaves that field empty.
        EXPECT_FALSE(consumer_group_from_info(Value::array({ bulk("name"), Value::array({}) })));
        EXPECT_EQ(
            consumer_group_from_info(Value::array({ bulk("name"), bulk("g") }))->last_delivered_id,
            "");
        // A map keeps its names and values flat in elements, as the array form does, so one reader
        // serves both.
        Value map;
        map.kind = ValueKind::Map;
        map.elements = { bulk("name"), bulk("c1") };
        // The first consumer has no name and is skipped. The last gives its name twice, and the
        // first one, c2, is used.
        EXPECT_EQ(consumer_names({ Value::array({ bulk("pending"), Value::of_integer(1) }), map,
                      Value::array({ bulk("name"), bulk("c2"), bulk("name"), bulk("c3") }) }),
            (std::vector<std::string> { "c1", "c2" }));

        EXPECT_TRUE(pending_entries_from_reply(Value::nil()).empty());
        // An entry is id, consumer, idle time and delivery count. The first one's idle time of -1
        // is raised to 0; the second lacks its count and is left out.
        const auto p = pending_entries_from_reply(Value::array({
            Value::array({ bulk("1-1"), bulk("c"), Value::of_integer(-1), Value::of_integer(2) }),
            Value::array({ bulk("1-2"), bulk("c"), Value::of_integer(5) }),
        }));
        ASSERT_EQ(p.size(), 1u);
        EXPECT_EQ(p[0].idle_ms, 0u);
        EXPECT_EQ(p[0].delivery_count, 2u);
    }

    TEST(WriteProbe, ClassifiesAclErrorsAndReplicas)
    {
        EXPECT_FALSE(classify_acl_command_error("ERR unknown command 'ACL'"));
        EXPECT_FALSE(classify_acl_command_error("ERR unknown subcommand 'DRYRUN'"));
        // This also starts with NOPERM, so the prefix alone cannot decide. Being barred from the
        // ACL command says nothing about writing, whereas the key denial below does give a result,
        // as does an error that is not recognised.
        EXPECT_FALSE(classify_acl_command_error(
            "NOPERM this user has no permissions to run the 'acl|whoami' command"));
        EXPECT_TRUE(classify_acl_command_error("NOPERM no permissions to access a key"));
        EXPECT_TRUE(classify_acl_command_error("Connection reset"));
        // Both lines are needed: the replica role and the read-only setting at 1. A replica set to
        // 0 accepts writes, and a master has no such line here.
        EXPECT_TRUE(read_only_replica("# Replication\r\nrole:slave\r\nslave_read_only:1\r\n"));
        EXPECT_FALSE(read_only_replica("role:slave\r\nslave_read_only:0\r\n"));
        EXPECT_FALSE(read_only_replica("role:master\r\n"));
    }

} // namespace
} // namespace tarvo_db_redis::driver
