// The key-value interface against the real server: scans, typed reads with size limits,
// prefixes, TTLs, every edit of every type, ranges, bulk reads, metadata and deletion; and
// the KEEPTTL fallback against replies recorded from a server that lacks KEEPTTL.

#include "db/redis/tests/server/fake_server.hpp"
#include "db/redis/tests/server/support.hpp"

#include <algorithm>
#include <map>
#include <set>

namespace redis_test {
namespace {

    using client_command = tarvo_db_redis::client::Command;
    using core::KeyType;
    using core::ValueExtent;
    using core::ValueRepr;

    // Copies the value by its full range, so a zero byte in it does not cut the text short.
    std::string text_of(const core::KeyGetResult& r)
    {
        return std::string(r.value.begin(), r.value.end());
    }

    // Asks for type and expiry each time, so the tests can check both. Without a max the request
    // carries no size limit.
    core::KeyGetRequest get(std::string key, std::optional<std::uint64_t> max = std::nullopt)
    {
        core::KeyGetRequest r;
        r.key = std::move(key);
        r.max_bytes = max;
        r.include_type = true;
        r.include_ttl = true;
        return r;
    }

    // Fills a database with 251 keys of three types, then walks it twice: once by pattern in small
    // pages, once by type filter. The exact counts depend on nothing else writing there.
    TEST(RedisKeys, ScanPagesWithTypesPatternsAndFilters)
    {
        TORVANE_SERVER_ENV(port, "TEST_REDIS_PORT");
        auto c = plain(16); // database 16 belongs to this test alone
        ASSERT_TRUE(c);
        // Keys left by an earlier run would upset the totals of 83 sorted sets and 251 keys
        // checked below.
        run(*c, "FLUSHDB");
        const auto t = tag();
        auto admin = raw(port_of(port));
        // The admin connection has a selected database of its own, so it must switch too, or the
        // keys would land where the scan does not look.
        must(*admin, { "SELECT", "16" });
        std::vector<client_command> writes;
        for (int i = 0; i < 250; ++i) {
            const auto k = t + ":" + std::to_string(i);
            // Of the indexes 0 to 249, 84 become strings, 83 hashes and 83 sorted sets. Keys 0, 1
            // and 2 therefore show one type each, which the checks after the scan use.
            if (i % 3 == 0)
                writes.push_back({ "SET", k, "v" });
            else if (i % 3 == 1)
                writes.push_back({ "HSET", k, "f", "v" });
            else
                writes.push_back({ "ZADD", k, "1", "m" });
        }
        // Lies outside the pattern, so the first scan must skip it, while the key count still
        // includes it.
        writes.push_back({ "SET", "other", "v" });
        ASSERT_TRUE(admin->pipeline(writes));
        auto& kv = *c->key_value_api();

        // The set shows that every key turned up, the vector that none turned up twice: both must
        // end at 250.
        std::set<std::string> seen;
        std::vector<std::string> order;
        std::map<std::string, KeyType> types;
        core::KeyScanRequest scan;
        scan.pattern = t + ":*";
        scan.count = 40;
        int pages = 0;
        for (;;) {
            auto page = kv.scan_keys(scan);
            ASSERT_TRUE(page) << page.error().text();
            ++pages;
            // The number scanned grows in steps of the requested count, so it is a multiple of 40.
            // A page that reports no number counts as 0 and passes.
            EXPECT_EQ(page->scanned.value_or(0) % 40, 0u);
            for (const auto& e : page->keys) {
                seen.insert(e.key);
                order.push_back(e.key);
                types[e.key] = *e.type;
            }
            // Only a missing cursor ends the scan. A page with few or no keys is no sign of the
            // end, because SCAN may return nothing for a step and still have more to give.
            if (!page->next_cursor)
                break;
            scan.cursor = page->next_cursor;
        }
        EXPECT_EQ(seen.size(), 250u);
        ASSERT_EQ(order.size(), 250u);
        EXPECT_GT(pages, 1);
        EXPECT_EQ(types[t + ":0"], KeyType::String);
        EXPECT_EQ(types[t + ":1"], KeyType::Hash);
        EXPECT_EQ(types[t + ":2"], KeyType::SortedSet);

        // No pattern this time, so the filter alone has to keep out "other", which is a string.
        core::KeyScanRequest filtered;
        filtered.count = 0; // 100
        filtered.key_type = KeyType::SortedSet;
        std::size_t zsets = 0;
        for (;;) {
            auto page = kv.scan_keys(filtered);
            ASSERT_TRUE(page);
            for (const auto& e : page->keys) {
                EXPECT_EQ(e.type, KeyType::SortedSet);
                ++zsets;
            }
            if (!page->next_cursor)
                break;
            filtered.cursor = page->next_cursor;
        }
        // The indexes 2, 5, up to 248 leave remainder 2 when divided by 3, which makes 83 keys.
        EXPECT_EQ(zsets, 83u);
        EXPECT_EQ(*kv.key_count(16), 251u);

        // A cursor must be a plain unsigned 64-bit number. The cases are empty, negative, a sign
        // without digits, a leading space, and 2^64, one more than the largest value that fits.
        for (const char* bad : { "", "-1", "+", " 1", "18446744073709551616" }) {
            core::KeyScanRequest r;
            r.cursor = bad;
            EXPECT_EQ(kv.scan_keys(r).error().text(), "Invalid profile: Invalid key scan cursor")
                << bad;
        }
        // The flag is already set before the call, so the scan has to report the cancellation
        // instead of returning a page.
        auto flag = std::make_shared<std::atomic<bool>>(true);
        EXPECT_EQ(kv.scan_keys_with_cancel({}, flag).error().kind(), core::DbErrorKind::Cancelled);
    }

    // A scan page tells each key's type, looked up or from the type filter, and never its ttl
    // or size, not even for a key with an expiry: those are read apart, for the keys shown.
    TEST(RedisKeys, ScanEntriesCarryTypesAlone)
    {
        TORVANE_SERVER_ENV(port, "TEST_REDIS_PORT");
        const auto t = tag();
        auto admin = raw(port_of(port));
        for (int i = 0; i < 30; ++i) {
            const auto k = t + ":" + std::to_string(i);
            // Even indexes are strings of 0 to 280 bytes, odd ones hashes, 15 of each. The
            // differing lengths would show up if a scan filled in sizes.
            if (i % 2 == 0)
                must(*admin, { "SET", k, std::string(static_cast<std::size_t>(i) * 10, 'v') });
            else
                must(*admin, { "HSET", k, "f", "v" });
            // Ten keys get an expiry, five strings and five hashes, so both the unfiltered and the
            // filtered scan meet keys that do have a ttl to leave out.
            if (i % 3 == 0)
                must(*admin, { "EXPIRE", k, "500" });
        }
        auto c = plain();
        ASSERT_TRUE(c);
        struct Case {
            const char* name;
            std::optional<KeyType> filter;
        };
        for (const auto& [name, filter] :
            { Case { "every type", std::nullopt }, Case { "hashes only", KeyType::Hash } }) {
            core::KeyScanRequest scan;
            scan.pattern = t + ":*";
            scan.count = 8;
            scan.key_type = filter;
            std::map<std::string, core::KeyEntry> seen;
            for (;;) {
                auto page = c->key_value_api()->scan_keys(scan);
                ASSERT_TRUE(page) << name << ": " << page.error().text();
                // Stored by name, so a key that SCAN returns twice still counts once.
                for (auto& e : page->keys)
                    seen[e.key] = e;
                if (!page->next_cursor)
                    break;
                scan.cursor = page->next_cursor;
            }
            EXPECT_EQ(seen.size(), filter ? 15u : 30u) << name;
            for (const auto& [key, e] : seen) {
                // What follows the tag and the colon is the index, and its parity tells which type
                // was written. Under the hash filter only odd indexes may appear.
                const int i = std::stoi(key.substr(t.size() + 1));
                EXPECT_EQ(e.type, i % 2 == 0 ? KeyType::String : KeyType::Hash) << name << key;
                EXPECT_FALSE(e.ttl) << name << key;
                EXPECT_FALSE(e.size) << name << key;
            }
        }
        // These keys are not in a database of their own, and those without an expiry would stay on
        // the server.
        for (int i = 0; i < 30; ++i)
            must(*admin, { "DEL", t + ":" + std::to_string(i) });
    }

    // One connection writes a key of each type and the key-value interface reads them back.
    // Collections come back as JSON text, so the expected strings also fix the order of members
    // and the escaping.
    TEST(RedisKeys, ReadsEveryTypeWithLimitsAndTtls)
    {
        TORVANE_SERVER_ENV(port, "TEST_REDIS_PORT");
        auto c = plain();
        ASSERT_TRUE(c);
        const auto t = tag();
        auto admin = raw(port_of(port));
        must(*admin, { "SET", t + ":s", "hello", "EX", "100" });
        must(*admin, { "SET", t + ":j", "{\"a\":1}" });
        // The byte 0xff never occurs in UTF-8, so this value cannot pass as text and must be
        // reported as bytes.
        must(*admin, { "SET", t + ":b", std::string("\xff\x01", 2) });
        // Field b is written first, but the JSON expected below starts with a: the order is by
        // name, not by insertion.
        must(*admin, { "HSET", t + ":h", "b", "2", "a", "1" });
        must(*admin, { "RPUSH", t + ":l", "x", "y\"z" });
        must(*admin, { "SADD", t + ":set", "m" });
        must(*admin, { "ZADD", t + ":z", "1", "m", "2.5", "n" });
        // The two streams sit on either side of the entry limit: 50 entries already read as
        // limited, 49 as complete.
        for (int i = 0; i < 50; ++i)
            must(*admin, { "XADD", t + ":x50", "*", "f", std::to_string(i) });
        for (int i = 0; i < 49; ++i)
            must(*admin, { "XADD", t + ":x49", "*", "f", std::to_string(i) });
        auto& kv = *c->key_value_api();

        auto s = kv.get_key(get(t + ":s"));
        ASSERT_TRUE(s);
        EXPECT_EQ(text_of(*s), "hello");
        EXPECT_EQ(s->key_type, KeyType::String);
        EXPECT_EQ(s->repr, ValueRepr::Text);
        // One second of slack for the time between the write and the read.
        EXPECT_GE(*s->ttl, 99);
        EXPECT_EQ(kv.get_key(get(t + ":j"))->repr, ValueRepr::Json);
        auto b = kv.get_key(get(t + ":b"));
        EXPECT_EQ(b->repr, ValueRepr::Binary);
        EXPECT_EQ(b->key_type, KeyType::Bytes);
        EXPECT_FALSE(b->ttl);
        // The limit is inclusive: 5 bytes under a limit of 5 are returned whole. Under a limit of
        // 4 the value stays empty, but its true size of 5 is still reported.
        EXPECT_EQ(kv.get_key(get(t + ":s", 5))->extent, ValueExtent::complete());
        auto big = kv.get_key(get(t + ":s", 4));
        EXPECT_EQ(big->extent, ValueExtent::too_large(5, 4));
        EXPECT_TRUE(big->value.empty());
        EXPECT_EQ(big->size, 5u);
        // The same key read as String above. With the content withheld, nothing shows that it is
        // text, so it counts as bytes.
        EXPECT_EQ(big->key_type, KeyType::Bytes);
        EXPECT_EQ(text_of(*kv.get_key(get(t + ":h"))), R"({"a":"1","b":"2"})");
        EXPECT_EQ(text_of(*kv.get_key(get(t + ":l"))), R"(["x","y\"z"])");
        EXPECT_EQ(text_of(*kv.get_key(get(t + ":set"))), R"(["m"])");
        EXPECT_EQ(text_of(*kv.get_key(get(t + ":z"))),
            R"([{"member":"m","score":"1"},{"member":"n","score":"2.5"}])");
        const auto x50 = kv.get_key(get(t + ":x50"));
        EXPECT_EQ(x50->repr, ValueRepr::StreamEntries);
        EXPECT_EQ(x50->extent.kind, ValueExtent::Kind::EntryLimit);
        // Counts the bytes of the JSON handed back, not what the stream takes up on the server.
        EXPECT_EQ(x50->extent.returned_bytes, x50->value.size());
        EXPECT_TRUE(text_of(*x50).starts_with("[{\"fields\":{\"f\":\"0\"},\"id\":\""));
        EXPECT_EQ(kv.get_key(get(t + ":x49"))->extent, ValueExtent::complete());
        EXPECT_EQ(kv.get_key(get(t + ":none")).error().text(),
            "Object not found: Key '" + t + ":none' not found");

        auto prefix = kv.get_value_prefix({ t + ":s", std::nullopt, 3 });
        ASSERT_TRUE(prefix);
        EXPECT_EQ(text_of(*prefix), "hel");
        EXPECT_EQ(prefix->extent, ValueExtent::prefix(5, 3));
        // A request for 0 bytes is raised to 1 and does not come back empty.
        EXPECT_EQ(kv.get_value_prefix({ t + ":s", std::nullopt, 0 })->value.size(), 1u);
        // The value has 5 bytes, so a prefix of 20 covers it all and is marked complete, not as a
        // prefix.
        EXPECT_EQ(
            kv.get_value_prefix({ t + ":s", std::nullopt, 20 })->extent, ValueExtent::complete());
        EXPECT_EQ(kv.get_value_prefix({ t + ":h", std::nullopt, 3 }).error().text(),
            "Operation not supported: A value prefix can only be read from a string key, not a "
            "hash");
        // Redis gives "none" as the type of a missing key, so this ends as a type error, unlike
        // get_key, which reports the key as not found.
        EXPECT_EQ(kv.get_value_prefix({ t + ":none", std::nullopt, 3 }).error().text(),
            "Operation not supported: A value prefix can only be read from a string key, not a "
            "none");
    }

    // The steps build on one another: each relies on the value, expiry or name the one before left
    // behind, so their order matters.
    TEST(RedisKeys, WritesAndSingleKeyOperations)
    {
        TORVANE_SERVER_ENV(port, "TEST_REDIS_PORT");
        auto c = plain();
        ASSERT_TRUE(c);
        const auto t = tag();
        auto& kv = *c->key_value_api();
        ASSERT_TRUE(kv.set_key({ t, std::nullopt, "v", 60, false, core::SetCondition::IfAbsent }));
        // The key exists by now, so the write is refused, and the refusal comes back as an error.
        EXPECT_EQ(
            kv.set_key({ t, std::nullopt, "w", std::nullopt, false, core::SetCondition::IfAbsent })
                .error()
                .text(),
            "SET condition was not satisfied");
        ASSERT_TRUE(kv.set_key(
            { t, std::nullopt, "w", std::nullopt, true, core::SetCondition::IfPresent }));
        // The outer result says whether the call worked, the inner optional whether the key has an
        // expiry. The write gave no ttl of its own, so 59 or more can only be left from the first
        // 60.
        EXPECT_GE(**kv.key_ttl({ t, std::nullopt }), 59) << "KEEPTTL kept the expiry";
        EXPECT_EQ(text_of(*kv.get_key(get(t))), "w");
        // An expiry of 0 is rejected. The persist below returns true, which shows that the key and
        // its expiry outlived the rejected write.
        EXPECT_EQ(kv.set_key({ t, std::nullopt, "x", 0, false, core::SetCondition::Always })
                      .error()
                      .kind(),
            core::DbErrorKind::Query);
        EXPECT_TRUE(*kv.persist_key({ t, std::nullopt }));
        // An existing key without an expiry gives an empty optional, whereas a missing key gives
        // the error checked further down.
        EXPECT_FALSE(*kv.key_ttl({ t, std::nullopt }));
        EXPECT_TRUE(*kv.expire_key({ t, std::nullopt, 30 }));
        EXPECT_EQ(*kv.key_type({ t, std::nullopt }), KeyType::String);
        EXPECT_EQ(kv.key_type({ t + "x", std::nullopt }).error().text(),
            "Object not found: Key '" + t + "x' not found");
        EXPECT_EQ(kv.key_ttl({ t + "x", std::nullopt }).error().text(),
            "Object not found: Key '" + t + "x' not found");
        ASSERT_TRUE(kv.rename_key({ t, std::nullopt, t + ":renamed" }));
        EXPECT_FALSE(*kv.exists_key({ t, std::nullopt }));
        EXPECT_TRUE(*kv.exists_key({ t + ":renamed", std::nullopt }));
        EXPECT_TRUE(*kv.delete_key({ t + ":renamed", std::nullopt }));
        // The result tells whether a key was removed, so deleting a second time is false but no
        // error.
        EXPECT_FALSE(*kv.delete_key({ t + ":renamed", std::nullopt }));
        EXPECT_EQ(kv.features(), 255);

        ASSERT_TRUE(kv.set_key(
            { t + ":a", std::nullopt, "1", std::nullopt, false, core::SetCondition::Always }));
        ASSERT_TRUE(kv.set_key(
            { t + ":b", std::nullopt, "1", std::nullopt, false, core::SetCondition::Always }));
        // Counts the keys removed, not the keys named: c was never written, so three names give 2.
        EXPECT_EQ(*kv.delete_keys({ { t + ":a", t + ":b", t + ":c" }, std::nullopt }), 2u);
        // An empty list gives 0. Sent to the server, a DEL without keys would be an error.
        EXPECT_EQ(*kv.delete_keys({ {}, std::nullopt }), 0u);
    }

    // Each edit is checked by its result or by reading the key back. The yes-or-no results mean
    // that at least one member was added or removed, not that all were.
    TEST(RedisKeys, MemberEditsAndRanges)
    {
        TORVANE_SERVER_ENV(port, "TEST_REDIS_PORT");
        auto c = plain();
        ASSERT_TRUE(c);
        const auto t = tag();
        auto& kv = *c->key_value_api();
        const auto h = t + ":h", l = t + ":l", s = t + ":s", z = t + ":z", x = t + ":x";
        ASSERT_TRUE(kv.hash_set({ h, std::nullopt, { { "a", "1" }, { "b", "2" } } }));
        // One of the two fields exists, which is enough for true. Field b stays, so the hash
        // itself survives.
        EXPECT_TRUE(*kv.hash_delete({ h, std::nullopt, { "a", "nope" } }));
        EXPECT_FALSE(*kv.hash_delete({ h, std::nullopt, { "nope" } }));
        EXPECT_EQ(kv.hash_set({ h, std::nullopt, {} }).error().kind(), core::DbErrorKind::Query);

        // False pushes to the head one value at a time, giving b, a. True then appends c, a at the
        // tail, which makes b, a, c, a.
        ASSERT_TRUE(kv.list_push({ l, std::nullopt, { "a", "b" }, false }));
        ASSERT_TRUE(kv.list_push({ l, std::nullopt, { "c", "a" }, true }));
        EXPECT_EQ(text_of(*kv.get_key(get(l))), R"(["b","a","c","a"])");
        // Index -1 is the last element, so the list becomes b, a, c, z. Index 99 is past the end
        // and fails.
        ASSERT_TRUE(kv.list_set({ l, std::nullopt, -1, "z" }));
        EXPECT_FALSE(kv.list_set({ l, std::nullopt, 99, "z" }));
        // A count of 0 removes every match, here the one a still left. The next call searches from
        // the tail for up to two and finds none.
        EXPECT_TRUE(*kv.list_remove({ l, std::nullopt, 0, "a" }));
        EXPECT_FALSE(*kv.list_remove({ l, std::nullopt, -2, "a" }));
        EXPECT_EQ(text_of(*kv.get_key(get(l))), R"(["b","c","z"])");

        EXPECT_TRUE(*kv.set_add({ s, std::nullopt, { "a", "b" } }));
        EXPECT_FALSE(*kv.set_add({ s, std::nullopt, { "a" } }));
        EXPECT_TRUE(*kv.set_remove({ s, std::nullopt, { "a" } }));

        // An infinite score and 0.1 both have to survive the trip through text, as the exact
        // comparisons below require.
        EXPECT_TRUE(
            *kv.zset_add({ z, std::nullopt, { { "a", 3 }, { "b", INFINITY }, { "c", 0.1 } } }));
        // The score does change from 3 to 4, as the range below shows, but only new members count
        // towards true.
        EXPECT_FALSE(*kv.zset_add({ z, std::nullopt, { { "a", 4 } } })) << "only a new score";
        EXPECT_EQ(kv.zset_add({ z, std::nullopt, { { "n", NAN } } }).error().kind(),
            core::DbErrorKind::Query);
        // Offset 0 and at most 2 members in rising score: c at 0.1, then a at 4. The total still
        // counts b, which the page leaves out.
        auto page = kv.zset_range({ z, std::nullopt, 0, 2, false });
        ASSERT_TRUE(page);
        EXPECT_EQ(page->total, 3u);
        EXPECT_EQ(page->members, (std::vector<core::ZSetMember> { { "c", 0.1 }, { "a", 4 } }));
        auto rev = kv.zset_range({ z, std::nullopt, 0, 10, true });
        ASSERT_TRUE(rev);
        EXPECT_EQ(rev->members.front(), (core::ZSetMember { "b", INFINITY }));
        // The last rank saturates; the server refuses a rank past its range.
        EXPECT_EQ(kv.zset_range({ z, std::nullopt, 1, UINT64_MAX, false }).error().text(),
            "ERR value is not an integer or out of range");
        // An offset equal to the total is a valid page with nothing in it.
        EXPECT_TRUE(kv.zset_range({ z, std::nullopt, 3, 5, false })->members.empty());
        EXPECT_TRUE(*kv.zset_remove({ z, std::nullopt, { "a" } }));

        // Without an id the server assigns one from its clock.
        const auto id1
            = kv.stream_add({ x, std::nullopt, { { "f", "1" } }, std::nullopt, std::nullopt });
        ASSERT_TRUE(id1);
        ASSERT_TRUE(kv.stream_add(
            { x, std::nullopt, { { "f", "2" } }, std::nullopt, core::StreamTrim { 10, true } }));
        // An explicit id must be greater than the last one in the stream, and this one lies far
        // beyond what the clock gives. The exact trim to 2 then drops the first entry.
        const auto id3 = kv.stream_add({ x, std::nullopt, { { "f", "3" }, { "g", "4" } },
            "99999999999999-1", core::StreamTrim { 2, false } });
        ASSERT_TRUE(id3);
        EXPECT_EQ(*id3, "99999999999999-1");
        auto entries = kv.stream_range({ x, "-", "+", std::nullopt, 10, false });
        ASSERT_TRUE(entries);
        EXPECT_EQ(entries->total, 2u) << "exact trim to 2";
        EXPECT_EQ(entries->entries.back().fields,
            (std::vector<std::pair<std::string, std::string>> { { "f", "3" }, { "g", "4" } }));
        // Reversed with a limit of 1, the range returns only the newest entry.
        auto newest = kv.stream_range({ x, "-", "+", std::nullopt, 1, true });
        EXPECT_EQ(newest->entries.at(0).id, *id3);
        // No entry has the id 1-1, so one of the two ids is deleted.
        EXPECT_EQ(*kv.stream_delete({ x, std::nullopt, { *id3, "1-1" } }), 1u);
        // A stream that does not exist reads as an empty one, not as an error.
        auto none = kv.stream_range({ t + ":nostream", "-", "+", std::nullopt, 0, false });
        ASSERT_TRUE(none);
        EXPECT_EQ(none->total, 0u);
    }

    TEST(RedisKeys, BulkReadsAndMetadata)
    {
        TORVANE_SERVER_ENV(port, "TEST_REDIS_PORT");
        auto c = plain();
        ASSERT_TRUE(c);
        const auto t = tag();
        auto admin = raw(port_of(port));
        // An expiry in milliseconds that is no whole number of seconds, to show how the metadata
        // rounds it.
        must(*admin, { "SET", t + ":s", "v", "PX", "1500" });
        must(*admin, { "HSET", t + ":h", "f", "v" });
        auto& kv = *c->key_value_api();
        core::BulkGetRequest bulk;
        bulk.keys = { t + ":s", t + ":none", t + ":h" };
        bulk.include_ttl = true;
        bulk.include_type = true;
        auto slots = kv.bulk_get(bulk);
        ASSERT_TRUE(slots);
        // One slot for each key, in the order asked. The missing key keeps its place as an empty
        // slot, so results can be matched by index.
        ASSERT_EQ(slots->size(), 3u);
        EXPECT_TRUE((*slots)[0]);
        EXPECT_FALSE((*slots)[1]);
        EXPECT_EQ((*slots)[2]->repr, ValueRepr::Collection);
        EXPECT_EQ((*slots)[2]->size, (*slots)[2]->value.size());

        auto meta = kv.key_metadata({ { t + ":s", t + ":none", t + ":h" }, std::nullopt, true });
        ASSERT_TRUE(meta);
        // The remaining time is rounded up: anything above 1000 ms, up to 1500, reads as 2.
        // Rounding down would give 1.
        EXPECT_EQ((*meta)[0].ttl, 2);
        EXPECT_TRUE((*meta)[0].memory_bytes);
        // Redis stores a short string as embstr and a small hash as listpack, so longer values
        // here would change the expected names.
        EXPECT_EQ((*meta)[0].encoding, "embstr");
        EXPECT_FALSE((*meta)[1].exists);
        EXPECT_FALSE((*meta)[1].memory_bytes);
        EXPECT_EQ((*meta)[2].encoding, "listpack");
        EXPECT_TRUE(kv.key_metadata({ {}, std::nullopt, false })->empty());

        // A user who may not run MEMORY or OBJECT still gets the expiries.
        AclUser user("~* +@all -memory -object");
        auto config = host_config(port_of(port));
        config.user = user.name();
        const auto pw = password();
        auto limited = connect_or_fail(config, &pw);
        // Memory use is asked for although the user may not read it. The refusal empties only the
        // fields concerned and does not fail the call.
        auto fallback
            = limited->key_value_api()->key_metadata({ { t + ":s" }, std::nullopt, true });
        ASSERT_TRUE(fallback) << fallback.error().text();
        EXPECT_TRUE((*fallback)[0].exists);
        EXPECT_FALSE((*fallback)[0].memory_bytes);
        EXPECT_FALSE((*fallback)[0].encoding);
    }

    // Replies recorded from a server without KEEPTTL (it answers the option with a syntax error).
    TEST(RedisKeys, KeepTtlFallsBackOnServersWithoutIt)
    {
        FakeServer server([](const std::vector<std::string>& c) -> std::optional<std::string> {
            const auto& name = c.at(0);
            if (name == "ROLE")
                return "*3\r\n$6\r\nmaster\r\n:0\r\n*0\r\n";
            if (name == "INFO") {
                const std::string info = "# Cluster\r\ncluster_enabled:0\r\n";
                return "$" + std::to_string(info.size()) + "\r\n" + info + "\r\n";
            }
            // Tested before the NX case below. The third write carries both options, and a null
            // reply to it would hide the fallback.
            if (name == "SET" && std::find(c.begin(), c.end(), "KEEPTTL") != c.end())
                return "-ERR syntax error\r\n";
            // PTTL answers 5000 ms for k, and -1, which means no expiry, for other keys.
            if (name == "PTTL")
                return c.at(1) == "k" ? ":5000\r\n" : ":-1\r\n";
            if (name == "PEXPIRE")
                return ":1\r\n";
            // A null reply is how SET says that its condition did not hold.
            if (name == "SET" && c.back() == "NX")
                return "$-1\r\n";
            if (name == "PING")
                return "+PONG\r\n";
            // Covers the plain SET and whatever else the client sends while connecting.
            return "+OK\r\n";
        });
        auto c = connect_or_fail(host_config(server.port()));
        ASSERT_TRUE(c);
        auto& kv = *c->key_value_api();
        ASSERT_TRUE(
            kv.set_key({ "k", std::nullopt, "v", std::nullopt, true, core::SetCondition::Always }));
        ASSERT_TRUE(kv.set_key(
            { "nottl", std::nullopt, "v", std::nullopt, true, core::SetCondition::Always }));
        EXPECT_EQ(
            kv.set_key({ "k", std::nullopt, "v", std::nullopt, true, core::SetCondition::IfAbsent })
                .error()
                .text(),
            "SET condition was not satisfied");
        std::vector<std::vector<std::string>> sent;
        // Connecting sends commands too. Keeping just these three names leaves the fallback
        // sequence and nothing else to compare.
        for (const auto& cmd : server.commands())
            if (cmd[0] == "SET" || cmd[0] == "PTTL" || cmd[0] == "PEXPIRE")
                sent.push_back(cmd);
        // PTTL has to come before the plain SET, which clears the expiry, and PEXPIRE then puts
        // the 5000 ms back. For nottl there is nothing to restore. The NX write changed nothing,
        // so no PEXPIRE follows it. KEEPTTL is tried first on each write, even after it has
        // failed.
        const std::vector<std::vector<std::string>> expected {
            { "SET", "k", "v", "KEEPTTL" },
            { "PTTL", "k" },
            { "SET", "k", "v" },
            { "PEXPIRE", "k", "5000" },
            { "SET", "nottl", "v", "KEEPTTL" },
            { "PTTL", "nottl" },
            { "SET", "nottl", "v" },
            { "SET", "k", "v", "KEEPTTL", "NX" },
            { "PTTL", "k" },
            { "SET", "k", "v", "NX" },
        };
        EXPECT_EQ(sent, expected);
    }

} // namespace
} // namespace redis_test
